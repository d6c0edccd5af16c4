/*
 * Makes one line of valid UTF-8 out of arbitrary bytes, for display. DisplayText consumes the
 * input from the front: DecodeOne reads a code point, then line breaks become spaces, hidden
 * characters and undecodable bytes become U+FFFD, and the rest is copied unchanged.
 */
#include "host/core/text/display_text.h"

#include <cstdint>
#include <optional>

namespace zelnory {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// The code point at the start of `text` and its length in bytes, or nullopt for a byte that
// starts no well-formed sequence (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> DecodeOne(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Needs non-empty text, which the caller's loop guarantees.
    const std::uint8_t first = byte(0);
    if (first < 0x80) return std::pair{char32_t{first}, std::size_t{1}};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The least value for the length exposes overlong forms: C0 AF decodes to 0x2F, below 0x80,
    // and is refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair{value, length};
}

bool BreaksTheLine(char32_t c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

bool IsHidden(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // Direction controls and marks, which can make text appear in another order than it is stored.
    const bool reorders = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                          c == 0x200E || c == 0x200F || c == 0x061C;
    return control || reorders;
}

}  // namespace

std::string DisplayText(std::string_view text, std::size_t limit) {
    std::string shown;
    std::size_t characters = 0;
    while (!text.empty()) {
        // Tested only while input remains, so with limit 3 "abc" stays whole and "abcd" becomes
        // "abc" plus the ellipsis, which is not counted.
        if (characters == limit) {
            shown += kEllipsis;
            break;
        }
        ++characters;
        const auto decoded = DecodeOne(text);
        if (!decoded) {
            shown += kReplacement;
            // Skips one byte only, so decoding resumes at the next: E2 82 41 gives two
            // replacements, then "A".
            text.remove_prefix(1);
            continue;
        }
        const auto [c, length] = *decoded;
        // Must come before IsHidden, which also matches newline and tab as controls. CR LF gives
        // two spaces.
        if (BreaksTheLine(c)) {
            shown += ' ';
        } else if (IsHidden(c)) {
            shown += kReplacement;
        } else {
            shown += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace zelnory
