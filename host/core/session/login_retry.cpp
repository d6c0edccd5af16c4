/*
 * Holds the last answered server as a one-shot mark, which a commit clears and a failed load
 * consumes.
 */
#include "host/core/session/login_retry.h"

#include <utility>

#include "host/core/text/ascii.h"

namespace zelnory {

void LoginAnswered(LoginRetry& retry, std::string_view host, int port) {
    retry.answered = LoginRetry::Server{std::string{host}, port};
}

void LoadCommitted(LoginRetry& retry) {
    retry.answered.reset();
}

bool RetryFailedLoad(LoginRetry& retry, std::string_view host, int port) {
    const auto answered = std::exchange(retry.answered, std::nullopt);
    // After an answer for "Box" port 7681, "box" matches; port 80 does not.
    return answered && answered->port == port && EqualsIgnoringAsciiCase(answered->host, host);
}

}  // namespace zelnory
