// The one failure type of the program: a message text handed back to the caller.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zelnory {

struct Error {
    std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace zelnory
