/*
 * Checks the answers prepared once per file and the range answers cut from them. MakeFileAnswers
 * yields the whole file and a document form, which for HTML carries two added script tags;
 * RangedFileAnswer then turns a Range value into a 206, a 416 or the whole file. A single range
 * shares the file's bytes, while several ranges are assembled into a new multipart body.
 * FinishAnswer covers the other route, from a draft written piece by piece to an answer that owns
 * its content.
 */
#include "host/core/page_origin/file_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/page_origin/page_scripts.h"

namespace zelnory {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The headers as a host adds them: in the answer's order.
Fields HeadersOf(const PageOriginAnswer& answer) {
    // Copied into a vector of strings, so a comparison covers the order and number of the headers
    // as well as their text.
    Fields fields;
    for (const auto& [name, value] : answer.headers)
        fields.emplace_back(name, value);
    return fields;
}

// Compares addresses, not characters: a copy with equal text fails, which is how the tests tell a
// view from a copy. The end may equal the end of the whole, as it does for a range that reaches
// the last byte.
bool Within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// A single range is a view of the file's one copy: the bytes and the Content-Range must name
// the same place, at the file's first and last bytes too, and never reach beyond it.
TEST(RangedFileAnswer, OneRangeIsAViewOfTheFilesBytes) {
    std::string data = "0123456789abcdefghij";
    const auto file = MakeFileAnswers("x.txt", data);
    // Same length, so the buffer is overwritten in place and a view into it would now read dashes.
    data.assign(data.size(), '-');  // the answers hold their own copy
    const std::string type = "text/plain; charset=utf-8";

    // The file has 20 bytes, at offsets 0 to 19. An end past 19 is clipped, so 10-999 becomes
    // 10-19, and a suffix longer than the file means all of it. 18446744073709551615 is the
    // largest 64-bit value, where adding one to get a length would wrap to 0. In "bytes=20-,5-6"
    // the first range starts past the end and drops out; the one left is answered as a single
    // range, not as multipart.
    const struct {
        std::string_view range;
        std::string_view body;
        std::string_view content_range;
    } cases[] = {
        {"bytes=0-0", "0", "bytes 0-0/20"},
        {"bytes=19-19", "j", "bytes 19-19/20"},
        {"bytes=-1", "j", "bytes 19-19/20"},
        {"bytes=15-", "fghij", "bytes 15-19/20"},
        {"bytes=10-999", "abcdefghij", "bytes 10-19/20"},
        {"bytes=0-", "0123456789abcdefghij", "bytes 0-19/20"},
        {"bytes=-99", "0123456789abcdefghij", "bytes 0-19/20"},
        {"bytes=0-18446744073709551615", "0123456789abcdefghij", "bytes 0-19/20"},
        {"bytes=20-,5-6", "56", "bytes 5-6/20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto answer = RangedFileAnswer(file, c.range);
        EXPECT_EQ(answer.status, 206);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_TRUE(Within(answer.body, file.whole.body));
        EXPECT_EQ(HeadersOf(answer), (Fields{{"Accept-Ranges", "bytes"},
                                             {"Content-Length", std::to_string(c.body.size())},
                                             {"Content-Range", std::string{c.content_range}},
                                             {"Content-Type", type}}));
    }
}

TEST(RangedFileAnswer, TheOtherOutcomes) {
    const auto file = MakeFileAnswers("x.txt", "0123456789abcdefghij");
    // A Range value that is malformed, in another unit, reversed or empty is ignored, and the
    // whole file is sent with 200. "bytes=0-19,0-0" is well formed but asks for 21 bytes of a
    // 20-byte file, and gets the whole file too.
    for (const auto* ignored : {"bytes=x", "pages=0-1", "bytes=5-1", "bytes=0-19,0-0", ""}) {
        SCOPED_TRACE(ignored);
        const auto answer = RangedFileAnswer(file, ignored);
        EXPECT_EQ(answer.status, 200);
        // The same address, so falling back to the whole file copies nothing.
        EXPECT_EQ(answer.body.data(), file.whole.body.data());
    }
    // Well-formed ranges that select no byte. The long number does not fit in 64 bits, yet it must
    // count as past the end and not as malformed, which would give 200. "bytes=-0" asks for the
    // last zero bytes.
    for (const auto* beyond : {"bytes=20-", "bytes=99999999999999999999999-", "bytes=-0"}) {
        SCOPED_TRACE(beyond);
        const auto answer = RangedFileAnswer(file, beyond);
        EXPECT_EQ(answer.status, 416);
        EXPECT_EQ(answer.body, "");
        // A 416 carries no Content-Type, and its Content-Range gives only the size, which tells
        // the client what it may ask for.
        EXPECT_EQ(HeadersOf(answer), (Fields{{"Accept-Ranges", "bytes"},
                                             {"Content-Length", "0"},
                                             {"Content-Range", "bytes */20"}}));
    }
    const auto several = RangedFileAnswer(file, "bytes=0-1,18-");
    EXPECT_EQ(several.status, 206);
    const auto type = AnswerHeaderValue(several, "Content-Type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
    // Taken from the header because the test does not fix its value; the body must then use the
    // very same boundary.
    const auto boundary = std::string{type.substr(type.find('=') + 1)};
    EXPECT_EQ(several.body, "--" + boundary +
                                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: "
                                "bytes 0-1/20\r\n\r\n01\r\n--" +
                                boundary +
                                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: "
                                "bytes 18-19/20\r\n\r\nij\r\n--" +
                                boundary + "--\r\n");
    // The length counts the delimiters and part headers too, not just the four file bytes 01 and
    // ij.
    EXPECT_EQ(AnswerHeaderValue(several, "Content-Length"), std::to_string(several.body.size()));
}

// A slice holds on to the file's bytes, so it may outlive the answers it was cut from.
TEST(RangedFileAnswer, ASliceKeepsTheFilesBytes) {
    // Declared outside the block so that it is still there to read once file has been destroyed.
    PageOriginAnswer slice;
    {
        const auto file = MakeFileAnswers("x.txt", "0123456789abcdefghij");
        slice = RangedFileAnswer(file, "bytes=3-5");
    }
    EXPECT_EQ(slice.body, "345");
    EXPECT_EQ(AnswerHeaderValue(slice, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(AnswerHeaderValue(slice, "Content-Range"), "bytes 3-5/20");
}

TEST(MakeFileAnswers, TheWholeFileAndTheIndexDocument) {
    const auto html = MakeFileAnswers("docs/index.html", "<head></head>x");
    EXPECT_EQ(html.whole.status, 200);
    EXPECT_EQ(html.whole.body, "<head></head>x");
    EXPECT_EQ(HeadersOf(html.whole), (Fields{{"Accept-Ranges", "bytes"},
                                             {"Content-Length", "14"},
                                             {"Content-Type", "text/html; charset=utf-8"}}));
    // The tags go right after the opening head tag, bridge before runtime, and the document's
    // Content-Length counts them. The whole answer above keeps the original 14 bytes.
    const std::string document = "<head><script src=\"" + std::string{kBridgeScriptPath} +
                                 "\"></script><script src=\"" + std::string{kRuntimeScriptPath} +
                                 "\"></script></head>x";
    EXPECT_EQ(html.document.status, 200);
    EXPECT_EQ(html.document.body, document);
    EXPECT_EQ(HeadersOf(html.document), (Fields{{"Accept-Ranges", "bytes"},
                                                {"Content-Length", std::to_string(document.size())},
                                                {"Content-Type", "text/html; charset=utf-8"}}));

    // a document that is not HTML is served as it is
    const auto text = MakeFileAnswers("index.txt", "<head></head>");
    // Equal addresses show that both forms share one copy of the bytes when nothing is inserted.
    EXPECT_EQ(text.document.body.data(), text.whole.body.data());
    EXPECT_EQ(HeadersOf(text.document), HeadersOf(text.whole));

    const auto empty = MakeFileAnswers("empty.css", "");
    EXPECT_EQ(empty.whole.status, 200);
    EXPECT_EQ(empty.whole.body, "");
    EXPECT_EQ(AnswerHeaderValue(empty.whole, "Content-Length"), "0");
    // With no bytes to select from, the range is ignored and the answer is 200, whereas a start
    // past the end of a non-empty file gives 416.
    EXPECT_EQ(RangedFileAnswer(empty, "bytes=0-0").status, 200);
}

// What a draft held belongs to the finished answer: its views stay good after the draft is
// gone, a header's values are joined as the web views take them, in name order.
TEST(FinishAnswer, OwnsWhatWasWritten) {
    PageOriginAnswer answer;
    {
        DraftAnswer draft;
        SetDraftHeader(draft, "X-Second", "2");
        // Two values under one name come out as one header, joined by a comma without a space:
        // "a,b c".
        draft.headers["X-First"] = {"a", "b c"};
        draft.status = 200;
        WriteDraftBody(draft, std::string(100, 'x'));
        answer = FinishAnswer(std::move(draft));
    }
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string(100, 'x'));
    EXPECT_EQ(HeadersOf(answer), (Fields{{"X-First", "a,b c"}, {"X-Second", "2"}}));
    EXPECT_EQ(AnswerHeaderValue(answer, "X-Second"), "2");
    // The lookup is case-sensitive, so callers must spell a name just as it was set.
    EXPECT_EQ(AnswerHeaderValue(answer, "x-second"), std::nullopt);
}

}  // namespace
}  // namespace zelnory
