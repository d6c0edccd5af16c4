/*
 * Checks the two hex writers: HexDigits for one number with a minimum width, and HexBytes for a
 * run of bytes, both in lower case.
 */
#include "host/core/text/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelnory {
namespace {

TEST(HexDigits, ZeroPaddedToTheWidthAndNeverCut) {
    struct Case {
        std::uint64_t value;
        int width;
        std::string text;
    };
    // The width only pads: 0x123 at width 2 keeps its three digits, and zero at width 0 still
    // gives one digit.
    const Case cases[] = {
        {0, 2, "00"},
        {0x1b, 2, "1b"},
        {0x7f, 2, "7f"},
        {0xe, 8, "0000000e"},
        {0x8007000e, 8, "8007000e"},
        {0x123, 2, "123"},
        {0, 0, "0"},
        {0xffffffffffffffff, 1, "ffffffffffffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexDigits(c.value, c.width), c.text) << c.value;
    }
}

TEST(HexBytes, TwoDigitsAByteInOrder) {
    // 0x00 and 0x09 would lose a digit if bytes were not padded to two.
    const std::vector<unsigned char> bytes = {0x00, 0xff, 0x1a, 0x09};
    EXPECT_EQ(HexBytes(bytes), "00ff1a09");
    EXPECT_EQ(HexBytes({}), "");
}

}  // namespace
}  // namespace zelnory
