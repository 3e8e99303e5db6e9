#include "platform/os/osRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace osrandomtest {

TEST(RandomTest, FillsWholeBuffersWithBytesThatDiffer)
{
    // Two 32-byte draws that agree, or one stuck at zero, would mean the source delivers nothing.
    std::array<unsigned char, 32> first{};
    std::array<unsigned char, 32> second{};
    ASSERT_TRUE(platform::os::fillRandom(first.data(), first.size()));
    ASSERT_TRUE(platform::os::fillRandom(second.data(), second.size()));
    EXPECT_NE(first, second);
    EXPECT_GT(std::set<unsigned char>(first.begin(), first.end()).size(), 8u);
    // A large request is filled to its end, and an empty one succeeds.
    std::array<unsigned char, 4096> large{};
    ASSERT_TRUE(platform::os::fillRandom(large.data(), large.size()));
    EXPECT_GT(std::set<unsigned char>(large.end() - 64, large.end()).size(), 16u);
    EXPECT_TRUE(platform::os::fillRandom(nullptr, 0));
}

} // namespace osrandomtest
