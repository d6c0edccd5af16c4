// FindInstalledRuntime over arbitrary registry and file-system views: whatever the values
// hold, a runtime it reports is one the view said exists, under a folder the registry named,
// at or above the discovery floor; a failure is one the view reported; nothing else is read
// after the search has its answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "host/core/windows/runtime_lookup.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

// Reads the input front to back; once it runs out every answer is "missing".
struct Input {
    std::string_view rest;
    // Gives 0 once the input is used up. In read_value that means a missing key, in check_file an
    // existing file, so a short input still gives a defined and repeatable answer.
    std::uint8_t Byte() {
        if (rest.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return byte;
    }
    // The first byte is a length and the text follows it: the byte 3 and then "abcd" gives "abc"
    // and leaves "d" for the next read.
    std::string Text() {
        const std::size_t length = std::min<std::size_t>(Byte(), rest.size());
        std::string text(rest.substr(0, length));
        rest.remove_prefix(length);
        return text;
    }
};

}  // namespace

// The two callbacks play registry and file system, taking their answers from one shared input in
// the order the search asks, so the same bytes replay the same search. They also record what was
// asked and answered; the checks after the call hold the result against those records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::string executable_folder = input.Text();

    std::map<std::string, std::string> folders;  // the registry text each file check came from
    // Keyed by hive and key together, so the same key under two hives counts as two separate
    // reads.
    std::map<std::tuple<int, std::string>, int> reads;
    std::map<std::string, FileState> files;
    // Set by either callback and never cleared. Both test it on entry, so the search must stop at
    // the first failure it is given.
    bool failure_reported = false;
    // The text of the latest registry read. check_file credits it to the path being checked, which
    // relies on the search checking a folder before it reads the next value.
    std::string last_text;

    RuntimeLookupView view;
    view.executable_folder = executable_folder;
    view.read_value = [&](RegistryHive hive, std::string_view key, std::string_view name) {
        FUZZ_CHECK(name == kRuntimeFolderValueName, "read value %.*s",
                   static_cast<int>(name.size()), name.data());
        FUZZ_CHECK(key.starts_with(kClientStateKeyPrefix), "read key %.*s",
                   static_cast<int>(key.size()), key.data());
        // A new map entry starts at 0, so the first read counts to 1 and a repeat fails.
        FUZZ_CHECK(++reads[std::make_tuple(static_cast<int>(hive), std::string(key))] == 1,
                   "a value read twice");
        FUZZ_CHECK(!failure_reported, "read on after a failure");
        RegistryRead read;
        // Three of the six remainders, 3 to 5, lead to a value, so that searches often get as far
        // as a file check.
        switch (input.Byte() % 6) {
            case 0:
                read.outcome = RegistryRead::Outcome::KeyMissing;
                break;
            case 1:
                read.outcome = RegistryRead::Outcome::ValueMissing;
                break;
            case 2:
                read.outcome = RegistryRead::Outcome::Failed;
                read.error = "registry failure " + input.Text();
                failure_reported = true;
                break;
            default:
                read.outcome = RegistryRead::Outcome::Value;
                read.type = input.Byte() % 5;  // REG_NONE .. REG_DWORD, the text types among them
                read.text = input.Text();
                // A value that is not text counts as a failure too: the search must report it, not
                // pass over it as if the value were missing.
                if (read.type != kRegSz && read.type != kRegExpandSz) failure_reported = true;
                break;
        }
        last_text = read.text;
        return read;
    };
    view.check_file = [&](std::string_view path) {
        FUZZ_CHECK(!failure_reported, "a file checked after a failure");
        FileCheck check;
        switch (input.Byte() % 3) {
            case 0:
                check.state = FileState::Exists;
                break;
            case 1:
                check.state = FileState::Missing;
                break;
            default:
                check.state = FileState::Failed;
                check.error = "file failure " + input.Text();
                failure_reported = true;
                break;
        }
        folders[std::string(path)] = last_text;
        files[std::string(path)] = check.state;
        return check;
    };

    const auto found = FindInstalledRuntime(view);
    // Together with the check after this block it ties the two: the search returns an error
    // exactly when the view reported a failure.
    if (!found) {
        FUZZ_CHECK(failure_reported, "failed without a failure: %s", found.error().message.c_str());
        return 0;
    }
    FUZZ_CHECK(!failure_reported, "a reported failure was passed over");
    // Finding no runtime is a valid outcome. The result is an optional inside an expected, hence
    // the two dereferences below.
    if (!found->has_value()) return 0;

    const auto& runtime = **found;
    const auto state = files.find(runtime.library_path);
    FUZZ_CHECK(state != files.end() && state->second == FileState::Exists,
               "reported %s, which the view never said exists", runtime.library_path.c_str());
    // The leading backslash makes the library path start at a path element, so a folder name that
    // merely ends in the same letters does not count.
    FUZZ_CHECK(runtime.library_path.ends_with(std::string("\\") + std::string(kClientLibraryPath)),
               "library path %s", runtime.library_path.c_str());
    const auto floor = ParseRuntimeVersion(kRuntimeDiscoveryFloor);
    // The floor has to parse before it can be compared; a runtime exactly at the floor is
    // accepted.
    FUZZ_CHECK(floor && CompareRuntimeVersions(runtime.version, *floor) >= 0, "below the floor");
    // under the folder the registry named, with the version its last element gives
    auto folder = std::string_view(folders[runtime.library_path]);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    auto inner = folder;
    // Leading separators are dropped for the containment test alone; folder keeps them for the
    // steps below.
    while (!inner.empty() && (inner.front() == '\\' || inner.front() == '/'))
        inner.remove_prefix(1);
    FUZZ_CHECK(runtime.library_path.find(inner) != std::string::npos, "%s is not under %s",
               runtime.library_path.c_str(), std::string(folder).c_str());
    // With no separator in the text find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // folder is taken as the last element.
    const auto last = folder.substr(folder.find_last_of("\\/") + 1);
    const auto named = ParseRuntimeVersion(last);
    FUZZ_CHECK(named && CompareRuntimeVersions(*named, runtime.version) == 0,
               "version %s from the folder %s", RuntimeVersionText(runtime.version).c_str(),
               std::string(folder).c_str());
    // The channel must be one of the listed labels, compared exactly.
    const bool known_channel = [&] {
        for (const auto& channel : kRuntimeChannels)
            if (runtime.version.channel == channel.label) return true;
        return false;
    }();
    FUZZ_CHECK(known_channel, "channel %s", runtime.version.channel.c_str());
    return 0;
}
