// The page-origin handler's answers, each beside the floor no handler can beat: copying the
// same body bytes into a new buffer. Run with --benchmark_format=json for bench/run.mjs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/core/page_origin/page_origin.h"

namespace {

using zelnory::PageOriginRequest;

struct Case {
    const char* name;
    PageOriginRequest request;
};

const zelnory::PageOriginHandler& Handler() {
    static const zelnory::PageOriginHandler handler = [] {
        auto built = zelnory::BuildPageOriginHandler(zelnory::EmbeddedAssetTree());
        if (!built) {
            std::fprintf(stderr, "no handler: %s\n", built.error().message.c_str());
            std::exit(1);
        }
        return *built;
    }();
    return handler;
}

PageOriginRequest Get(const std::string& path,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    return {
        .method = "GET", .url = "http://zelnory.localhost" + path, .headers = std::move(headers)};
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"index", Get("/")},
        {"stylesheet", Get("/assets/index.029a0f7f.css")},
        {"script", Get("/assets/index.a6808af9.js")},
        {"font", Get("/assets/nunito-v16-latin-regular.06f3af3f.woff2")},
        {"font_range",
         Get("/assets/nunito-v16-latin-regular.06f3af3f.woff2", {{"Range", "bytes=1024-9215"}})},
        {"not_found", Get("/favicon.ico")},
        {"not_allowed", {.method = "POST", .url = "http://zelnory.localhost/", .headers = {}}},
    };
    return cases;
}

void NoLog(std::string_view) {}

// The whole of one request: the answer made, its body's bytes reached as a host reaches them
// (a view that the answer's owner keeps alive), the answer released.
void Answer(benchmark::State& state, const Case& which) {
    const std::function<void(std::string_view)> log = NoLog;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = zelnory::AnswerPageOriginRequest(Handler(), which.request, log);
        const std::string_view body = answer->body;
        benchmark::DoNotOptimize(body.data());
        bytes = body.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

// A new buffer holding the same body: one allocation and one copy.
void CopyFloor(benchmark::State& state, const Case& which) {
    const std::function<void(std::string_view)> log = NoLog;
    const std::string body{zelnory::AnswerPageOriginRequest(Handler(), which.request, log)->body};
    for (auto _ : state) {
        std::string copy(body);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

const bool registered = [] {
    for (const auto& which : Cases()) {
        benchmark::RegisterBenchmark((std::string("answer/") + which.name).c_str(), Answer, which);
        benchmark::RegisterBenchmark((std::string("copy/") + which.name).c_str(), CopyFloor, which);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
