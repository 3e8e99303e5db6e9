// The secure connect's check value: from the system's random source, never 0xFFFFFFFF, and a
// test's value used for the next draw only.

#include "Galdermoot/Core/Client/ConnectCheckValue.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Vexmar::ConnectCheckValue;

TEST(ConnectCheckValueTest, ATestsValueServesOneDrawAndTheRestAreUnpredictableAndBounded)
{
    ConnectCheckValue::SetNextForTest(41);
    EXPECT_EQ(ConnectCheckValue::Draw(), 41u);
    // A value whose answer would wrap to the refusal is bounded.
    ConnectCheckValue::SetNextForTest(0xFFFFFFFFu);
    EXPECT_EQ(ConnectCheckValue::Draw(), 0xFFFFFFFEu);
    std::set<Vexmar::qUnsignedInt32> drawn;
    for (int i = 0; i < 64; ++i) {
        const Vexmar::qUnsignedInt32 uiValue = ConnectCheckValue::Draw();
        EXPECT_LE(uiValue, ConnectCheckValue::kMaximum);
        drawn.insert(uiValue);
    }
    // A generator seeded alike in every process would repeat its sequence; random words of 32
    // bits do not collide among 64 but by a chance of one in a million.
    EXPECT_GE(drawn.size(), 63u);
    EXPECT_EQ(drawn.count(41u), 0u);
}

} // namespace
