// The window's theme: the Windows version and the user's colour setting read from the
// registry, the theme library's dark mode, and the caption's dark or light attribute.
#include "host/windows/main_window.h"

#include <optional>
#include <span>
#include <string>

#include "host/core/windows/title_bar_theme.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

// An absent key, an absent value and a value of another type all come back as nullopt, so a caller
// can't tell them apart.
std::optional<DWORD> ReadDword(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    RegistryKey opened;
    if (OpenRegistryKey(root, key, KEY_QUERY_VALUE, opened) != ERROR_SUCCESS) return std::nullopt;
    const LSTATUS read = RegQueryValueExW(opened.Get(), name, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&value), &size);
    // A string or binary value of four bytes or fewer is also read with success, so only the type
    // check keeps its bytes from passing as a number. A longer value already fails because it
    // doesn't fit.
    if (read != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

std::optional<std::string> ReadText(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[256] = {};
    // The last element is held back from the call and stays zero: 510 of 512 bytes are offered,
    // room for 254 characters and their terminator. A longer text fails and gives nullopt.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Narrow(buffer);
}

}  // namespace

WindowsVersion ReadWindowsVersion() {
    constexpr auto key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    WindowsVersionValues values;
    // Systems before Windows 10 don't have the two numeric values, so these fields may stay empty
    // and ParseWindowsVersion has to cope with that.
    values.major = ReadDword(HKEY_LOCAL_MACHINE, key, L"CurrentMajorVersionNumber");
    values.minor = ReadDword(HKEY_LOCAL_MACHINE, key, L"CurrentMinorVersionNumber");
    values.build_text = ReadText(HKEY_LOCAL_MACHINE, key, L"CurrentBuildNumber");
    values.display_version = ReadText(HKEY_LOCAL_MACHINE, key, L"DisplayVersion");
    return ParseWindowsVersion(values);
}

void PrepareThemeSupport(const WindowsVersion& version) {
    // Older builds leave before the library is loaded, so the ordinal below isn't called on them.
    if (!IsWindows10AtLeast(version, 18334)) return;
    Library theme = LoadSystemLibrary(L"uxtheme.dll");
    // exported by ordinal only
    using AllowDarkMode = BOOL(WINAPI*)(int);
    if (auto allow = theme.Symbol<AllowDarkMode>(MAKEINTRESOURCEA(135))) allow(1);
    // unloaded, the library would forget what it was told
    theme.Keep();
}

// Keeps the failures apart: a key that can't be opened gives the default result, an absent value
// ValueMissing, and any other failed read NotInteger, including a value longer than the buffer.
AppsThemeRead ReadAppsTheme() {
    RegistryKey key;
    if (OpenRegistryKey(HKEY_CURRENT_USER,
                        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        KEY_QUERY_VALUE, key) != ERROR_SUCCESS) {
        return {};
    }
    // One byte more than the largest integer: a longer value is no integer either.
    uint8_t data[9] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS read =
        RegQueryValueExW(key.Get(), L"AppsUseLightTheme", nullptr, &type, data, &size);
    if (read == ERROR_FILE_NOT_FOUND) return {AppsThemeRead::Outcome::ValueMissing, 0};
    if (read != ERROR_SUCCESS) return {AppsThemeRead::Outcome::NotInteger, 0};
    // The call has set size to the bytes actually stored, for example 4 for a REG_DWORD, so the
    // span leaves out the unused rest of the buffer.
    return AppsThemeValue(type, std::span<const uint8_t>(data, size));
}

// Gathers the inputs, leaves the choice to DecideTitleBarTheme and then carries it out, so the
// rules themselves hold no Windows calls here.
void UpdateTitleBarTheme(MainWindow& window) {
    TitleBarInputs inputs;
    inputs.theme_changed = window.theme_changed;
    HIGHCONTRASTW contrast{};
    // Windows checks this size, so it must be set before the call. If the call fails,
    // high_contrast keeps its initial value.
    contrast.cbSize = sizeof contrast;
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) {
        inputs.high_contrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    }
    inputs.version = window.windows_version;
    inputs.apps_light_theme = ReadAppsTheme();
    const auto decision = DecideTitleBarTheme(inputs);
    // Done before the early return, so a theme change counts as handled even when the decision is
    // to apply nothing.
    if (decision.clear_flag) window.theme_changed = false;
    if (!decision.apply) return;
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    const Library dwmapi = LoadSystemLibrary(L"dwmapi.dll");
    if (auto set = dwmapi.Symbol<SetAttribute>("DwmSetWindowAttribute")) {
        // The attribute is read as a four-byte BOOL; a one-byte bool would pass the wrong size.
        const BOOL dark = decision.dark ? 1 : 0;
        set(window.handle, decision.attribute, &dark, sizeof dark);  // the result is not looked at
    }
}

}  // namespace zelnory::windows_host
