#include "host/core/relay/websocket_extensions.h"

#include "host/core/text/http_headers.h"

namespace zelnory {
namespace {

// Reads one element of the list from the start of `rest`, up to the next "," outside quotes.
class ListReader {
public:
    explicit ListReader(std::string_view text) : rest_(text) {}

    bool AtEnd() const { return rest_.empty(); }

    void SkipBlanks() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t'))
            rest_.remove_prefix(1);
    }

    bool Take(char c) {
        SkipBlanks();
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }

    bool Next(char c) {
        SkipBlanks();
        return !rest_.empty() && rest_.front() == c;
    }

    std::optional<std::string> Token() {
        SkipBlanks();
        std::size_t length = 0;
        while (length < rest_.size() && IsHttpToken(rest_.substr(length, 1)))
            ++length;
        if (length == 0) return std::nullopt;
        std::string token{rest_.substr(0, length)};
        rest_.remove_prefix(length);
        return token;
    }

    // A quoted-string, unquoted; it must hold a token once unquoted.
    std::optional<std::string> QuotedToken() {
        if (!Take('"')) return std::nullopt;
        std::string value;
        while (!rest_.empty() && rest_.front() != '"') {
            if (rest_.front() == '\\') {
                rest_.remove_prefix(1);
                if (rest_.empty()) return std::nullopt;
            }
            value += rest_.front();
            rest_.remove_prefix(1);
        }
        if (rest_.empty()) return std::nullopt;
        rest_.remove_prefix(1);
        if (!IsHttpToken(value)) return std::nullopt;
        return value;
    }

private:
    std::string_view rest_;
};

}  // namespace

std::optional<std::vector<WebSocketExtension>> ParseWebSocketExtensions(std::string_view value) {
    std::vector<WebSocketExtension> extensions;
    ListReader reader{value};
    for (;;) {
        while (reader.Take(',')) {
        }
        reader.SkipBlanks();
        if (reader.AtEnd()) return extensions;
        auto name = reader.Token();
        if (!name) return std::nullopt;
        WebSocketExtension extension{.name = std::move(*name), .parameters = {}};
        while (reader.Take(';')) {
            auto parameter = reader.Token();
            if (!parameter) return std::nullopt;
            std::optional<std::string> parameter_value;
            if (reader.Take('=')) {
                parameter_value = reader.Next('"') ? reader.QuotedToken() : reader.Token();
                if (!parameter_value) return std::nullopt;
            }
            extension.parameters.emplace_back(std::move(*parameter), std::move(parameter_value));
        }
        extensions.push_back(std::move(extension));
        reader.SkipBlanks();
        if (!reader.AtEnd() && !reader.Next(',')) return std::nullopt;
    }
}

std::string SerializeWebSocketExtensions(std::span<const WebSocketExtension> extensions) {
    std::string text;
    for (const auto& extension : extensions) {
        if (!text.empty()) text += ", ";
        text += extension.name;
        for (const auto& [name, value] : extension.parameters) {
            text += "; ";
            text += name;
            if (value) {
                text += '=';
                text += *value;
            }
        }
    }
    return text;
}

}  // namespace zelnory
