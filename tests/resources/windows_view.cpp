// The resources as Windows itself reads them from the running program: the version information
// through the version API, the icon group through LoadIconW and LoadImageW, the manifest's
// effect on DPI awareness and on the Common Controls the process gets, and each resource found
// by its type, id and language. Prints one line per check; the exit status is 1 if any failed.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

int g_failures = 0;

void Check(bool good, const char* what, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", good ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ",
                detail.c_str());
    if (!good) ++g_failures;
}

std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

void CheckVersionInfo(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) {
        Check(false, "GetFileVersionInfoW", Hex(GetLastError()));
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        length == sizeof(VS_FIXEDFILEINFO)) {
        Check(fixed->dwSignature == 0xFEEF04BD, "fixed part signature");
        // file version 1.0.0.0: the published value, not the build's variable
        Check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000000,
              "file version", Hex(fixed->dwFileVersionMS) + " " + Hex(fixed->dwFileVersionLS));
        Check(fixed->dwProductVersionMS == 0 && fixed->dwProductVersionLS == 0,
              "product version 0.0.0.0");
        Check(fixed->dwFileOS == VOS_NT_WINDOWS32, "file OS", Hex(fixed->dwFileOS));
        Check(fixed->dwFileType == VFT_APP, "file type", Hex(fixed->dwFileType));
    } else {
        Check(false, "VerQueryValueW \\");
    }

    DWORD* translation = nullptr;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
        length == 4) {
        Check(*translation == 0x04B00000, "translation: neutral language, code page 1200",
              Hex(*translation));
    } else {
        Check(false, "VerQueryValueW \\VarFileInfo\\Translation");
    }

    struct Expected {
        const wchar_t* key;
        const wchar_t* value;  // nullptr: not there
    };
    const Expected strings[] = {
        {L"CompanyName", L"Zelnory"},   {L"FileDescription", L"Zelnory"},
        {L"ProductName", L"Zelnory"},   {L"ProductVersion", L"1.0.0"},
        {L"FileVersion", nullptr},      {L"InternalName", nullptr},
        {L"OriginalFilename", nullptr}, {L"LegalCopyright", nullptr},
    };
    for (const auto& string : strings) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + string.key;
        wchar_t* value = nullptr;
        const bool found = VerQueryValueW(block.data(), query.c_str(),
                                          reinterpret_cast<void**>(&value), &length) &&
                           length > 0;
        const std::string what = "string " + Narrow(string.key);
        if (string.value == nullptr) {
            Check(!found, (what + " absent").c_str());
        } else {
            Check(found && std::wstring_view(value) == string.value, what.c_str(),
                  found ? Narrow(value) : "missing");
        }
    }
    wchar_t* comments = nullptr;
    const bool found = VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\Comments",
                                      reinterpret_cast<void**>(&comments), &length);
    Check(found && std::wstring_view(comments).starts_with(L"Zelnory ") &&
              std::wstring_view(comments).find(L"https://") != std::wstring_view::npos,
          "string Comments", found ? Narrow(comments) : "missing");
}

void CheckIcon(HMODULE module) {
    const HICON icon = LoadIconW(module, MAKEINTRESOURCEW(3));
    Check(icon != nullptr, "LoadIconW of icon group 3");
    for (const int size : {16, 32, 48}) {
        const auto image =
            static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(3), IMAGE_ICON, size, size, 0));
        ICONINFO info{};
        BITMAP bitmap{};
        const bool read = image != nullptr && GetIconInfo(image, &info) &&
                          info.hbmColor != nullptr &&
                          GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) != 0;
        Check(read && bitmap.bmWidth == size && bitmap.bmHeight == size,
              ("icon group loaded at " + std::to_string(size)).c_str(),
              read ? std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight)
                   : Hex(GetLastError()));
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (image) DestroyIcon(image);
    }
    // The default application icon is not among the resources.
    Check(FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)) == nullptr,
          "no icon group 32512");
}

void CheckDirectory(HMODULE module) {
    struct Entry {
        const wchar_t* type;
        int id;
        WORD language;
        const char* what;
    };
    const Entry entries[] = {
        {MAKEINTRESOURCEW(3), 1, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), "RT_ICON 1 neutral"},
        {MAKEINTRESOURCEW(14), 3, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
         "RT_GROUP_ICON 3 neutral"},
        {MAKEINTRESOURCEW(16), 1, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
         "RT_VERSION 1 neutral"},
        {MAKEINTRESOURCEW(24), 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
         "RT_MANIFEST 1 English (United States)"},
    };
    for (const auto& entry : entries) {
        Check(FindResourceExW(module, entry.type, MAKEINTRESOURCEW(entry.id), entry.language) !=
                  nullptr,
              entry.what);
    }
}

std::wstring GuidText(const GUID& id) {
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

// What the loader made of the manifest: the process's default activation context, as the
// system's own queries report it.
void CheckManifestEffects() {
    struct Setting {
        const wchar_t* name_space;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Setting settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
         L"permonitorv2,system"},
    };
    for (const auto& setting : settings) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        const bool found =
            QueryActCtxSettingsW(0, nullptr, setting.name_space, setting.name, value, 64, &written);
        Check(found && std::wstring_view(value) == setting.value,
              ("setting " + Narrow(setting.name)).c_str(),
              found ? Narrow(value) : "missing, error " + Hex(GetLastError()));
    }

    // Where the system knows per-monitor awareness version 2, the process has it. (Wine 8 knows
    // only the first version and makes every process per-monitor aware, manifest or not.)
    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    if (IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        Check(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2),
              "per-monitor DPI aware, version 2",
              "awareness " + std::to_string(GetAwarenessFromDpiAwarenessContext(context)));
    } else {
        std::printf("skip per-monitor DPI awareness version 2: unknown to this system\n");
    }

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
    SIZE_T written = 0;
    const bool has_run_level =
        QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext, &run_level,
                     sizeof run_level, &written);
    Check(has_run_level && run_level.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER &&
              run_level.UiAccess == 0,
          "runs as invoker, no UI access",
          has_run_level ? "run level " + std::to_string(run_level.RunLevel) + ", UI access " +
                              std::to_string(run_level.UiAccess)
                        : "error " + Hex(GetLastError()));

    // Older systems lay an element out as GUID and type (20 bytes, list at 4); newer ones add a
    // 64-bit tested version (32 bytes, list at 8). The size written tells which.
    alignas(8) unsigned char buffer[1024] = {};
    const bool has_compatibility =
        QueryActCtxW(0, nullptr, nullptr, CompatibilityInformationInActivationContext, buffer,
                     sizeof buffer, &written);
    std::vector<std::wstring> systems;
    if (has_compatibility && written >= 4) {
        DWORD count = 0;
        std::memcpy(&count, buffer, sizeof count);
        const bool wide = count > 0 && written == 8 + std::size_t{count} * 32;
        const std::size_t first = wide ? 8 : 4;
        const std::size_t stride = wide ? 32 : 20;
        for (DWORD i = 0; i < count && first + (i + 1) * stride <= written; ++i) {
            GUID id;
            DWORD type = 0;
            std::memcpy(&id, buffer + first + i * stride, sizeof id);
            std::memcpy(&type, buffer + first + i * stride + 16, sizeof type);
            systems.push_back((type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS ? L"" : L"?") +
                              GuidText(id));
        }
    }
    const std::vector<std::wstring> expected = {
        L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
        L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"};
    std::wstring listed;
    for (const auto& system : systems)
        listed += L" " + system;
    Check(systems == expected, "supported systems: Windows 10/11, 8.1, 8, 7",
          has_compatibility ? Narrow(listed) : "error " + Hex(GetLastError()));

    // The dependency redirects comctl32.dll to the side-by-side assembly of version 6. (Wine's
    // copy there still answers 5.81 to DllGetVersion, so the folder is what tells.)
    InitCommonControls();
    const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    wchar_t path[MAX_PATH] = {};
    if (controls) GetModuleFileNameW(controls, path, MAX_PATH);
    std::wstring lower(path);
    for (auto& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    Check(lower.find(L"\\winsxs\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0.") !=
              std::wstring::npos,
          "Common Controls version 6 (side by side)", Narrow(path));
}

}  // namespace

int main() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        std::printf("FAIL GetModuleFileNameW\n");
        return 1;
    }
    const HMODULE module = GetModuleHandleW(nullptr);
    CheckDirectory(module);
    CheckVersionInfo(path);
    CheckIcon(module);
    CheckManifestEffects();
    return g_failures == 0 ? 0 : 1;
}
