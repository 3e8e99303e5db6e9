/*
 * Pins the generator's integer and float draws to fixed values and to a standard Mersenne Twister.
 * Generators built without a seed yield the same sequence, so a test can compare one with a second
 * or with a reference. Failed checks are collected by the fixture, and take() empties that record.
 */
#include "ViroriDeze/Platform/Core/RandomNumberGenerator.h"

#include "SdkTestFixture.h"

#include <cstdint>
#include <random>
#include <sstream>

namespace {

using namespace Vexmar;
using RandomNumberGeneratorTest = vxtest::SdkTest;

TEST_F(RandomNumberGeneratorTest, AFreshGeneratorDrawsTheReferenceSequence)
{
    RandomNumberGenerator generator;
    EXPECT_EQ(generator.GetRandomNumber(0xFFFFFFFFu), 3796174982u);
    EXPECT_EQ(generator.GetRandomNumber(0xFFFFFFFFu), 4182529786u);
    EXPECT_EQ(generator.GetRandomNumber(0xFFFFFFFFu), 2180050607u);

    // Past the first regeneration it still follows the standard recurrence: the standard
    // library's engine over the same seeded words.
    std::uint32_t words[624];
    words[0] = 1;
    for (int i = 1; i < 624; ++i)
        words[i] = words[i - 1] * 69069u;
    std::mt19937 reference;
    // std::mt19937 takes its state through operator>>, words then index.
    std::stringstream state;
    for (std::uint32_t word : words)
        state << word << ' ';
    // Index 624 marks the words as used up, so the first draw regenerates the state; 2000 draws do
    // so four times.
    state << 624;
    state >> reference;
    RandomNumberGenerator again;
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(again.GetRandomNumber(1000), reference() % 1000) << "draw " << i;
}

TEST_F(RandomNumberGeneratorTest, TheFloatFormScalesASixteenBitDraw)
{
    RandomNumberGenerator generator;
    RandomNumberGenerator twin;
    for (int i = 0; i < 100; ++i) {
        // The bound 65536 gives n in 0..65535, so the largest value is 10 * 65535 / 65536, about
        // 9.99985, still below 10. Both generators must use one draw per call to stay in step.
        const qUnsignedInt32 n = twin.GetRandomNumber(65536);
        const qReal value = generator.GetRandomReal(10.0f);
        EXPECT_FLOAT_EQ(value, 10.0f * (static_cast<float>(n) / 65536.0f));
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 10.0f);
    }
}

TEST_F(RandomNumberGeneratorTest, BoundsOfZeroFailTheirChecks)
{
    RandomNumberGenerator generator;
    EXPECT_EQ(generator.GetRandomNumber(0), 0u);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"uiMaxValue > 0"});
    generator.GetRandomReal(0.0f);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"fMaxValue > QREAL(0.0)"});
    EXPECT_LT(Vexmar::GetRandomNumber(10), 10u);
}

} // namespace
