// Test helper: prints the environment variables named on its command line as one JSON
// object, a name's value as text or null when it is not set at all.
//   zelnory-environment-reader.exe NAME...
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void PrintText(const std::wstring& text) {
    std::putchar('"');
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            std::printf("\\%c", static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7e) {
            std::printf("\\u%04x", static_cast<unsigned>(c));
        } else {
            std::putchar(static_cast<char>(c));
        }
    }
    std::putchar('"');
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::putchar('{');
    for (int i = 1; i < argc; ++i) {
        if (i > 1) std::putchar(',');
        PrintText(argv[i]);
        std::putchar(':');
        // the size asked for tells an empty value (1) from an unset variable (0)
        const DWORD size = GetEnvironmentVariableW(argv[i], nullptr, 0);
        if (size == 0) {
            std::printf("null");
            continue;
        }
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(argv[i], value.data(), size));
        PrintText(value);
    }
    std::printf("}\n");
    return 0;
}
