// The page-origin handler hands every request for a file the answer it made once. Requests
// must still each see their own answer, unchanged by any other, on any thread, and for as
// long as they hold it: the Linux host gives WebKit the body without a copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/core/page_origin/page_origin.h"
#include "host/core/page_origin/page_scripts.h"

namespace zelnory {
namespace {

struct Files {
    std::string index = "<head></head><p>top</p>";
    std::string css = "body{margin:0}";
    std::vector<AssetEntry> entries{
        {"site", true, {}},
        {"site/index.html", false, index},
        {"site/a", true, {}},
        {"site/a/b.css", false, css},
    };
    AssetTree tree{entries};
};

PageOriginAnswer Get(const PageOriginHandler& handler, const std::string& path,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto answer = AnswerPageOriginRequest(
        handler, {"GET", std::string{kPageOrigin} + path, std::move(headers)}, nullptr);
    EXPECT_TRUE(answer.has_value()) << path;
    return answer.value_or(PageOriginAnswer{});
}

std::string Scripted(std::string_view document) {
    return "<head><script src=\"" + std::string{kBridgeScriptPath} + "\"></script><script src=\"" +
           std::string{kRuntimeScriptPath} + "\"></script>" + std::string{document.substr(6)};
}

TEST(SharedAnswers, EverySpellingOfAPathGetsTheSameBytes) {
    const Files files;
    const auto handler = BuildPageOriginHandler(files.tree).value();
    const auto first = Get(handler, "/a/b.css");
    for (const auto* path : {"/a/b.css", "/a/./b.css", "/%61/b.css", "//a//b.css", "/x/../a/b.css",
                             "/a/b.css?v=2#top"}) {
        SCOPED_TRACE(path);
        const auto again = Get(handler, path);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body.data(), first.body.data());
        EXPECT_EQ(again.headers.data(), first.headers.data());
    }
    const auto index = Get(handler, "/");
    EXPECT_EQ(index.body, Scripted(files.index));
    EXPECT_EQ(Get(handler, "/index.html").body.data(), index.body.data());
    EXPECT_EQ(Get(handler, "/./").body.data(), index.body.data());
    // the file as stored, and a range of it, are the tree's bytes, not the document's
    const auto stored = Get(handler, "/index.html", {{"Range", "bytes=0-5"}});
    EXPECT_EQ(stored.status, 200);  // the index is never cut
    const auto part = AnswerPageOriginRequest(
        handler, {"get", std::string{kPageOrigin} + "/index.html", {{"Range", "bytes=0-5"}}},
        nullptr);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "<head>");
}

// The answers stay as they were when the tree's bytes change, when the handler that made
// them is gone, and when other requests for the same file come and go.
TEST(SharedAnswers, OutliveTheTreeAndTheHandler) {
    std::vector<PageOriginAnswer> held;
    std::string index_copy;
    std::string css_copy;
    {
        Files files;
        index_copy = files.index;
        css_copy = files.css;
        auto handler = BuildPageOriginHandler(files.tree).value();
        files.index.assign(files.index.size(), '-');
        files.css.assign(files.css.size(), '-');
        held.push_back(Get(handler, "/a/b.css"));
        held.push_back(Get(handler, "/a/b.css", {{"Range", "bytes=5-"}}));
        held.push_back(Get(handler, "/"));
        held.push_back(Get(handler, "/missing/"));
        held.push_back(Get(handler, std::string{kRuntimeScriptPath}));
        held.push_back(Get(handler, "/a"));
        for (int i = 0; i < 3; ++i) {
            Get(handler, "/a/b.css");
            Get(handler, "/a/b.css", {{"Range", "bytes=0-3"}});
        }
    }
    EXPECT_EQ(held[0].body, css_copy);
    EXPECT_EQ(AnswerHeaderValue(held[0], "Content-Length"), std::to_string(css_copy.size()));
    EXPECT_EQ(held[1].status, 206);
    EXPECT_EQ(held[1].body, css_copy.substr(5));
    EXPECT_EQ(AnswerHeaderValue(held[1], "Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(held[2].body, Scripted(index_copy));
    EXPECT_EQ(held[3].body, FallbackPage());
    EXPECT_TRUE(held[4].body.starts_with("window.zelnoryBindings='{}';\n"));
    EXPECT_EQ(held[5].status, 500);
    EXPECT_EQ(AnswerHeaderValue(held[5], "X-Content-Type-Options"), "nosniff");
}

// Answers made and let go on many threads at once, some let go on another thread than the
// one that made them, as the hosts do. The sanitizer build checks the sharing itself.
TEST(SharedAnswers, ManyThreadsAtOnce) {
    const Files files;
    const auto handler = BuildPageOriginHandler(files.tree).value();
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    // each thread's held answers with the first byte they were asked from
    std::vector<std::vector<std::pair<std::size_t, PageOriginAnswer>>> kept(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const auto first = static_cast<std::size_t>(i % 10);
                const auto range =
                    Get(handler, "/a/b.css", {{"Range", "bytes=" + std::to_string(first) + "-"}});
                const auto whole = Get(handler, "/a/b.css");
                const auto index = Get(handler, "/");
                if (range.body != files.css.substr(first) || whole.body != files.css ||
                    index.body != Scripted(files.index)) {
                    ++wrong[t];
                }
                if (i % 7 == 0) kept[t].emplace_back(first, range);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(kept[t].size(), std::size_t{(kRounds + 6) / 7});
        for (const auto& [first, answer] : kept[t])
            EXPECT_EQ(answer.body, files.css.substr(first)) << "thread " << t;
    }
    kept.clear();  // let go here, on another thread than the one that made them
}

}  // namespace
}  // namespace zelnory
