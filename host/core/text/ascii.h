// ASCII character classes and case folding, for the protocols and formats the core reads (URLs,
// HTTP headers, HTML tags, Windows paths): none of them follows the C locale.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

constexpr bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The digits our own hexadecimal text is written with.
constexpr bool IsLowerHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f');
}

// HTML's ASCII whitespace.
constexpr bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiLower(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Without HTTP's optional whitespace (spaces and tabs) at either end.
std::string_view TrimOptionalWhitespace(std::string_view text);

}  // namespace zelnory
