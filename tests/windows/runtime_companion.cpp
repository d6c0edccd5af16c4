// Two libraries standing in for a runtime whose client library needs another library of its
// own folder: the companion, and a client library that imports it (and exports nothing else).
#include <windows.h>

#ifdef ZELNORY_COMPANION
extern "C" __declspec(dllexport) int ZelnoryCompanion() {
    return 7;
}
#else
extern "C" __declspec(dllimport) int ZelnoryCompanion();
extern "C" __declspec(dllexport) int ZelnoryClientTouch() {
    return ZelnoryCompanion();
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
