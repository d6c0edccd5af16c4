#include "host/core/text/user_agent.h"

#include "zelnory/product.h"

namespace zelnory {

std::string AppendUserAgentToken(std::string_view user_agent) {
    return std::string{user_agent} + " " + std::string{kProductName} + "/" +
           std::string{kProductVersion};
}

}  // namespace zelnory
