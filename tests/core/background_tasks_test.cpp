#include "host/core/run/background_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace zelnory {
namespace {

// A UI thread of our own: the test's thread, woken by the queue like a host's main loop.
// Like a host's queue it lives as long as the process: a thread that is not waited for may
// still be returning from a wake when the test is over.
struct UiLoop {
    UiQueue queue;
    std::mutex lock;
    std::condition_variable woken;
    bool wake_pending = false;

    UiLoop() {
        queue.wake = [this] {
            std::lock_guard guard(lock);
            wake_pending = true;
            woken.notify_one();
        };
    }

    // Runs what is queued until `done` holds. A queue that stops waking for a minute has lost
    // work: that fails the test instead of hanging it.
    template <typename Done>
    void RunUntil(Done done) {
        while (!done()) {
            std::unique_lock guard(lock);
            if (!woken.wait_for(guard, std::chrono::minutes(1), [this] { return wake_pending; })) {
                FAIL() << "the UI thread was not woken for a minute";
            }
            wake_pending = false;
            guard.unlock();
            RunPendingOperations(queue);
        }
    }
};

UiLoop& NewUiLoop() {
    static std::mutex lock;
    static std::deque<UiLoop> loops;
    std::lock_guard guard(lock);
    return loops.emplace_back();
}

constexpr int kFiles = 16;

struct Tree {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::vector<AssetEntry> entries;
    AssetTree tree;

    Tree() {
        names.emplace_back("index.html");
        contents.emplace_back("<head></head>");
        for (int i = 0; i < kFiles; ++i) {
            names.push_back("f" + std::to_string(i) + ".txt");
            contents.push_back("contents of file " + std::to_string(i));
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            entries.push_back({.path = names[i], .is_folder = false, .data = contents[i]});
        tree.entries = entries;
    }
};

// Thousands of requests from several threads at once, as a web view sends them: each is
// answered on its own thread and delivered once, on the UI thread, with its own answer.
TEST(AnswerOnOwnThread, ThousandsOfConcurrentRequestsAreEachDeliveredOnce) {
    const Tree files;
    const auto handler = BuildPageOriginHandler(files.tree);
    ASSERT_TRUE(handler);
    UiLoop& ui = NewUiLoop();
    constexpr int kSenders = 8;
#ifdef _WIN32
    // Wine makes each thread through its server, thousands of them take minutes: the Windows
    // build asks less, the native and sanitizer builds ask it all.
    constexpr int kPerSender = 50;
#else
    constexpr int kPerSender = 500;
#endif
    constexpr int kRequests = kSenders * kPerSender;

    std::vector<int> delivered(kRequests, 0);  // touched on the UI thread only
    int delivered_total = 0;
    std::vector<std::string> wrong;
    const auto ui_thread = std::this_thread::get_id();

    std::vector<std::thread> senders;
    senders.reserve(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                const int id = s * kPerSender + i;
                PageOriginRequest request{.method = "GET",
                                          .url = "http://zelnory.localhost/f" +
                                                 std::to_string(id % kFiles) +
                                                 ".txt?id=" + std::to_string(id),
                                          .headers = {}};
                AnswerOnOwnThread(*handler, ui.queue, std::move(request),
                                  {.log_error = nullptr,
                                   .deliver = [&, id](const PageOriginRequest& asked,
                                                      Result<PageOriginAnswer>& answer) {
                                       const auto expected =
                                           "contents of file " + std::to_string(id % kFiles);
                                       if (std::this_thread::get_id() != ui_thread || !answer ||
                                           answer->status != 200 || answer->body != expected) {
                                           wrong.push_back(asked.url);
                                       }
                                       ++delivered[id];
                                       ++delivered_total;
                                   }});
            }
        });
    }
    ui.RunUntil([&] { return delivered_total == kRequests; });
    for (auto& sender : senders)
        sender.join();

    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first for " << wrong.front();
    for (int id = 0; id < kRequests; ++id)
        ASSERT_EQ(delivered[id], 1) << "request " << id;
    // nothing more arrives later
    RunPendingOperations(ui.queue);
    EXPECT_EQ(delivered_total, kRequests);
}

TEST(AnswerOnOwnThread, AnAddressTheHandlerCannotReadIsStillDelivered) {
    const Tree files;
    const auto handler = BuildPageOriginHandler(files.tree);
    ASSERT_TRUE(handler);
    UiLoop& ui = NewUiLoop();
    std::string outcome;
    AnswerOnOwnThread(*handler, ui.queue,
                      {.method = "GET", .url = "http://zelnory.localhost/%zz", .headers = {}},
                      {.log_error = nullptr,
                       .deliver = [&](const PageOriginRequest&, Result<PageOriginAnswer>& answer) {
                           outcome = answer ? "answered" : answer.error().message;
                       }});
    ui.RunUntil([&] { return !outcome.empty(); });
    EXPECT_EQ(outcome, "invalid percent escape \"%zz\"");
}

// A request whose thread cannot be started (the system is out of threads) is still answered
// once, on the UI thread, with a logged 500; the program goes on and the next request gets
// its file. The starter takes the body before it fails, as std::thread does.
TEST(AnswerOnOwnThread, ARequestWithoutAThreadIsAnsweredWithAServerError) {
    const Tree files;
    const auto handler = BuildPageOriginHandler(files.tree);
    ASSERT_TRUE(handler);
    UiLoop& ui = NewUiLoop();
    const auto ui_thread = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::string> logged;
    struct Delivery {
        std::string url;
        bool on_ui_thread;
        Result<PageOriginAnswer> answer;
    };
    std::vector<Delivery> delivered;  // touched on the UI thread only
    const auto steps = [&] {
        return AnswerCallbacks{
            .log_error =
                [&](std::string_view line) {
                    std::lock_guard guard(lock);
                    logged.emplace_back(line);
                },
            .deliver =
                [&](const PageOriginRequest& asked, Result<PageOriginAnswer>& answer) {
                    delivered.push_back(
                        {asked.url, std::this_thread::get_id() == ui_thread, answer});
                }};
    };
    const auto get = [](const std::string& path) {
        return PageOriginRequest{
            .method = "GET", .url = "http://zelnory.localhost" + path, .headers = {}};
    };
    const ThreadStarter no_thread = [](std::function<void()> body) {
        body = nullptr;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };

    EXPECT_NO_THROW(AnswerOnOwnThread(*handler, ui.queue, get("/f1.txt"), steps(), no_thread));
    ui.RunUntil([&] { return !delivered.empty(); });
    AnswerOnOwnThread(*handler, ui.queue, get("/f2.txt"), steps());
    ui.RunUntil([&] { return delivered.size() >= 2; });
    RunPendingOperations(ui.queue);  // nothing more arrives

    ASSERT_EQ(delivered.size(), 2u);
    const auto& failed = delivered[0];
    EXPECT_EQ(failed.url, "http://zelnory.localhost/f1.txt");
    EXPECT_TRUE(failed.on_ui_thread);
    ASSERT_TRUE(failed.answer.has_value());
    EXPECT_EQ(failed.answer->status, 500);
    EXPECT_EQ(AnswerHeaderValue(*failed.answer, "Content-Type").value(),
              "text/plain; charset=utf-8");
    EXPECT_TRUE(failed.answer->body.starts_with("cannot start a thread for the request: "))
        << failed.answer->body;
    EXPECT_TRUE(failed.answer->body.ends_with("\n"));

    const auto& next = delivered[1];
    EXPECT_EQ(next.url, "http://zelnory.localhost/f2.txt");
    EXPECT_TRUE(next.on_ui_thread);
    ASSERT_TRUE(next.answer.has_value());
    EXPECT_EQ(next.answer->status, 200);
    EXPECT_EQ(next.answer->body, "contents of file 2");

    std::lock_guard guard(lock);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("page origin: 500 for \"/f1.txt\": cannot start a thread"))
        << logged[0];
}

TEST(StartStartupTask, RunsTheHookOnItsOwnThreadWithoutWaiting) {
    UiLoop& ui = NewUiLoop();
    // the hook cannot finish while the caller goes on; shared, since the hook outlives the test
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock held(*gate);
    std::thread::id hook_thread;
    bool reported = false;
    StartStartupTask(
        [&ui, gate, &hook_thread, &reported](const StartupContext& context) {
            { std::lock_guard wait_for_the_caller(*gate); }
            RunOnUiThread(ui.queue, [&hook_thread, &reported, id = std::this_thread::get_id(),
                                     production = context.production] {
                hook_thread = id;
                reported = production;
            });
        },
        StartupContext{
            .services = nullptr, .debug = false, .developer_tools = false, .production = true});
    held.unlock();  // reached only because the start did not wait for the hook
    ui.RunUntil([&] { return reported; });
    EXPECT_NE(hook_thread, std::this_thread::get_id());

    StartStartupTask(nullptr, {});  // no hook, nothing started
}

}  // namespace
}  // namespace zelnory
