/*
 * Turns numeric system codes into error text, with both Error builders going through
 * SystemMessage, which falls back to the number when the system has no words.
 */
#include "host/windows/errors.h"

#include <utility>

#include "host/core/text/ascii.h"
#include "host/core/text/hex.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {

std::string SystemMessage(DWORD code, HMODULE module) {
    LocalText buffer;
    // With ALLOCATE_BUFFER the function allocates the text itself and expects the address of a
    // pointer, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
    // arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0),
        module, code, 0, reinterpret_cast<wchar_t*>(buffer.Put()), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer.Get(), length) : std::wstring{};
    // Text made up only of these characters ends up empty and takes the numeric fallback.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        // a result code without words (Wine has none for the trust codes) reads as published
        if (code & 0x80000000u) {
            std::string digits = HexDigits(code, 8);
            for (char& c : digits)
                c = AsciiUpper(c);
            return "error 0x" + digits;
        }
        return "error " + std::to_string(code);
    }
    return Narrow(text);
}

Error Win32Error(std::string_view context, DWORD code, HMODULE module) {
    std::string words = SystemMessage(code, module);
    if (context.empty()) return Error{std::move(words)};
    return Error{std::string{context} + ": " + words};
}

Error HresultError(std::string_view context, HRESULT result) {
    // The cast keeps the bits, so a negative HRESULT still has its top bit set and falls back to
    // hexadecimal.
    return Win32Error(context, static_cast<DWORD>(result));
}

}  // namespace zelnory::windows_host
