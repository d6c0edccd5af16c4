/*
 * Checks the start-up test for the WebView2 runtime and the flow that installs it.
 * CheckWebViewRuntime works only through ports: it finds the runtime, asks the user, then fetches,
 * verifies, runs and deletes the installer, and reports through an error box and a debug line.
 * Recorder supplies these ports, answers from a Script and writes each call into one list, so a
 * test compares the whole order of events as well as the result. One further test follows the lock
 * on the verified file from the check to the run.
 */
#include "host/core/windows/runtime_prerequisite.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelnory {
namespace {

const std::string kMissing =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer "
    "will download silently so please wait.";
const std::string kOutdated =
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer "
    "will download silently so please wait.";
const std::string kInstallFailed = "The runtime failed to install correctly. Please try again.";
const std::string kSetup = "C:\\Temp\\MicrosoftEdgeWebview2Setup.exe";

// This and the two helpers below build the very strings that Recorder writes, title included, so a
// change to the format there must be made here too.
std::string Ask(const std::string& text) {
    return "ask:" + text + "|Missing Requirements";
}
std::string ErrorBox(const std::string& text) {
    return "error-box:" + text + "|Error";
}
std::string Debug(const std::string& version) {
    return "debug:WebView2 Runtime Version '" + version +
           "' installed. Minimum version required: 94.0.992.31.";
}

// The path is fixed because these tests look only at the version.
Result<std::optional<InstalledRuntime>> Installed(RuntimeVersion version) {
    return InstalledRuntime{"C:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll",
                            std::move(version)};
}

// What each port answers; every call is recorded in order.
struct Script {
    // The defaults describe a machine without a runtime where the user agrees and each step
    // succeeds, so a case names only what differs. A null optional here is a lookup that worked
    // and found nothing, not a failed one.
    Result<std::optional<InstalledRuntime>> found = std::nullopt;
    bool answer_ok = true;
    Result<std::string> fetched = kSetup;
    Result<void> verified = {};
    // An error means that the installer could not be started; false means that it ran and reported
    // failure. The flow treats the two differently.
    Result<bool> ran = true;
    Result<void> deleted = {};
};

struct Recorder {
    Script script;
    std::vector<std::string> calls;
    // what the verification hands to the run; empty unless a test gives one
    std::shared_ptr<const void> lock = nullptr;

    // The functions are given by position, so their order has to match the fields of the ports.
    // They capture this object, which must outlive the check.
    RuntimePrerequisitePorts Ports() {
        return {
            [this] {
                calls.emplace_back("find");
                return script.found;
            },
            [this](std::string_view text, std::string_view title) {
                calls.push_back("ask:" + std::string(text) + "|" + std::string(title));
                return script.answer_ok;
            },
            [this]() -> Result<DownloadedInstaller> {
                calls.emplace_back("fetch");
                if (!script.fetched) return std::unexpected(script.fetched.error());
                return DownloadedInstaller{*script.fetched, "MZ installer bytes"};
            },
            [this](const DownloadedInstaller& downloaded) -> Result<VerifiedInstaller> {
                calls.push_back("verify:" + downloaded.path);
                if (!script.verified) return std::unexpected(script.verified.error());
                // The record gets its own share of the lock, so the lock lasts at least as long as
                // the record does.
                return VerifiedInstaller{downloaded.path, lock};
            },
            // the port takes the record, and with it the file's lock
            [this](VerifiedInstaller installer) {  // NOLINT(performance-unnecessary-value-param)
                // The installer is taken by value, so its share of the lock goes when the call is
                // over and before the file is deleted.
                calls.push_back("run:" + installer.path);
                return script.ran;
            },
            [this](std::string_view path) {
                calls.push_back("delete:" + std::string(path));
                return script.deleted;
            },
            [this](std::string_view text, std::string_view title) {
                calls.push_back("error-box:" + std::string(text) + "|" + std::string(title));
            },
            [this](std::string_view line) { calls.push_back("debug:" + std::string(line)); },
        };
    }
};

struct FlowCase {
    std::string name;
    Script script;
    std::vector<std::string> calls;
    Result<std::string> result;
};

TEST(CheckWebViewRuntime, FollowsTheInstallFlow) {
    const RuntimeVersion old_runtime{93, 0, 961, 52, ""};
    // The same helper fills results of several types, both in the scripts and in the expected
    // values.
    const auto fails = [](std::string text) { return Fail(std::move(text)); };
    // The debug line appears only when a runtime was found, and comes last, even after an error
    // box. A successful install does not trigger a second lookup: the result is the old version,
    // or empty text when there was none. An installer that reports failure shows a box but still
    // counts as success, so start-up goes on. The file is deleted after a run or a bad signature,
    // but stays when the installer cannot start. A failing delete becomes the error, and replaces
    // the install message, unless a signature error came first.
    const FlowCase cases[] = {
        {"recent runtime installed",
         {.found = Installed({120, 0, 2210, 91, ""})},
         {"find", Debug("120.0.2210.91")},
         "120.0.2210.91"},
        {"lookup failure ends the check without a box",
         {.found = fails("Access is denied.")},
         {"find"},
         fails("Access is denied.")},
        {"missing and declined: nothing is fetched",
         {.answer_ok = false},
         {"find", Ask(kMissing)},
         fails("WebView2 runtime not installed")},
        {"too old and declined",
         {.found = Installed(old_runtime), .answer_ok = false},
         {"find", Ask(kOutdated), Debug("93.0.961.52")},
         fails("WebView2 runtime not installed")},
        {"missing, installer succeeds",
         {},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "run:" + kSetup, "delete:" + kSetup},
         ""},
        {"too old, installer succeeds: the old version is reported",
         {.found = Installed(old_runtime)},
         {"find", Ask(kOutdated), "fetch", "verify:" + kSetup, "run:" + kSetup, "delete:" + kSetup,
          Debug("93.0.961.52")},
         "93.0.961.52"},
        {"installer reports failure: one box, start-up goes on",
         {.ran = false},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "run:" + kSetup, "delete:" + kSetup,
          ErrorBox(kInstallFailed)},
         ""},
        {"download fails",
         {.fetched = fails("The server name or address could not be resolved")},
         {"find", Ask(kMissing), "fetch",
          ErrorBox("The server name or address could not be resolved")},
         fails("The server name or address could not be resolved")},
        {"download fails for an old runtime: still logged",
         {.found = Installed(old_runtime), .fetched = fails("no network")},
         {"find", Ask(kOutdated), "fetch", ErrorBox("no network"), Debug("93.0.961.52")},
         fails("no network")},
        {"bad signature: the file is deleted, never run",
         {.verified = fails("not signed by Microsoft")},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "delete:" + kSetup,
          ErrorBox("not signed by Microsoft")},
         fails("not signed by Microsoft")},
        {"bad signature and the delete fails: the signature error stays",
         {.verified = fails("not signed by Microsoft"), .deleted = fails("Access is denied.")},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "delete:" + kSetup,
          ErrorBox("not signed by Microsoft")},
         fails("not signed by Microsoft")},
        {"installer cannot start: the file stays",
         {.ran = fails("This app can't run on your PC.")},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "run:" + kSetup,
          ErrorBox("This app can't run on your PC.")},
         fails("This app can't run on your PC.")},
        {"delete fails after a successful install",
         {.deleted = fails("Access is denied.")},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "run:" + kSetup, "delete:" + kSetup,
          ErrorBox("Access is denied.")},
         fails("Access is denied.")},
        {"delete fails after a failed install: only the delete error is shown",
         {.ran = false, .deleted = fails("Access is denied.")},
         {"find", Ask(kMissing), "fetch", "verify:" + kSetup, "run:" + kSetup, "delete:" + kSetup,
          ErrorBox("Access is denied.")},
         fails("Access is denied.")},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder{c.script, {}};
        const Result<std::string> result = CheckWebViewRuntime(recorder.Ports());
        EXPECT_EQ(recorder.calls, c.calls);
        // Both sides must agree before either is read, because the branches below take the value
        // or the error from both.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_EQ(*result, *c.result);
        } else {
            EXPECT_EQ(result.error().message, c.result.error().message);
        }
    }
}

// The run must start the very file that was verified: the lock taken by the check is
// held until the run has the file, and gone before the file is deleted.
TEST(CheckWebViewRuntime, TheVerifiedFileStaysLockedUntilTheRunHasIt) {
    Recorder recorder{{}, {}};
    std::weak_ptr<const void> watched;
    {
        // The deleter writes into the same list as the ports, which places the moment of unlocking
        // among the recorded calls.
        auto lock = std::shared_ptr<const int>(new int(0), [&recorder](const int* held) {
            recorder.calls.emplace_back("unlock");
            delete held;
        });
        // Taken before the move, which leaves the local pointer empty. A weak pointer can tell
        // whether the lock is still held without holding it.
        watched = lock;
        recorder.lock = std::move(lock);
    }
    RuntimePrerequisitePorts ports = recorder.Ports();
    std::string verified_contents;
    // The wrapper copies the original function into its capture before the port is replaced;
    // calling the port by name inside would make it call itself.
    ports.verify_signature =
        [&, verify = ports.verify_signature](const DownloadedInstaller& downloaded) {
            verified_contents = downloaded.contents;
            // This must come before the reset, because the inner function copies the recorder's
            // lock into the record and would otherwise copy an empty one.
            auto verified = verify(downloaded);
            recorder.lock.reset();  // from here the verification's record is the only holder
            return verified;
        };
    ports.run_bootstrapper = [&, run = ports.run_bootstrapper](VerifiedInstaller installer) {
        EXPECT_FALSE(watched.expired()) << "the file was unlocked before the run";
        // Moving hands over the last share, so the lock is released once this call is done. That
        // is why "unlock" is expected after "run:" and before "delete:".
        return run(std::move(installer));
    };

    ASSERT_TRUE(CheckWebViewRuntime(ports).has_value());
    EXPECT_EQ(verified_contents, "MZ installer bytes");
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"find", Ask(kMissing), "fetch", "verify:" + kSetup,
                                        "run:" + kSetup, "unlock", "delete:" + kSetup}));
}

TEST(CheckWebViewRuntime, MinimumIsInclusiveAndTheLabelIsNotCompared) {
    struct Case {
        RuntimeVersion version;
        bool prompts;
    };
    // The first two rows lie on either side of the minimum and differ only in the last number, 31
    // against 30. The beta rows show that a label neither rescues a version that is too old nor
    // spoils a recent one.
    const Case cases[] = {
        {{94, 0, 992, 31, ""}, false},
        {{94, 0, 992, 30, ""}, true},
        {{94, 0, 992, 30, "beta"}, true},
        {{120, 0, 1, 1, "beta"}, false},
    };
    for (const Case& c : cases) {
        const std::string text = RuntimeVersionText(c.version);
        SCOPED_TRACE(text);
        // Declining ends the flow right after the question, so a prompt shows up both as an "ask:"
        // entry and as a failed result, and nothing is fetched.
        Recorder recorder{{.found = Installed(c.version), .answer_ok = false}, {}};
        const Result<std::string> result = CheckWebViewRuntime(recorder.Ports());
        std::vector<std::string> expected = {"find"};
        if (c.prompts) expected.push_back(Ask(kOutdated));
        expected.push_back(Debug(text));
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_EQ(result.has_value(), !c.prompts);
    }
}

}  // namespace
}  // namespace zelnory
