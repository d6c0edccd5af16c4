#include "host/core/text/record_lines.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace zelnory {

RecordLines ReadRecordLines(std::string_view text, std::string_view format_line) {
    RecordLines read;
    bool first = true;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        auto line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != format_line) {
                read.known_format = false;
                return read;
            }
            continue;
        }
        if (line.empty()) continue;
        auto& fields = read.records.emplace_back();
        std::size_t start = 0;
        while (start <= line.size()) {
            const auto field_end = std::min(line.find(' ', start), line.size());
            fields.push_back(line.substr(start, field_end - start));
            start = field_end + 1;
        }
    }
    return read;
}

std::optional<int> ParsePortField(std::string_view text) {
    int port = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), port);
    if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) return std::nullopt;
    if (std::to_string(port) != text || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace zelnory
