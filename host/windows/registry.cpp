#include "host/windows/registry.h"

#include <windows.h>

#include <vector>

#include "host/windows/errors.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

RegistryRead ReadOutcome(RegistryRead::Outcome outcome, std::string error = {}) {
    RegistryRead read;
    read.outcome = outcome;
    read.error = std::move(error);
    return read;
}

FileCheck FileOutcome(FileState state, std::string error = {}) {
    FileCheck check;
    check.state = state;
    check.error = std::move(error);
    return check;
}

RegistryRead ReadValue(RegistryHive hive, std::string_view key_path, std::string_view value_name) {
    HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    RegistryKey key;
    const LSTATUS opened =
        OpenRegistryKey(root, Wide(key_path).c_str(), KEY_READ | KEY_WOW64_32KEY, key);
    if (opened == ERROR_FILE_NOT_FOUND) return ReadOutcome(RegistryRead::Outcome::KeyMissing);
    if (opened != ERROR_SUCCESS) {
        return ReadOutcome(RegistryRead::Outcome::Failed,
                           SystemMessage(static_cast<DWORD>(opened)));
    }
    const auto name = Wide(value_name);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS read = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + sizeof(wchar_t), 0);
    if (read == ERROR_SUCCESS) {
        read = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.data(), &size);
    }
    if (read == ERROR_FILE_NOT_FOUND) return ReadOutcome(RegistryRead::Outcome::ValueMissing);
    if (read != ERROR_SUCCESS) {
        return ReadOutcome(RegistryRead::Outcome::Failed, SystemMessage(static_cast<DWORD>(read)));
    }
    RegistryRead result = ReadOutcome(RegistryRead::Outcome::Value);
    result.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        result.text = Narrow(text);
    }
    return result;
}

FileCheck CheckFile(std::string_view path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return FileOutcome(FileState::Exists);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH) {
        return FileOutcome(FileState::Missing);
    }
    return FileOutcome(FileState::Failed, SystemMessage(error));
}

// Fails only when the executable's own path cannot be read.
Result<RuntimeLookupView> MakeRuntimeLookupView() {
    const auto folder = ExecutableFolder();
    if (!folder) return std::unexpected(folder.error());
    return RuntimeLookupView{
        .read_value = ReadValue, .check_file = CheckFile, .executable_folder = Narrow(*folder)};
}

}  // namespace

Result<std::optional<InstalledRuntime>> FindInstalledRuntime() {
    const auto view = MakeRuntimeLookupView();
    if (!view) return std::unexpected(view.error());
    return zelnory::FindInstalledRuntime(*view);
}

}  // namespace zelnory::windows_host
