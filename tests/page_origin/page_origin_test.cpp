#include "host/core/page_origin/page_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/page_origin/byte_ranges.h"
#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/user_agent.h"
#include "tests/page_origin/html_tree.h"
#include "zelnory/product.h"

namespace zelnory {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class PageOriginTest : public ::testing::Test {
protected:
    PageOriginAnswer Answer(std::string method, const std::string& path, Headers headers = {}) {
        auto answer = AnswerPageOriginRequest(
            handler_, {std::move(method), std::string{kPageOrigin} + path, std::move(headers)},
            [this](std::string_view line) { logged_.emplace_back(line); });
        EXPECT_TRUE(answer.has_value()) << answer.error().message;
        return answer.value_or(PageOriginAnswer{});
    }

    std::string Header(const PageOriginAnswer& answer, const std::string& name) {
        const auto value = AnswerHeaderValue(answer, name);
        return value ? std::string{*value} : "<none>";
    }

    std::string_view File(std::string_view path) {
        return FindAssetEntry(EmbeddedAssetTree(), path)->data;
    }

    PageOriginHandler handler_ = BuildPageOriginHandler(EmbeddedAssetTree()).value();
    std::vector<std::string> logged_;
};

constexpr std::string_view kCss = "frontend/dist/assets/index.029a0f7f.css";
constexpr std::string_view kFont = "frontend/dist/assets/nunito-v16-latin-regular.06f3af3f.woff2";

TEST_F(PageOriginTest, AnswersTheLauncherRequests) {
    enum class Body { kIndex, kFallback, kCss, kFont, kScript, kEmpty, kDirText, kFileText };
    struct Case {
        std::string method;
        std::string path;
        Headers headers;
        int status;
        std::string content_type;
        Body body;
    };
    const std::string html = "text/html; charset=utf-8";
    const std::string plain = "text/plain; charset=utf-8";
    const Case cases[] = {
        {"GET", "/", {}, 200, html, Body::kIndex},
        {"GET", "/index.html", {}, 200, html, Body::kIndex},
        {"GET", "/?server=x#top", {}, 200, html, Body::kIndex},
        {"GET",
         "/assets/index.029a0f7f.css",
         {{"If-None-Match", "\"x\""}},
         200,
         "text/css; charset=utf-8",
         Body::kCss},
        {"GET",
         "/assets/index.029a0f7f.css",
         {{"if-modified-since", "Tue, 15 Dec 2099 00:00:00 GMT"}},
         200,
         "text/css; charset=utf-8",
         Body::kCss},
        {"GET", "/assets//index.029a0f7f.css", {}, 200, "text/css; charset=utf-8", Body::kCss},
        {"GET",
         "/assets/./../assets/index.029a0f7f.css",
         {},
         200,
         "text/css; charset=utf-8",
         Body::kCss},
        {"GET", "/%61ssets/index.029a0f7f.css", {}, 200, "text/css; charset=utf-8", Body::kCss},
        {"GET",
         "/assets/index.a6808af9.js",
         {},
         200,
         "text/javascript; charset=utf-8",
         Body::kScript},
        {"GET",
         "/assets/nunito-v16-latin-regular.06f3af3f.woff2",
         {},
         200,
         "font/woff2",
         Body::kFont},
        {"GET", "/assets", {}, 500, plain, Body::kDirText},
        {"GET", "/assets/", {}, 200, html, Body::kFallback},
        {"GET", "/assets/index.html", {}, 200, html, Body::kFallback},
        {"GET", "/index.html/", {}, 500, plain, Body::kFileText},
        {"GET", "/favicon.ico", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/Index.html", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/frontend/dist/index.html", {}, 200, html, Body::kFallback},
        // traversal never leaves the tree root
        {"GET", "/../../frontend/dist/assets/index.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/%2e%2e/%2e%2e/dist/index.html", {}, 200, html, Body::kFallback},
        {"GET", "/assets%2f..%2findex.html", {}, 200, html, Body::kIndex},
        {"GET", "/assets\\..\\index.html", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/index.html%00", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/..%2f..%2fetc/passwd", {}, 404, "<none>", Body::kEmpty},
        {"GET",
         "/%2e%2e%2f%2e%2e%2fassets%2findex.029a0f7f.css",
         {},
         200,
         "text/css; charset=utf-8",
         Body::kCss},
        // a decoded backslash is a character of the name, not a separator
        {"GET", "/assets%5c..%5cindex.html", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/assets%5cindex.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        // the path is decoded once: these would be found if it were decoded twice
        {"GET", "/%2561ssets/index.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/assets/%252e%252e/assets/index.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        // overlong UTF-8 forms of "." and "/" are bytes of a name, never dots or separators
        {"GET", "/assets/%c0%ae%c0%ae/assets/index.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        {"GET", "/assets%c0%afindex.029a0f7f.css", {}, 404, "<none>", Body::kEmpty},
        {"GET",
         "/assets/%e0%80%ae%e0%80%ae/assets/index.029a0f7f.css",
         {},
         404,
         "<none>",
         Body::kEmpty},
        {"GET", "/%c0%ae%c0%ae/", {}, 200, html, Body::kFallback},
        {"HEAD", "/", {}, 405, "<none>", Body::kEmpty},
        {"POST", "/", {}, 405, "<none>", Body::kEmpty},
        {"PUT", "/assets/index.029a0f7f.css", {}, 405, "<none>", Body::kEmpty},
        {"DELETE", "/favicon.ico", {}, 405, "<none>", Body::kEmpty},
        {"GET", "/", {{"Upgrade", "websocket"}}, 501, "<none>", Body::kEmpty},
        {"POST", "/assets/x", {{"upgrade", "WebSocket"}}, 501, "<none>", Body::kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const auto answer = Answer(c.method, c.path, c.headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(Header(answer, "Content-Type"), c.content_type);
        switch (c.body) {
            case Body::kIndex:
                EXPECT_TRUE(
                    answer.body.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n  <head><script "
                                            "src=\"/zelnory/bridge.js\"></script><script "
                                            "src=\"/zelnory/runtime.js\"></script>\n"));
                EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(answer.body.size()));
                EXPECT_EQ(Header(answer, "Accept-Ranges"), "bytes");
                break;
            case Body::kFallback:
                EXPECT_EQ(answer.body, FallbackPage());
                break;
            case Body::kCss:
                EXPECT_EQ(answer.body, File(kCss));
                break;
            case Body::kFont:
                EXPECT_EQ(answer.body, File(kFont));
                break;
            case Body::kScript:
                EXPECT_EQ(answer.body, File("frontend/dist/assets/index.a6808af9.js"));
                break;
            case Body::kEmpty:
                EXPECT_EQ(answer.body, "");
                break;
            case Body::kDirText:
                EXPECT_EQ(answer.body,
                          "a directory has been requested without a trailing slash, please add a "
                          "trailing slash to your request\n");
                break;
            case Body::kFileText:
                EXPECT_EQ(answer.body,
                          "a file has been requested with a trailing slash, please remove the "
                          "trailing slash from your request\n");
                break;
        }
    }
}

TEST_F(PageOriginTest, OnlyGetIsAnswered) {
    // whatever the path or its headers: no content, no headers, nothing logged
    const std::string methods[] = {"HEAD",  "POST", "PUT",  "DELETE", "OPTIONS", "TRACE", "CONNECT",
                                   "PATCH", "",     "G ET", " GET",   "GET ",    "GET /"};
    const std::string paths[] = {
        "/",
        "/index.html",
        std::string{kRuntimeScriptPath},
        std::string{kBridgeScriptPath},
        "/assets/index.029a0f7f.css",
        "/assets/",
        "/assets",
        "/index.html/",
        "/favicon.ico",
        "/zelnory/other.js",
        "/../../frontend/dist/assets/index.029a0f7f.css",
        "/%2e%2e/%2e%2e/dist/index.html",
    };
    const Headers header_sets[] = {{}, {{"Range", "bytes=0-3"}}, {{"Range", "bytes=0-3,5-9"}}};
    for (const auto& method : methods) {
        for (const auto& path : paths) {
            for (const auto& headers : header_sets) {
                SCOPED_TRACE(::testing::Message()
                             << '"' << method << "\" " << path
                             << (headers.empty() ? "" : " Range: " + headers.front().second));
                const auto answer = Answer(method, path, headers);
                EXPECT_EQ(answer.status, 405);
                EXPECT_TRUE(answer.headers.empty());
                EXPECT_EQ(answer.body, "");
            }
        }
    }
    EXPECT_TRUE(logged_.empty());
}

// The file server takes the method without regard to case (browsers send "GET" anyway), so a
// lower-case "get" reaches the tree's own bytes; it never reaches the page scripts, and the
// index it gets is the file as stored, without them.
TEST_F(PageOriginTest, LowerCaseGetIsTheFileServersAlone) {
    const auto index = File("frontend/dist/index.html");
    const auto css = File(kCss);
    // where the page scripts go in the served document: a range across it is the file's own
    const auto inside = index.find("<head>") + 6;
    ASSERT_GT(index.size(), inside + 40);
    const auto across = "bytes=" + std::to_string(inside - 4) + "-" + std::to_string(inside + 35);
    const struct {
        std::string path;
        Headers headers;
        int status;
        std::string_view body;
    } cases[] = {
        {std::string{kRuntimeScriptPath}, {}, 404, ""},
        {std::string{kBridgeScriptPath}, {}, 404, ""},
        {"/", {}, 200, index},
        {"/index.html", {}, 200, index},
        {"/index.html", {{"Range", "bytes=0-8"}}, 206, index.substr(0, 9)},
        {"/index.html", {{"Range", across}}, 206, index.substr(inside - 4, 40)},
        {"/assets/index.029a0f7f.css", {{"Range", "bytes=0-3"}}, 206, css.substr(0, 4)},
        {"/favicon.ico", {}, 404, ""},
        {"/../../frontend/dist/assets/index.029a0f7f.css", {}, 404, ""},
        {"/%2e%2e/%2e%2e/%2e%2e/assets/index.029a0f7f.css", {}, 200, css},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = Answer("get", c.path, c.headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.body.find("/zelnory/"), std::string::npos);
    }
}

TEST_F(PageOriginTest, OversizedRequestsGetOrdinaryAnswers) {
    constexpr std::size_t kMiB = 1 << 20;
    std::string folders;
    while (folders.size() < kMiB)
        folders += "a/";
    std::string ups;
    while (ups.size() < kMiB)
        ups += "../";
    Headers many_headers;
    for (int i = 0; i < 10000; ++i)
        many_headers.emplace_back("X-Filler-" + std::to_string(i), "v");
    // more than one Range header is malformed whatever each says
    const Headers many_ranges(10000, {"Range", "bytes=0-3"});

    enum class Body { kCss, kFallback, kEmpty };
    const struct {
        std::string_view name;
        std::string path;
        Headers headers;
        int status;
        Body body;
    } cases[] = {
        {"a missing folder a mebibyte deep", "/" + folders, {}, 200, Body::kFallback},
        {"a missing file a mebibyte deep", "/" + folders + "x.css", {}, 404, Body::kEmpty},
        {"a mebibyte of \"../\" stops at the root",
         "/" + ups + "assets/index.029a0f7f.css",
         {},
         200,
         Body::kCss},
        {"a header value of a mebibyte",
         "/assets/index.029a0f7f.css",
         {{"X-Filler", std::string(kMiB, 'x')}},
         200,
         Body::kCss},
        {"ten thousand headers", "/assets/index.029a0f7f.css", many_headers, 200, Body::kCss},
        {"ten thousand Range headers", "/assets/index.029a0f7f.css", many_ranges, 200, Body::kCss},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = Answer("GET", c.path, c.headers);
        EXPECT_EQ(answer.status, c.status);
        switch (c.body) {
            case Body::kCss:
                EXPECT_EQ(answer.body, File(kCss));
                break;
            case Body::kFallback:
                EXPECT_EQ(answer.body, FallbackPage());
                break;
            case Body::kEmpty:
                EXPECT_EQ(answer.body, "");
                break;
        }
    }
    EXPECT_TRUE(logged_.empty());
}

// kMaxByteRanges and the file's length bound a ranged answer: at most the file's bytes once,
// plus a boundary and two header lines for each part.
TEST_F(PageOriginTest, RangedAnswersStayWithinTheFilesSize) {
    const auto css = File(kCss);
    constexpr std::size_t kPartOverhead = 128;
    const auto bound = css.size() + (kMaxByteRanges + 1) * kPartOverhead;
    const auto repeated = [](std::string_view item, std::size_t count) {
        std::string header = "bytes=";
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) header += ',';
            header += item;
        }
        return header;
    };
    constexpr std::size_t kMiB = 1 << 20;

    enum class Body { kWhole, kFirstFour, kMultipart, kEmpty };
    const struct {
        std::string_view name;
        std::string range;
        int status;
        Body body;
    } cases[] = {
        {"ten thousand one-byte ranges", repeated("0-0", 10000), 200, Body::kWhole},
        {"one range past the limit", repeated("0-0", kMaxByteRanges + 1), 200, Body::kWhole},
        {"a mebibyte of one-byte ranges", repeated("0-0", kMiB / 4), 200, Body::kWhole},
        {"the limit of one-byte ranges", repeated("0-0", kMaxByteRanges), 206, Body::kMultipart},
        {"the limit of overlapping ranges", repeated("0-10", kMaxByteRanges), 206,
         Body::kMultipart},
        {"overlapping ranges beyond the file's size", "bytes=0-400,200-600", 200, Body::kWhole},
        {"the whole file twice", "bytes=0-,0-", 200, Body::kWhole},
        {"a suffix of the whole file and one byte more", "bytes=-756,-1", 200, Body::kWhole},
        {"a mebibyte of empty elements", "bytes=" + std::string(kMiB, ',') + "0-3", 206,
         Body::kFirstFour},
        {"a first position of a mebibyte of digits", "bytes=" + std::string(kMiB, '9') + "-", 416,
         Body::kEmpty},
        {"a last position of a mebibyte of digits", "bytes=0-" + std::string(kMiB, '9'), 206,
         Body::kWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", c.range}});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_LE(answer.body.size(), bound);
        EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(answer.body.size()));
        switch (c.body) {
            case Body::kWhole:
                EXPECT_EQ(answer.body, css);
                break;
            case Body::kFirstFour:
                EXPECT_EQ(answer.body, css.substr(0, 4));
                break;
            case Body::kMultipart:
                EXPECT_TRUE(
                    Header(answer, "Content-Type").starts_with("multipart/byteranges; boundary="));
                break;
            case Body::kEmpty:
                EXPECT_EQ(answer.body, "");
                break;
        }
    }
}

TEST_F(PageOriginTest, FileAnswersCarryLengthAndRangesButNoCacheHeaders) {
    const auto answer = Answer("GET", "/assets/index.029a0f7f.css");
    EXPECT_EQ(Header(answer, "Content-Length"), "756");
    EXPECT_EQ(Header(answer, "Accept-Ranges"), "bytes");
    for (const auto* name : {"Last-Modified", "Etag", "Cache-Control"}) {
        EXPECT_EQ(Header(answer, name), "<none>") << name;
    }
    // the method's case matters only for the index and the page scripts
    EXPECT_EQ(Answer("get", "/assets/index.029a0f7f.css").status, 200);
}

TEST_F(PageOriginTest, ServerErrorsArePlainTextLoggedWithThePath) {
    for (const auto* path : {"/assets", "/index.html/"}) {
        SCOPED_TRACE(path);
        logged_.clear();
        const auto answer = Answer("GET", path);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(Header(answer, "Content-Length"), "<none>");
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_NE(logged_[0].find(std::string{"\""} + path + "\""), std::string::npos)
            << logged_[0];
    }
    // 404, 405 and 501 are not worth a log line
    logged_.clear();
    Answer("GET", "/favicon.ico");
    Answer("POST", "/");
    Answer("GET", "/", {{"Upgrade", "websocket"}});
    EXPECT_TRUE(logged_.empty());
}

TEST_F(PageOriginTest, ServesTheShellScripts) {
    const auto runtime = Answer("GET", std::string{kRuntimeScriptPath});
    EXPECT_EQ(runtime.status, 200);
    EXPECT_EQ(Header(runtime, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_TRUE(runtime.body.starts_with("window.zelnoryBindings='{}';\n"));
    EXPECT_NE(runtime.body.find("runtime:ready"), std::string::npos);
    const auto bridge = Answer("GET", std::string{kBridgeScriptPath});
    EXPECT_EQ(bridge.status, 200);
    EXPECT_EQ(bridge.body, BridgeScript());
    // only an exact GET reaches them; the reserved folder holds nothing else
    EXPECT_EQ(Answer("get", std::string{kBridgeScriptPath}).status, 404);
    EXPECT_EQ(Answer("POST", std::string{kRuntimeScriptPath}).status, 405);
    EXPECT_EQ(Answer("GET", "/zelnory/other.js").status, 404);
}

TEST_F(PageOriginTest, IndexAnswerIsTheLauncherTreeWithTheScriptsFirstInHead) {
    const auto answer = Answer("GET", "/");
    auto served = testing::ParseHtml(answer.body);
    auto* head = const_cast<testing::HtmlNode*>(testing::FindElement(served, "head"));
    ASSERT_NE(head, nullptr);
    ASSERT_GE(head->children.size(), 2u);
    EXPECT_EQ(testing::DumpHtml(head->children[0]), "<script src=\"/zelnory/bridge.js\">\n");
    EXPECT_EQ(testing::DumpHtml(head->children[1]), "<script src=\"/zelnory/runtime.js\">\n");
    head->children.erase(head->children.begin(), head->children.begin() + 2);
    EXPECT_EQ(testing::DumpHtml(served),
              testing::DumpHtml(testing::ParseHtml(File("frontend/dist/index.html"))));
}

TEST_F(PageOriginTest, ByteRanges) {
    const auto font = File(kFont);
    const auto size = std::to_string(font.size());

    const auto single =
        Answer("GET", "/assets/nunito-v16-latin-regular.06f3af3f.woff2", {{"Range", "bytes=0-3"}});
    EXPECT_EQ(single.status, 206);
    EXPECT_EQ(single.body, "wOF2");
    EXPECT_EQ(Header(single, "Content-Range"), "bytes 0-3/" + size);
    EXPECT_EQ(Header(single, "Content-Length"), "4");
    EXPECT_EQ(Header(single, "Content-Type"), "font/woff2");

    const auto suffix = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", "bytes=-1"}});
    EXPECT_EQ(suffix.status, 206);
    EXPECT_EQ(suffix.body, "\n");
    EXPECT_EQ(Header(suffix, "Content-Range"), "bytes 755-755/756");

    const auto open = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", "bytes=750-"}});
    EXPECT_EQ(open.body, File(kCss).substr(750));

    const auto beyond = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", "bytes=756-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(Header(beyond, "Content-Range"), "bytes */756");
    EXPECT_EQ(beyond.body, "");

    for (const auto* malformed : {"bytes=9-2", "pages=1-2", "bytes=x"}) {
        const auto whole = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", malformed}});
        EXPECT_EQ(whole.status, 200) << malformed;
        EXPECT_EQ(whole.body, File(kCss)) << malformed;
    }

    // the index document is never cut: its bytes are not the file's
    const auto index = Answer("GET", "/", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(index.status, 200);
    EXPECT_NE(index.body.find("/zelnory/bridge.js"), std::string::npos);
}

TEST_F(PageOriginTest, SeveralRangesMakeAMultipartAnswer) {
    const auto css = File(kCss);
    const auto answer = Answer("GET", "/assets/index.029a0f7f.css", {{"Range", "bytes=0-3, 750-"}});
    ASSERT_EQ(answer.status, 206);
    const auto type = Header(answer, "Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const auto boundary = type.substr(prefix.size());
    EXPECT_EQ(css.find(boundary), std::string_view::npos);
    const auto expected = "--" + boundary +
                          "\r\nContent-Type: text/css; charset=utf-8\r\nContent-Range: bytes "
                          "0-3/756\r\n\r\nhtml\r\n--" +
                          boundary +
                          "\r\nContent-Type: text/css; charset=utf-8\r\nContent-Range: bytes "
                          "750-755/756\r\n\r\n" +
                          std::string{css.substr(750)} + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(answer.body, expected);
    EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(expected.size()));
}

TEST_F(PageOriginTest, UnparseableUrlIsLeftToTheCaller) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/%zz", "invalid percent escape \"%zz\""},
        {"/assets/index.029a0f7f.css%", "invalid percent escape \"%\""},
        {"/index.html%2", "invalid percent escape \"%2\""},
        {"/%%32%65", "invalid percent escape \"%%3\""},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const auto answer = AnswerPageOriginRequest(
            handler_, {"GET", std::string{kPageOrigin} + std::string{path}, {}}, nullptr);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message, reason);
    }
}

// A tree whose index document sits at its top: the root is the top folder itself, which is
// no entry of the tree.
TEST(PageOriginHandler, IndexOfASubfolderAndTheTopOfASyntheticTree) {
    const AssetEntry entries[] = {
        {"index.html", false, "<html><head></head><body>top</body></html>"},
        {"docs", true, {}},
        {"docs/index.html", false, "<p>docs</p>"},
        {"docs/notes.txt", false, "notes"},
    };
    const AssetTree tree{entries};
    const auto handler = BuildPageOriginHandler(tree);
    ASSERT_TRUE(handler.has_value());
    EXPECT_EQ(handler->root, "");
    const std::string scripts =
        "<script src=\"/zelnory/bridge.js\"></script><script src=\"/zelnory/runtime.js\"></script>";
    const std::string top = "<html><head>" + scripts + "</head><body>top</body></html>";
    const struct {
        std::string_view path;
        int status;
        std::string_view content_type;
        std::string body;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", top},
        {"/index.html", 200, "text/html; charset=utf-8", top},
        {"/?q=1", 200, "text/html; charset=utf-8", top},
        {"/docs/", 200, "text/html; charset=utf-8", scripts + "<p>docs</p>"},
        {"/docs/notes.txt", 200, "text/plain; charset=utf-8", "notes"},
        {"/docs", 500, "text/plain; charset=utf-8",
         "a directory has been requested without a trailing slash, please add a trailing slash "
         "to your request\n"},
        {"/missing/", 200, "text/html; charset=utf-8", std::string{FallbackPage()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = AnswerPageOriginRequest(
            *handler, {"GET", "http://zelnory.localhost" + std::string{c.path}, {}}, nullptr);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(AnswerHeaderValue(*answer, "Content-Type").value(), c.content_type);
        EXPECT_EQ(answer->body, c.body);
    }
}

TEST(PageOriginHandler, CannotBeBuiltWithoutAnIndexDocument) {
    const AssetEntry entries[] = {{"assets/x.css", false, "x"}};
    const auto handler = BuildPageOriginHandler(AssetTree{entries});
    ASSERT_FALSE(handler.has_value());
    EXPECT_NE(handler.error().message.find("no index.html"), std::string::npos);
}

TEST(PageOriginDelivery, AppliesTheDeliveryRules) {
    struct Case {
        std::string_view name;
        DraftAnswer written;
        int status;
    };
    const Case cases[] = {
        {"nothing written", {}, 501},
        {"a body without a status", {std::nullopt, {}, "x", true}, 200},
        {"a status without a body", {404, {}, {}, false}, 404},
        {"304 would leave the request hanging", {304, {}, {}, false}, 500},
        {"an empty body is still written", {std::nullopt, {}, {}, true}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinishAnswer(c.written).status, c.status);
    }
    EXPECT_EQ(JoinHeaderValues({"a", "b c", "d"}), "a,b c,d");
}

TEST(PageOrigin, TellsItsRequestsApart) {
    const std::pair<std::string_view, bool> cases[] = {
        {"http://zelnory.localhost/", true},
        {"http://zelnory.localhost/assets/x.css?y", true},
        {"http://zelnory.localhost", true},
        {"HTTP://zelnory.localhost/", true},
        {"https://zelnory.localhost/", false},
        {"http://zelnory.localhost:80/", false},
        {"http://zelnory.localhost:8080/", false},
        {"http://Zelnory.localhost/", false},
        {"http://other.localhost/", false},
        {"http://zelnory.localhost@evil.test/", false},
        {"ws://zelnory.localhost/", false},
        {"https://ttyd.example.com/?http://zelnory.localhost/", false},
        {"data:text/html,x", false},
        // credentials are no part of the host, whichever side of the "@" our name is on
        {"http://evil.test@zelnory.localhost/", true},
    };
    for (const auto& [url, belongs] : cases) {
        SCOPED_TRACE(url);
        const auto result = BelongsToPageOrigin(url);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, belongs);
    }
    EXPECT_FALSE(BelongsToPageOrigin("http://zelnory.localhost/%").has_value());
    // a browser's host here is evil.test: such a request is left to the web view
    EXPECT_FALSE(BelongsToPageOrigin("http://evil.test\\@zelnory.localhost/").has_value());
}

TEST(PageOrigin, UserAgentTokenAndHeaderNames) {
    EXPECT_EQ(AppendUserAgentToken("Mozilla/5.0 (X11) Chrome/120"),
              "Mozilla/5.0 (X11) Chrome/120 Zelnory/" + std::string{kProductVersion});
    EXPECT_EQ(AppendUserAgentToken(""), " Zelnory/" + std::string{kProductVersion});
    EXPECT_EQ(kProductVersion, "1.0.0");
    const std::pair<std::string_view, std::string_view> names[] = {
        {"content-type", "Content-Type"},
        {"IF-NONE-MATCH", "If-None-Match"},
        {"x-a-b", "X-A-B"},
        {"range", "Range"},
        {"sec-ch-ua", "Sec-Ch-Ua"},
        {"-odd--name-", "-Odd--Name-"},
    };
    for (const auto& [name, canonical] : names)
        EXPECT_EQ(CanonicalHeaderName(name), canonical);
}

}  // namespace
}  // namespace zelnory
