// The run's order over host functions that only record what they were asked: the steps each
// host takes, what a failing step ends the run with, the quit request from closing the window
// and from an interrupt, and the start-up hook.
#include "host/core/run/run_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelnory {
namespace {

constexpr AssetEntry kEntries[] = {
    {.path = "index.html", .data = "<!DOCTYPE html><title>t</title>"}};
// Needs its index.html: a run with an empty tree ends before a window is made, as a test below
// shows.
const AssetTree kTree{kEntries};

// Host functions that write their names into `steps`; the one named `failing` fails with
// "<name> failed".
struct FakeHost {
    // Empty matches no step, so nothing fails.
    std::string failing;
    bool windows = true;  // the Windows host has the process and runtime steps
    // What create_web_view reports when it succeeds. False is not a failure: the run still goes
    // through its loop and ends cleanly, but the start-up hook must not run.
    bool web_view_started = true;
    std::function<void(FakeHost&)> during_loop;  // what the user does while the loop runs
    // Runs inside arm_interrupts, which is before the window exists, so a test can interrupt the
    // run that early.
    std::function<void(InterruptListener&)> on_arm;

    // Guards `steps`, because "wake" is also recorded from the threads that play the interrupt
    // listener.
    std::mutex lock;
    std::vector<std::string> steps;
    std::ostringstream out, err;
    // Empty until attach_window_handling hands it over, so only during_loop and what follows may
    // call it.
    std::function<void()> quit_request;
    // Borrowed from the run, like `queue` below; the tests use both only while the run is in
    // progress.
    InterruptListener* interrupts = nullptr;
    UiQueue* queue = nullptr;
    WindowRequest window;
    // A copy of the request. One test reads its logs and page handler after RunSequence has
    // returned, so what it refers to has to last that long.
    WebViewRequest webview;

    void Step(const std::string& name) {
        std::lock_guard guard(lock);
        steps.push_back(name);
    }
    Result<void> Fallible(const std::string& name) {
        // Recorded before the failure is decided, so a failing step is itself the last entry in
        // the expected steps.
        Step(name);
        if (name == failing) return Fail(name + " failed");
        return {};
    }

    // The functions capture this object, so it must outlive the ports and the run that uses them.
    HostPorts Ports() {
        HostPorts host;
        host.out = &out;
        host.err = &err;
        host.end_process = [this](int) { Step("end_process"); };
        // For the other host these two functions stay empty, and the run has to skip them rather
        // than call them.
        if (windows) {
            host.prepare_process = [this] { return Fallible("prepare_process"); };
            host.check_runtime = [this](ShellLog& log) {
                // The runtime check comes early in the run, yet the log must already have its
                // final threshold by then.
                EXPECT_EQ(log.threshold, LogLevel::Error);
                return Fallible("check_runtime");
            };
        }
        host.prepare_window_side = [this] { return Fallible("prepare_window_side"); };
        host.arm_interrupts = [this](InterruptListener& listener) {
            Step("arm_interrupts");
            // Stored before on_arm is called, so that the listener is already known to whatever
            // the test does there.
            interrupts = &listener;
            if (on_arm) on_arm(listener);
        };
        host.create_window = [this](const WindowRequest& request) {
            window = request;
            queue = request.ui_queue;
            return Fallible("create_window");
        };
        // Three outcomes: an error, a web view that started, and one that did not. The return type
        // is written out because the two return statements have different types.
        host.create_web_view = [this](const WebViewRequest& request) -> Result<bool> {
            webview = request;
            if (auto made = Fallible("create_web_view"); !made)
                return std::unexpected(made.error());
            return web_view_started;
        };
        host.attach_window_handling = [this](std::function<void()> quit) {
            Step("attach_window_handling");
            quit_request = std::move(quit);
        };
        host.run_loop = [this] {
            Step("run_loop");
            // There is no real loop: it ends as soon as during_loop returns, whether or not a quit
            // was asked for. The tests see the quit as "post_quit" in the steps.
            if (during_loop) during_loop(*this);
        };
        host.post_quit = [this] { Step("post_quit"); };
        host.wake_ui_thread = [this](UiQueue&) { Step("wake"); };
        host.destroy_window = [this] { Step("destroy_window"); };
        return host;
    }
};

AppSettings Settings() {
    AppSettings settings;
    settings.title = "Zelnory";
    settings.width = 1600;
    settings.height = 768;
    settings.background = {.red = 27, .green = 38, .blue = 54, .alpha = 1};
    settings.assets = &kTree;
    return settings;
}

// Holds no "wake": the quit comes from the thread that runs the loop, so "post_quit" follows
// "run_loop" directly.
const std::vector<std::string> kWindowsSteps = {
    "prepare_process", "check_runtime",   "prepare_window_side",    "arm_interrupts",
    "create_window",   "create_web_view", "attach_window_handling", "run_loop",
    "post_quit",       "destroy_window"};

TEST(RunSequence, EachHostsStepsInOrderAndAFailingStepEndsTheRunAsItShould) {
    struct Case {
        const char* name;
        bool windows;
        std::string failing;
        std::vector<std::string> steps;
        RunEnd end;
    };
    // The expected ends differ by step. The Windows checks give status 0 with an "Error: " prefix,
    // the window side and the window give 2 with the bare message, and the web view gives 1 on the
    // output stream. After any of these failures "destroy_window" is not expected, not even once
    // the window was made.
    const std::vector<Case> cases = {
        {"windows, closed by the user", true, "", kWindowsSteps, {}},
        {"linux, closed by the user",
         false,
         "",
         {"prepare_window_side", "arm_interrupts", "create_window", "create_web_view",
          "attach_window_handling", "run_loop", "post_quit", "destroy_window"},
         {}},
        {"not DPI-aware",
         true,
         "prepare_process",
         {"prepare_process"},
         {.status = 0, .line = "Error: prepare_process failed", .stream = RunStream::Error}},
        {"no runtime",
         true,
         "check_runtime",
         {"prepare_process", "check_runtime"},
         {.status = 0, .line = "Error: check_runtime failed", .stream = RunStream::Error}},
        {"no display",
         false,
         "prepare_window_side",
         {"prepare_window_side"},
         {.status = 2, .line = "prepare_window_side failed", .stream = RunStream::Error}},
        {"no window",
         true,
         "create_window",
         {"prepare_process", "check_runtime", "prepare_window_side", "arm_interrupts",
          "create_window"},
         {.status = 2, .line = "create_window failed", .stream = RunStream::Error}},
        {"no web view",
         false,
         "create_web_view",
         {"prepare_window_side", "arm_interrupts", "create_window", "create_web_view"},
         {.status = 1, .line = "create_web_view failed", .stream = RunStream::Output}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fake;
        fake.windows = c.windows;
        fake.failing = c.failing;
        // Reached only in the two cases without a failure, since the others end before the loop.
        fake.during_loop = [](FakeHost& host) { host.quit_request(); };  // the close button
        int started = 0;
        auto settings = Settings();
        std::promise<void> ran;
        settings.on_startup = [&](const StartupContext&) {
            // Counted before the promise is set, so that the test, which waits for the promise,
            // reads the finished count.
            ++started;
            ran.set_value();
        };
        const RunEnd end = RunSequence(std::move(settings), fake.Ports());
        EXPECT_EQ(fake.steps, c.steps);
        EXPECT_EQ(end, c.end);
        // nothing is written by the run itself: the entry point writes the end's line
        EXPECT_EQ(fake.out.str(), "");
        EXPECT_EQ(fake.err.str(), "");
        if (c.failing.empty()) {
            // The hook may not have run yet when RunSequence returns, so the test waits for it,
            // but at most 10 seconds to keep a hook that never comes from hanging it.
            ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)),
                      std::future_status::ready);
        }
        EXPECT_EQ(started, c.failing.empty() ? 1 : 0);
    }
}

TEST(RunSequence, HandsTheHostTheSettingsAndTheServices) {
    FakeHost fake;
    fake.during_loop = [](FakeHost& host) { host.quit_request(); };
    auto settings = Settings();
    settings.width = 0;  // completed by the shell's default
    ASSERT_EQ(RunSequence(std::move(settings), fake.Ports()), RunEnd{});
    EXPECT_EQ(fake.window.title, "Zelnory");
    // The width of 0 becomes 1024, while the height given in the settings passes through
    // unchanged.
    EXPECT_EQ(fake.window.width, 1024);
    EXPECT_EQ(fake.window.height, 768);
    EXPECT_EQ(fake.window.background.blue, 54);
    EXPECT_EQ(fake.window.background.alpha, 1);
    ASSERT_NE(fake.window.ui_queue, nullptr);
    // Both requests must carry the same queue, or work queued through one would be missed by
    // whoever runs the other.
    EXPECT_EQ(fake.webview.ui_queue, fake.window.ui_queue);
    ASSERT_NE(fake.webview.page_origin, nullptr);
    ASSERT_NE(fake.webview.shell_log, nullptr);
    EXPECT_EQ(fake.webview.shell_log->out, &fake.err);
    EXPECT_EQ(fake.webview.shell_log->threshold, LogLevel::Error);
    ASSERT_NE(fake.webview.standard_log, nullptr);
    EXPECT_EQ(fake.webview.standard_log->out, &fake.err);
    // both logs write to the one stream through one lock, so that their lines never tear
    ASSERT_NE(fake.webview.shell_log->lock, nullptr);
    EXPECT_EQ(fake.webview.shell_log->lock, fake.webview.standard_log->lock);
    EXPECT_EQ(fake.webview.background.red, 27);
    // the handler serves the tree's index with the empty description of callable operations
    const auto answer = AnswerPageOriginRequest(
        *fake.webview.page_origin,
        {.method = "GET", .url = "http://zelnory.localhost/", .headers = {}},
        [](std::string_view) {});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(fake.webview.page_origin->runtime_script.find("zelnoryBindings='{}'"),
              std::string::npos);

    // the shell log ends the process through the host
    LogFatal(*fake.webview.shell_log, "gone");
    EXPECT_EQ(fake.err.str(), "FAT | gone\n");
    EXPECT_EQ(fake.steps.back(), "end_process");
}

TEST(RunSequence, AHandlerThatCannotBeBuiltEndsTheRunWithAStandardLogLine) {
    FakeHost fake;
    auto settings = Settings();
    const AssetTree empty{};
    settings.assets = &empty;
    const RunEnd end = RunSequence(std::move(settings), fake.Ports());
    // The handler is built after the window side is prepared and before interrupts are armed, so
    // its failure leaves no later step to expect.
    EXPECT_EQ(fake.steps, (std::vector<std::string>{"prepare_process", "check_runtime",
                                                    "prepare_window_side"}));
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.stream, RunStream::Error);
    // "2026/01/05 07:08:09 <the error>"
    EXPECT_TRUE(end.line.size() > 20 && end.line[4] == '/' && end.line[19] == ' ') << end.line;
    // The time in front changes with each run, so only its shape is checked: a slash at index 4
    // and the space at index 19, after 10 + 1 + 8 characters. The error itself must name the file
    // that is absent.
    EXPECT_NE(end.line.find("index.html"), std::string::npos) << end.line;
}

TEST(RunSequence, AnInterruptFromAnotherThreadQuitsThroughTheUiQueue) {
    FakeHost fake;
    fake.during_loop = [](FakeHost& host) {
        // Joined at once, so the listener's work is over before the steps are read here without
        // the lock.
        std::thread([&host] { HandleInterrupt(*host.interrupts); }).join();
        // the listener's thread only queued the quit and woke the UI thread
        EXPECT_EQ(host.steps.back(), "wake");
        // Plays the UI thread after its wake-up. The queued quit runs here, which is why
        // "post_quit" comes after "wake".
        RunPendingOperations(*host.queue);
    };
    ASSERT_EQ(RunSequence(Settings(), fake.Ports()), RunEnd{});
    EXPECT_EQ(fake.steps,
              (std::vector<std::string>{"prepare_process", "check_runtime", "prepare_window_side",
                                        "arm_interrupts", "create_window", "create_web_view",
                                        "attach_window_handling", "run_loop", "wake", "post_quit",
                                        "destroy_window"}));
    EXPECT_EQ(fake.err.str(), "\nCtrl+C detected. Shutting down...\n");
}

TEST(RunSequence, AQuitRequestedBeforeTheWindowExistsIsWokenForOnceItDoes) {
    FakeHost fake;
    // The quit is queued while there is no window to wake. The first "wake" in the expected steps
    // is this one; the second, right after "create_window", is the run repeating it so that the
    // queued quit is noticed.
    fake.on_arm = [](InterruptListener& listener) {
        std::thread([&listener] { HandleInterrupt(listener); }).join();
    };
    fake.web_view_started = false;  // the quit came while the web view was made
    fake.during_loop = [](FakeHost& host) { RunPendingOperations(*host.queue); };
    int started = 0;
    auto settings = Settings();
    settings.on_startup = [&](const StartupContext&) { ++started; };
    ASSERT_EQ(RunSequence(std::move(settings), fake.Ports()), RunEnd{});
    EXPECT_EQ(fake.steps,
              (std::vector<std::string>{"prepare_process", "check_runtime", "prepare_window_side",
                                        "arm_interrupts", "wake", "create_window", "wake",
                                        "create_web_view", "attach_window_handling", "run_loop",
                                        "post_quit", "destroy_window"}));
    // A hook that doesn't run gives no signal to wait for, so the test allows 50 ms for a late one
    // to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started, 0) << "the start-up hook ran without a web view";
}

TEST(RunSequence, TheStartupContextCarriesTheRunsFlagsAndKeepsTheServices) {
    FakeHost fake;
    fake.during_loop = [](FakeHost& host) { host.quit_request(); };
    auto settings = Settings();
    std::promise<StartupContext> given;
    // Copies the context out of the hook, so that the test can go on holding its services after
    // the run.
    settings.on_startup = [&](const StartupContext& context) { given.set_value(context); };
    auto kept = std::make_shared<int>(7);
    // Kept in a variable and passed as a copy, so the test itself still holds a share of the
    // host's state, which it has to give up before counting.
    auto ports = fake.Ports();
    ports.host_state = kept;
    ASSERT_EQ(RunSequence(std::move(settings), ports), RunEnd{});
    auto future = given.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const StartupContext context = future.get();
    EXPECT_FALSE(context.debug);
    EXPECT_FALSE(context.developer_tools);
    EXPECT_TRUE(context.production);
    EXPECT_NE(context.services, nullptr);
    // the host's state lives with the services, past the run
    ports = {};
    // One share is `kept` itself, the other is held through the services that `context` keeps
    // alive. A count of 1 would mean the state died with the run, and 3 that something else still
    // holds it.
    EXPECT_EQ(kept.use_count(), 2);
}

TEST(WriteRunEnd, WritesTheLineOnItsStreamOrNothing) {
    struct Case {
        RunEnd end;
        std::string out, err;
    };
    // The second case leaves out the stream and expects its line among the errors, so that is the
    // default. Lines are given without a line end, which WriteRunEnd adds, and an empty line
    // writes nothing, not even that.
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{.status = 0, .line = "Error: WebView2 runtime not installed"},
         "",
         "Error: WebView2 runtime not installed\n"},
        {{.status = 1, .line = "[WebKit Error] gone", .stream = RunStream::Output},
         "[WebKit Error] gone\n",
         ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        WriteRunEnd(c.end, out, err);
        // Both streams are compared, so a line that also landed on the wrong one fails.
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

}  // namespace
}  // namespace zelnory
