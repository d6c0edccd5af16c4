// An unsigned stand-in for the runtime installer: if it is ever run, it leaves a marker file.
// It exits with ZELNORY_MARKER_EXIT_CODE (inherited from the program that runs it), else 0.
#include <windows.h>

#include <cstdlib>

int main() {
    HANDLE file = CreateFileW(L"C:\\zelnory-installer-ran.txt", GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const char* code = std::getenv("ZELNORY_MARKER_EXIT_CODE");
    return code ? std::atoi(code) : 0;
}
