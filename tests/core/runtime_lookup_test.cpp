/*
 * Checks the search for an installed WebView2 runtime against a registry and a file system held in
 * tables. FindInstalledRuntime asks the view for each channel's key, turns the folder it finds
 * there into a library path and a version, and asks the view whether that library exists.
 * FakeSystem answers those questions and records the keys that are read. The result has three
 * forms: a runtime, success with nothing found, or an error that ended the search.
 */
#include "host/core/windows/runtime_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelnory {
namespace {

using Outcome = RegistryRead::Outcome;
constexpr RegistryHive kMachine = RegistryHive::LocalMachine;
constexpr RegistryHive kUser = RegistryHive::CurrentUser;

// Each channel has its own key below this prefix, and the same key is looked up in both hives.
const std::string kPrefix = "Software\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::string kStable = kPrefix + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string kBeta = kPrefix + "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::string kDev = kPrefix + "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
const std::string kCanary = kPrefix + "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const std::string kExeFolder = "C:\\Program Files\\Zelnory";

// Builds the path that the lookup must arrive at. Only the x64 library counts, so an x86 one in
// the same folder does not make the entry usable.
std::string Library(const std::string& folder) {
    return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The type defaults to a plain string; cases pass another one to see whether the lookup accepts
// it.
RegistryRead Text(std::string text, uint32_t type = kRegSz) {
    return {Outcome::Value, type, std::move(text), ""};
}
RegistryRead ReadFailure(std::string error) {
    return {Outcome::Failed, 0, "", std::move(error)};
}
// The key exists but lacks the value. FakeSystem reports a key that is not in its table as
// KeyMissing instead, and the lookup must pass over both.
RegistryRead NoValue() {
    return {Outcome::ValueMissing, 0, "", ""};
}

struct Entry {
    RegistryHive hive;
    std::string key;
    RegistryRead read;
};

// Registry keys and files as a table; it answers only the "EBWebView" value and
// records every key it is asked about.
struct FakeSystem {
    std::vector<Entry> entries;
    std::set<std::string> files;
    std::map<std::string, std::string> failing_files;
    std::string executable_folder = kExeFolder;
    std::vector<std::pair<RegistryHive, std::string>> reads;

    // The functions capture this object, so it has to outlive the view and the lookup that uses
    // it.
    RuntimeLookupView View() {
        return {
            [this](RegistryHive hive, std::string_view key, std::string_view value) {
                // Recorded before the table is searched, so that reads of missing keys appear in
                // the order as well.
                reads.emplace_back(hive, std::string(key));
                for (const Entry& e : entries) {
                    if (e.hive != hive || e.key != key) continue;
                    // The first entry with this hive and key decides, so a second one for the same
                    // pair would have no effect.
                    return value == "EBWebView" ? e.read : NoValue();
                }
                return RegistryRead{Outcome::KeyMissing, 0, "", ""};
            },
            [this](std::string_view path) {
                // Failing files are looked up first, so a path listed in both tables fails. A
                // failed check is kept apart from a missing file, because it ends the search where
                // a missing file only skips the entry.
                if (auto failing = failing_files.find(std::string(path));
                    failing != failing_files.end()) {
                    return FileCheck{FileState::Failed, failing->second};
                }
                return FileCheck{
                    files.contains(std::string(path)) ? FileState::Exists : FileState::Missing, ""};
            },
            executable_folder,
        };
    }
};

TEST(FindInstalledRuntime, SearchesEachChannelMachineFirstThenUser) {
    FakeSystem system;
    const auto found = FindInstalledRuntime(system.View());
    ASSERT_TRUE(found.has_value());
    // Finding nothing is a success with an empty optional inside, so the outer result and the
    // inner one are checked separately.
    EXPECT_FALSE(found->has_value());
    // Four channels in two hives make eight reads. A channel is tried for the machine and then for
    // the user before the next channel is touched.
    const std::vector<std::pair<RegistryHive, std::string>> expected = {
        {kMachine, kStable}, {kUser, kStable}, {kMachine, kBeta},   {kUser, kBeta},
        {kMachine, kDev},    {kUser, kDev},    {kMachine, kCanary}, {kUser, kCanary},
    };
    EXPECT_EQ(system.reads, expected);
}

// The defaults let a case list only what it is about. The loop looks at the error first, then at
// whether a library is expected.
struct LookupCase {
    std::string name;
    std::vector<Entry> entries;
    std::set<std::string> files;
    std::map<std::string, std::string> failing_files = {};
    std::string executable_folder = kExeFolder;
    // Exactly one of these describes the outcome; both empty means not found.
    std::string library = "";
    std::string version = "";
    std::string error = "";
};

TEST(FindInstalledRuntime, SkipsUnusableEntriesAndStopsAtFailures) {
    const LookupCase cases[] = {
        {.name = "stable 93 per machine wins over beta 120",
         .entries = {{kMachine, kStable, Text("C:\\rt\\93.0.961.52")},
                     {kMachine, kBeta, Text("C:\\beta\\120.0.2210.91")}},
         .files = {Library("C:\\rt\\93.0.961.52"), Library("C:\\beta\\120.0.2210.91")},
         .library = Library("C:\\rt\\93.0.961.52"),
         .version = "93.0.961.52"},
        {.name = "per machine wins over per user",
         .entries = {{kMachine, kStable, Text("C:\\m\\120.0.1.1")},
                     {kUser, kStable, Text("C:\\u\\121.0.1.1")}},
         .files = {Library("C:\\m\\120.0.1.1"), Library("C:\\u\\121.0.1.1")},
         .library = Library("C:\\m\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "only beta, per user",
         .entries = {{kUser, kBeta, Text("C:\\b\\120.0.1.1")}},
         .files = {Library("C:\\b\\120.0.1.1")},
         .library = Library("C:\\b\\120.0.1.1"),
         .version = "120.0.1.1 beta"},
        {.name = "the channel's label replaces one in the folder name",
         .entries = {{kMachine, kCanary, Text("C:\\c\\120.0.1.1 dev")}},
         .files = {Library("C:\\c\\120.0.1.1 dev")},
         .library = Library("C:\\c\\120.0.1.1 dev"),
         .version = "120.0.1.1 canary"},
        {.name = "REG_EXPAND_SZ is used unexpanded",
         .entries = {{kMachine, kStable, Text("%ProgramFiles%\\x\\120.0.1.1", kRegExpandSz)}},
         .files = {Library(kExeFolder + "\\%ProgramFiles%\\x\\120.0.1.1")},
         .library = Library(kExeFolder + "\\%ProgramFiles%\\x\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "a value of another type ends the search",
         .entries = {{kMachine, kStable, Text("C:\\rt\\120.0.1.1", 4)},
                     {kUser, kStable, Text("C:\\u\\120.0.1.1")}},
         .files = {Library("C:\\rt\\120.0.1.1"), Library("C:\\u\\120.0.1.1")},
         .error = "unexpected key value type"},
        {.name = "an empty or missing value is skipped",
         .entries = {{kMachine, kStable, Text("")},
                     {kUser, kStable, NoValue()},
                     {kMachine, kBeta, Text("C:\\b\\120.0.1.1")}},
         .files = {Library("C:\\b\\120.0.1.1")},
         .library = Library("C:\\b\\120.0.1.1"),
         .version = "120.0.1.1 beta"},
        {.name = "trailing backslashes are ignored",
         .entries = {{kMachine, kStable, Text("C:\\rt\\120.0.1.1\\\\")}},
         .files = {Library("C:\\rt\\120.0.1.1")},
         .library = Library("C:\\rt\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "a trailing slash is ignored",
         .entries = {{kMachine, kStable, Text("C:/rt/120.0.1.1/")}},
         .files = {Library("C:/rt/120.0.1.1")},
         .library = Library("C:/rt/120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "folder named with letters, then a valid per-user entry",
         .entries = {{kMachine, kStable, Text("C:\\rt\\current")},
                     {kUser, kStable, Text("C:\\u\\120.0.1.1")}},
         .files = {Library("C:\\rt\\current"), Library("C:\\u\\120.0.1.1")},
         .library = Library("C:\\u\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "folder named with five numbers, then a valid per-user entry",
         .entries = {{kMachine, kStable, Text("C:\\rt\\120.0.1.1.5")},
                     {kUser, kStable, Text("C:\\u\\120.0.1.1")}},
         .files = {Library("C:\\rt\\120.0.1.1.5"), Library("C:\\u\\120.0.1.1")},
         .library = Library("C:\\u\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "below the floor counts as not installed",
         .entries = {{kMachine, kStable, Text("C:\\rt\\86.0.615.99")}},
         .files = {Library("C:\\rt\\86.0.615.99")}},
        {.name = "exactly the floor is found",
         .entries = {{kMachine, kStable, Text("C:\\rt\\86.0.616.0")}},
         .files = {Library("C:\\rt\\86.0.616.0")},
         .library = Library("C:\\rt\\86.0.616.0"),
         .version = "86.0.616.0"},
        {.name = "a folder without the x64 library is skipped",
         .entries = {{kMachine, kStable, Text("C:\\rt\\120.0.1.1")},
                     {kMachine, kDev, Text("C:\\d\\121.0.1.1")}},
         .files = {"C:\\rt\\120.0.1.1\\EBWebView\\x86\\EmbeddedBrowserWebView.dll",
                   Library("C:\\d\\121.0.1.1")},
         .library = Library("C:\\d\\121.0.1.1"),
         .version = "121.0.1.1 dev"},
        {.name = "a relative folder hangs off the executable's folder",
         .entries = {{kMachine, kStable, Text("rt\\120.0.1.1")}},
         .files = {Library(kExeFolder + "\\rt\\120.0.1.1")},
         .library = Library(kExeFolder + "\\rt\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "an executable folder at a drive root gets no second separator",
         .entries = {{kMachine, kStable, Text("rt\\120.0.1.1")}},
         .files = {Library("D:\\rt\\120.0.1.1")},
         .executable_folder = "D:\\",
         .library = Library("D:\\rt\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "a network path is absolute",
         .entries = {{kMachine, kStable, Text("\\\\server\\share\\120.0.1.1")}},
         .files = {Library("\\\\server\\share\\120.0.1.1")},
         .library = Library("\\\\server\\share\\120.0.1.1"),
         .version = "120.0.1.1"},
        {.name = "a failed registry read ends the search",
         .entries = {{kMachine, kStable, NoValue()},
                     {kUser, kStable, ReadFailure("Access is denied.")},
                     {kMachine, kBeta, Text("C:\\b\\120.0.1.1")}},
         .files = {Library("C:\\b\\120.0.1.1")},
         .error = "Access is denied."},
        {.name = "a failed file check ends the search",
         .entries = {{kMachine, kStable, Text("E:\\rt\\120.0.1.1")},
                     {kMachine, kBeta, Text("C:\\b\\120.0.1.1")}},
         .files = {Library("C:\\b\\120.0.1.1")},
         .failing_files = {{Library("E:\\rt\\120.0.1.1"), "The device is not ready."}},
         .error = "The device is not ready."},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system for each case keeps recorded reads and files from leaking into the next
        // one.
        FakeSystem system{c.entries, c.files, c.failing_files, c.executable_folder, {}};
        const Result<std::optional<InstalledRuntime>> found = FindInstalledRuntime(system.View());
        // Error cases end here, because a failed result has no value for the checks below to look
        // into.
        if (!c.error.empty()) {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(found.has_value()) << found.error().message;
        // Stops the test on a mismatch, because the lines below read the inner optional, which
        // must not be empty.
        ASSERT_EQ(found->has_value(), !c.library.empty());
        if (c.library.empty()) continue;
        EXPECT_EQ((*found)->library_path, c.library);
        EXPECT_EQ(RuntimeVersionText((*found)->version), c.version);
    }
}

}  // namespace
}  // namespace zelnory
