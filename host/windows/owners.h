// Owners of the Win32 resources the host holds for a while: each gives back what it holds once,
// when it goes, and can be moved but not copied.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <utility>

namespace zelnory::windows_host {

// A kernel handle; both null and INVALID_HANDLE_VALUE mean none.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;

    Handle() = default;
    explicit Handle(HANDLE handle) : value(handle) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Close();
            value = std::exchange(other.value, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }

    void Close() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
        value = INVALID_HANDLE_VALUE;
    }
};

// A GDI object (a brush here), deleted when the owner goes or takes another.
struct GdiObject {
    HGDIOBJ value = nullptr;

    GdiObject() = default;
    explicit GdiObject(HGDIOBJ object) : value(object) {}
    GdiObject(GdiObject&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    GdiObject& operator=(GdiObject&& other) noexcept {
        if (this != &other) {
            if (value) DeleteObject(value);
            value = std::exchange(other.value, nullptr);
        }
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() {
        if (value) DeleteObject(value);
    }
};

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
struct RegistryKey {
    HKEY value = nullptr;

    RegistryKey() = default;
    RegistryKey(RegistryKey&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        if (this != &other) {
            if (value) RegCloseKey(value);
            value = std::exchange(other.value, nullptr);
        }
        return *this;
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (value) RegCloseKey(value);
    }
};

// RegOpenKeyExW into `key`; its status as the system gives it.
inline LSTATUS OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access, RegistryKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path, 0, access, &opened);
    if (status == ERROR_SUCCESS) key.value = opened;
    return status;
}

// A loaded library and its exports, typed. Unloaded when the owner goes, unless kept.
struct Library {
    HMODULE module = nullptr;

    Library() = default;
    explicit Library(HMODULE loaded) : module(loaded) {}
    Library(Library&& other) noexcept : module(std::exchange(other.module, nullptr)) {}
    Library& operator=(Library&& other) noexcept {
        if (this != &other) {
            if (module) FreeLibrary(module);
            module = std::exchange(other.module, nullptr);
        }
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module) FreeLibrary(module);
    }

    explicit operator bool() const { return module != nullptr; }

    // The export `name` (or an ordinal made with MAKEINTRESOURCEA) as a `Function`; null when
    // the library or the export is missing.
    template <typename Function>
    Function Symbol(const char* name) const {
        if (!module) return nullptr;
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    // Sets `function` to the export; whether it was found.
    template <typename Function>
    bool Bind(const char* name, Function& function) const {
        function = Symbol<Function>(name);
        return function != nullptr;
    }

    // Loaded for the rest of the process: what was set up in it stays.
    HMODULE Keep() { return std::exchange(module, nullptr); }
};

}  // namespace zelnory::windows_host
