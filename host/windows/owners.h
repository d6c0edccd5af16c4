// The Win32 resources the host holds for a while, each with the one owner template
// (host/core/owner.h): given back once, when the owner goes; moved, never copied.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "host/core/owner.h"

namespace zelnory::windows_host {

// A kernel handle; both null and INVALID_HANDLE_VALUE mean none.
struct KernelHandleTraits {
    using Value = HANDLE;
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static bool Holds(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void Free(HANDLE handle) { CloseHandle(handle); }
};
using Handle = Owner<KernelHandleTraits>;

// A GDI object (a brush here).
using GdiObject = NullableOwner<HGDIOBJ, DeleteObject>;

// The screen's device context, from GetDC(nullptr).
struct ScreenDcTraits {
    using Value = HDC;
    static HDC None() { return nullptr; }
    static bool Holds(HDC dc) { return dc != nullptr; }
    static void Free(HDC dc) { ReleaseDC(nullptr, dc); }
};
using ScreenDc = Owner<ScreenDcTraits>;

// A text the system allocated with LocalAlloc (FormatMessage's).
using LocalText = NullableOwner<wchar_t*, LocalFree>;

// COM on the calling thread for as long as the owner lives. Uninitialised when it goes only
// if this owner's call counted (S_FALSE counts too; a changed mode does not). The UI thread's
// apartment is kept for the whole process (process_init.cpp).
struct ComApartment {
    HRESULT result = E_FAIL;

    explicit ComApartment(DWORD model) : result(CoInitializeEx(nullptr, model)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

// An open registry key.
using RegistryKey = NullableOwner<HKEY, RegCloseKey>;

// RegOpenKeyExW into `key`; its status as the system gives it.
inline LSTATUS OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access, RegistryKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path, 0, access, &opened);
    if (status == ERROR_SUCCESS) key.Reset(opened);
    return status;
}

// A loaded library and its exports, typed. Unloaded when the owner goes, unless kept.
struct Library {
    NullableOwner<HMODULE, FreeLibrary> module;

    Library() = default;
    explicit Library(HMODULE loaded) : module(loaded) {}

    explicit operator bool() const { return static_cast<bool>(module); }

    // The export `name` (or an ordinal made with MAKEINTRESOURCEA) as a `Function`; null when
    // the library or the export is missing.
    template <typename Function>
    Function Symbol(const char* name) const {
        if (!module) return nullptr;
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(module.Get(), name)));
    }

    // Sets `function` to the export; whether it was found.
    template <typename Function>
    bool Bind(const char* name, Function& function) const {
        function = Symbol<Function>(name);
        return function != nullptr;
    }

    // Loaded for the rest of the process: what was set up in it stays.
    HMODULE Keep() { return module.Release(); }
};

}  // namespace zelnory::windows_host
