#include "host/core/owner.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zelnory {
namespace {

// A handle whose "none" comes in two forms, as a Win32 HANDLE's does; every release written down.
std::vector<int> g_freed;

struct NumberTraits {
    using Value = int;
    static int None() { return -1; }
    static bool Holds(int value) { return value > 0; }
    static void Free(int value) { g_freed.push_back(value); }
};
using Number = Owner<NumberTraits>;

TEST(Owner, EachValueIsGivenBackOnceWhateverWayItGoes) {
    g_freed.clear();
    {
        Number a{1};
        Number b{2};
        b = std::move(a);  // 2 goes, 1 moves on
        Number c{std::move(b)};
        Number d{0};  // 0 is none too: never given back
        d.Reset(3);
        const int handed = Number{4}.Release();
        EXPECT_EQ(handed, 4);
        *d.Put() = 5;  // 3 goes first
        EXPECT_TRUE(c);
        EXPECT_EQ(c.Get(), 1);
        Number& same = c;
        c = std::move(same);  // onto itself: nothing changes
        EXPECT_EQ(c.Get(), 1);
    }
    EXPECT_EQ(g_freed, (std::vector<int>{2, 3, 5, 1}));
}

int g_pointer_frees = 0;
bool FreeInt(int* value) {  // what it returns is not looked at
    ++g_pointer_frees;
    delete value;
    return true;
}

TEST(Owner, ANullableOwnerFreesWithItsFunction) {
    g_pointer_frees = 0;
    {
        NullableOwner<int*, FreeInt> owned{new int(7)};
        EXPECT_EQ(*owned.Get(), 7);
        NullableOwner<int*, FreeInt> none;
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(g_pointer_frees, 1);
}

}  // namespace
}  // namespace zelnory
