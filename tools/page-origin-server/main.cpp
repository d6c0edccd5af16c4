// zelnory-page-origin-server [--port N]: serves the embedded launcher page on 127.0.0.1 and
// prints the address it listens on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "host/core/page_origin/page_origin.h"
#include "tools/page-origin-server/http_connection.h"

int main(int argc, char** argv) {
    // 0 asks the system for a free port; the number it picks is read back after bind.
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: zelnory-page-origin-server [--port N]\n";
            return 2;
        }
    }

    auto handler = zelnory::BuildPageOriginHandler(zelnory::EmbeddedAssetTree());
    if (!handler) {
        std::cerr << "Error: " << handler.error().message << "\n";
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::cerr << "Error: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    // bind may have chosen the port, so address is overwritten with the real one before it is
    // printed.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::cout << "Listening on http://127.0.0.1:" << ntohs(address.sin_port) << "/" << std::endl;
    std::signal(SIGPIPE, SIG_IGN);

    // Connections run on their own threads, so messages are written one at a time under this lock.
    std::mutex log_lock;
    const auto log_error = [&log_lock](std::string_view message) {
        std::lock_guard guard(log_lock);
        std::cerr << "ERR | " << message << "\n";
    };
    // One callable is shared by every connection thread and can run in several at once. An error
    // is logged here and becomes an empty result, which ServeConnection answers with a 400.
    const auto answer =
        [&](const zelnory::PageOriginRequest& request) -> std::optional<zelnory::PageOriginAnswer> {
        auto result = zelnory::AnswerPageOriginRequest(*handler, request, log_error);
        if (!result) {
            log_error("cannot answer " + request.url + ": " + result.error().message);
            return std::nullopt;
        }
        return std::move(*result);
    };

    // This loop has no exit, so main's locals stay alive for the detached threads, which reach
    // answer, handler and log_lock by reference. A way out would need those threads finished
    // first.
    while (true) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        // connection is captured by value because the variable ends with this pass; the thread
        // closes the descriptor once serving returns.
        std::thread([connection, &answer] {
            zelnory::preview::ServeConnection(connection, answer);
            ::close(connection);
        }).detach();
    }
}
