// An unsigned stand-in for the runtime installer: if it is ever run, it leaves a marker file.
#include <windows.h>

int main() {
    HANDLE file = CreateFileW(L"C:\\zelnory-installer-ran.txt", GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}
