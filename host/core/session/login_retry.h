// A load that fails just after the user answered a login is tried once more. ttyd closes the
// connection it answered 401 on without saying so; the engine now and then sends the retry
// with the login on that closing connection, and the load fails. The login is known by then
// and goes out with the first request of the next try. Once, and only right after an answer:
// a server that keeps failing gets the failed-load page, not a loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelnory {

struct LoginRetry {
    struct Server {
        std::string host;
        int port = 0;
    };
    std::optional<Server> answered;  // the server whose login the user answered last
};

// The user gave a login for the server; the engine sends it now.
void LoginAnswered(LoginRetry& retry, std::string_view host, int port);

// A page was committed: the answer did its work, or another load took over.
void LoadCommitted(LoginRetry& retry);

// A main-frame load of the server failed: true when it is to be tried once more. Any failure
// uses the mark up, so the next one of that server is shown.
bool RetryFailedLoad(LoginRetry& retry, std::string_view host, int port);

}  // namespace zelnory
