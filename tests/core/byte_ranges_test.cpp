#include "host/core/page_origin/byte_ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

std::string Describe(const RangeSelection& selection) {
    switch (selection.outcome) {
        case RangeOutcome::Ignore:
            return "ignore";
        case RangeOutcome::Unsatisfiable:
            return "416";
        case RangeOutcome::Ranges:
            break;
    }
    std::string text;
    for (const auto& range : selection.ranges) {
        if (!text.empty()) text += ",";
        text += std::to_string(range.first) + "-" + std::to_string(range.last);
    }
    return text;
}

TEST(SelectByteRanges, FollowsTheHttpRules) {
    // a 100-byte file
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"bytes=0-9", "0-9"},
        {"bytes=90-", "90-99"},
        {"bytes=-10", "90-99"},
        {"bytes=-500", "0-99"},         // a suffix longer than the file is the whole file
        {"bytes=95-200", "95-99"},      // the last position is clamped to the end
        {"bytes=0-0,-1", "0-0,99-99"},  // several ranges keep their order
        {"BYTES = 1-2", "1-2"},         // the unit is case-insensitive
        {"bytes=1-2 , ,3-4", "1-2,3-4"},
        {"bytes=100-", "416"},
        {"bytes=100-200,-0", "416"},
        {"bytes=100-,5-6", "5-6"},  // unsatisfiable ones are left out
        {"bytes=99999999999999999999999-", "416"},
        // malformed: the header is ignored and the whole file is sent
        {"bytes=5-4", "ignore"},
        {"bytes=", "ignore"},
        {"bytes=a-b", "ignore"},
        {"bytes=1-2,x", "ignore"},
        {"bytes 1-2", "ignore"},
        {"items=1-2", "ignore"},
        {"bytes=--1", "ignore"},
        {"bytes=+1-2", "ignore"},
        // ranges that add up to more than the file cost more than the file
        {"bytes=0-99,0-99", "ignore"},
    };
    for (const auto& [header, expected] : cases) {
        SCOPED_TRACE(header);
        EXPECT_EQ(Describe(SelectByteRanges(header, 100)), expected);
    }
}

TEST(SelectByteRanges, ManyRangesAreAnsweredWithTheWholeFile) {
    std::string header = "bytes=";
    for (std::size_t i = 0; i <= kMaxByteRanges; ++i) {
        header += std::to_string(i) + "-" + std::to_string(i) + ",";
    }
    EXPECT_EQ(Describe(SelectByteRanges(header, 1000)), "ignore");
    header.resize(header.rfind(',', header.size() - 2) + 1);  // one range fewer: exactly the limit
    EXPECT_EQ(SelectByteRanges(header, 1000).ranges.size(), kMaxByteRanges);
}

TEST(SelectByteRanges, EmptyFileIsSentWhole) {
    EXPECT_EQ(Describe(SelectByteRanges("bytes=0-", 0)), "ignore");
    EXPECT_EQ(Describe(SelectByteRanges("bytes=-5", 0)), "ignore");
}

}  // namespace
}  // namespace zelnory
