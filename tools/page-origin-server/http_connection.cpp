/*
 * Serves HTTP/1.1 requests one after another on a connected socket, passing each to a callback and
 * writing back what it returns. For each request, a buffered reader yields the head, the header
 * loop works out the framing, the body is consumed, and only then is the callback asked for an
 * answer. Bytes received beyond the current request stay in the reader, so steps must run in that
 * order for the next request to start at the right byte. Malformed input gets a 400 and ends the
 * connection. The socket is never closed here; that stays with the caller.
 */
#include "tools/page-origin-server/http_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "host/core/text/url.h"

namespace zelnory::preview {
namespace {

// Checked before each further read while no blank line has been found, so the buffer can overshoot
// by one 16384-byte chunk: 65536 bytes still passes and may grow to 81920.
constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;
// Compared with the declared Content-Length, so an oversized body is refused before any of it is
// awaited.
constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024 * 1024;

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        default:
            return "Status";
    }
}

// A single send may accept only part of the data, so the view shrinks by what was taken until it
// is empty. MSG_NOSIGNAL turns a peer that has gone away into a false return instead of a SIGPIPE
// that would by default end the process.
bool SendAll(int socket, std::string_view data) {
    while (!data.empty()) {
        const auto sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

class Reader {
public:
    explicit Reader(int socket) : socket_(socket) {}

    // Reads up to and including the blank line that ends the head.
    std::optional<std::string> Head() {
        while (true) {
            if (const auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
                // Keeps the CRLF of the last header line but drops the blank line, so every line
                // in the head is terminated. With "\r\n\r\n" found at 23, the head is 25 bytes and
                // 27 leave the buffer.
                auto head = buffer_.substr(0, end + 2);
                buffer_.erase(0, end + 4);
                return head;
            }
            if (buffer_.size() > kMaxHeadBytes || !Fill()) return std::nullopt;
        }
    }

    // Takes exactly `length` bytes, leaving any surplus for the next Head(). A length of 0 returns
    // an empty string without touching the socket; nullopt means the peer closed or the read
    // failed first.
    std::optional<std::string> Body(std::size_t length) {
        while (buffer_.size() < length) {
            if (!Fill()) return std::nullopt;
        }
        auto body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return body;
    }

private:
    bool Fill() {
        char chunk[16384];
        while (true) {
            const auto got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
    }

    int socket_;
    // Received but unconsumed bytes, which may already hold the start of a following request.
    std::string buffer_;
};

void SendBadRequest(int socket, std::string_view why) {
    const auto body = std::string{why} + "\n";
    SendAll(socket,
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace

void ServeConnection(
    int socket,
    const std::function<std::optional<PageOriginAnswer>(const PageOriginRequest&)>& answer) {
    // Lives as long as the connection: a new reader per request would lose bytes already buffered.
    Reader reader(socket);
    while (true) {
        auto head = reader.Head();
        if (!head) return;

        PageOriginRequest request;
        // The views below point into `head`, a separate string, so reading the body does not
        // invalidate them.
        std::string_view lines = *head;
        const auto line_end = lines.find("\r\n");
        const auto request_line = lines.substr(0, line_end);
        lines.remove_prefix(line_end + 2);
        const auto first_space = request_line.find(' ');
        const auto last_space = request_line.rfind(' ');
        if (first_space == std::string_view::npos || first_space == last_space) {
            return SendBadRequest(socket, "malformed request line");
        }
        request.method = std::string{request_line.substr(0, first_space)};
        // Everything between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6,
        // giving "/a".
        const auto target = request_line.substr(first_space + 1, last_space - first_space - 1);
        const bool http10 = request_line.substr(last_space + 1) == "HTTP/1.0";

        std::size_t content_length = 0;
        bool close_after = http10;
        while (!lines.empty()) {
            const auto end = lines.find("\r\n");
            const auto line = lines.substr(0, end);
            lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return SendBadRequest(socket, "malformed header");
            const auto name = line.substr(0, colon);
            const auto value = Trim(line.substr(colon + 1));
            if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
                const auto [ptr, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), content_length);
                // An empty value, a minus sign or an overflow sets `ec`; trailing characters, as
                // in "12x", leave `ptr` short of the end.
                if (ec != std::errc{} || ptr != value.data() + value.size() ||
                    content_length > kMaxBodyBytes) {
                    return SendBadRequest(socket, "unusable Content-Length");
                }
            } else if (EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
                return SendBadRequest(socket, "chunked request bodies are not supported");
            } else if (EqualsIgnoringAsciiCase(name, "Connection") &&
                       EqualsIgnoringAsciiCase(value, "close")) {
                close_after = true;
            }
            request.headers.emplace_back(std::string{name}, std::string{value});
        }
        // read past, to keep the connection's framing: the page origin answers from the head
        if (!reader.Body(content_length)) return;
        // origin-form targets are made absolute on the page origin, as the web view reports them
        request.url = target.starts_with('/') ? std::string{kPageOrigin} + std::string{target}
                                              : std::string{target};

        const auto result = answer(request);
        if (!result) return SendBadRequest(socket, "the request's URL cannot be parsed");

        std::string out = "HTTP/1.1 " + std::to_string(result->status) + " " +
                          std::string{ReasonPhrase(result->status)} + "\r\n";
        const bool has_length = AnswerHeaderValue(*result, "Content-Length").has_value();
        for (const auto& [name, value] : result->headers) {
            out += name;
            out += ": ";
            out += value;
            out += "\r\n";
        }
        // an answer without a length is framed by closing the connection after it
        if (!has_length) close_after = true;
        if (close_after) out += "Connection: close\r\n";
        out += "\r\n";
        // Without a close, the loop goes on to the next request on the same socket.
        if (!SendAll(socket, out) || !SendAll(socket, result->body) || close_after) return;
    }
}

}  // namespace zelnory::preview
