#include "host/core/text/secret_text.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(WipeText, LeavesNoByteOfTheSecret) {
    std::string secret(40, 's');
    const char* bytes = secret.data();
    WipeText(secret);
    EXPECT_TRUE(secret.empty());
    // the buffer is still the string's own: clearing keeps the capacity
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(bytes[i], '\0') << i;
}

}  // namespace
}  // namespace zelnory
