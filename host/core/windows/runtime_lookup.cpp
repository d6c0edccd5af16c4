#include "host/core/windows/runtime_lookup.h"

#include <cstddef>

#include "host/core/text/ascii.h"

namespace zelnory {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string_view TrimTrailingSeparators(std::string_view path) {
    while (!path.empty() && IsSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::string_view LastPathElement(std::string_view path) {
    path = TrimTrailingSeparators(path);
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string JoinPath(std::string_view folder, std::string_view rest) {
    while (!rest.empty() && IsSeparator(rest.front()))
        rest.remove_prefix(1);
    return std::string(TrimTrailingSeparators(folder)) + "\\" + std::string(rest);
}

}  // namespace

bool IsAbsolute(std::string_view path) {
    const bool drive =
        path.size() >= 3 && IsAsciiAlpha(path[0]) && path[1] == ':' && IsSeparator(path[2]);
    const bool double_separator = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    return drive || double_separator;
}

Result<std::optional<InstalledRuntime>> FindInstalledRuntime(const RuntimeLookupView& view) {
    const Result<RuntimeVersion> floor = ParseRuntimeVersion(kRuntimeDiscoveryFloor);
    if (!floor) return std::unexpected(floor.error());

    for (const RuntimeChannel& channel : kRuntimeChannels) {
        const std::string key =
            std::string(kClientStateKeyPrefix) + std::string(channel.client_state_guid);
        for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
            const RegistryRead read = view.read_value(hive, key, kRuntimeFolderValueName);
            if (read.outcome == RegistryRead::Outcome::Failed) return Fail(read.error);
            if (read.outcome != RegistryRead::Outcome::Value) continue;
            // The folder is used as stored: environment references stay unexpanded.
            if (read.type != kRegSz && read.type != kRegExpandSz) {
                return Fail("unexpected key value type");
            }
            if (read.text.empty()) continue;

            Result<RuntimeVersion> version = ParseRuntimeVersion(LastPathElement(read.text));
            if (!version || CompareRuntimeVersions(*version, *floor) < 0) continue;

            const std::string folder =
                IsAbsolute(read.text) ? read.text : JoinPath(view.executable_folder, read.text);
            std::string library = JoinPath(folder, kClientLibraryPath);
            const FileCheck file = view.check_file(library);
            if (file.state == FileState::Failed) return Fail(file.error);
            if (file.state == FileState::Missing) continue;

            version->channel = std::string(channel.label);
            return InstalledRuntime{std::move(library), std::move(*version)};
        }
    }
    return std::nullopt;
}

}  // namespace zelnory
