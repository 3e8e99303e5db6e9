/*
 * Compares the generator with a model written out here, then checks its seeding, the walk of its
 * two indices, its stored form and its bounded integers. Bad or hand-picked states reach the
 * generator through storedRecord, which writes a record to a memory stream that Random::read then
 * takes in. The expected numbers rest on one fact of seeding: nine steps are run from indices 0
 * and 7, which leaves them at 2 and 9.
 */
#include "kz/base/kzRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kz/base/kzMemoryStream.h"

namespace {

using kz::MemoryStream;
using kz::Random;

// The generator written out from its description, for comparison.
struct ReferenceGenerator {
    uint32_t state[11];
    int a = 0;
    int b = 0;

    explicit ReferenceGenerator(uint32_t v)
    {
        // A zero word stays zero under the shifts and XORs below, so seed 0 would fill the state
        // with zeros and each later sum would be 0 too. All ones stands in for it.
        if (v == 0)
            v = 0xFFFFFFFFu;
        // Each word is the previous one scrambled once more, so the whole state follows from the
        // seed.
        for (uint32_t& word : state) {
            v ^= v << 13;
            v ^= v >> 17;
            v ^= v << 5;
            word = v;
        }
        a = 0;
        b = 7;
        // The results of these nine steps are dropped, but they change nine state words and move
        // the indices, so the count is part of the sequence.
        for (int i = 0; i < 9; ++i)
            next();
    }
    uint32_t next()
    {
        // The unsigned sum wraps modulo 2^32, which the sequence relies on.
        const uint32_t sum = state[a] + state[b];
        // Rotates the sum left by 13 bits (13 + 19 = 32). The result replaces the word at a and so
        // feeds later steps.
        state[a] = (sum << 13) | (sum >> 19);
        const uint32_t result = state[a];
        // Both indices step down and wrap from 0 to 10, so b stays 7 ahead of a modulo 11.
        a = a == 0 ? 10 : a - 1;
        b = b == 0 ? 10 : b - 1;
        return result;
    }
};

std::vector<uint32_t> take(Random& random, int n)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < n; ++i)
        values.push_back(random.next());
    return values;
}

// A stored record: indices, word count and words (count words follow, whatever the count says).
void storedRecord(MemoryStream& stream, int a, int b, int count, const std::vector<uint32_t>& words)
{
    stream.writeInt32(a).writeInt32(b).writeInt32(count);
    for (uint32_t word : words)
        stream.writeUInt32(word);
}

TEST(RandomTest, SequenceFollowsTheGeneratorForSeveralSeeds)
{
    for (uint32_t seed : {1u, 2u, 12345u, 0x80000000u, 0xDEADBEEFu}) {
        Random random(seed);
        ReferenceGenerator reference(seed);
        // 200 steps go round the 11 words more than 18 times, so words that were themselves
        // produced by the generator are compared too.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(random.next(), reference.next()) << "seed " << seed << " step " << i;
    }
}

TEST(RandomTest, SeedZeroDefaultAndAllOnesGiveOneSequence)
{
    Random zero(0);
    Random ones(0xFFFFFFFFu);
    Random byDefault;
    Random reseeded(5);
    // Seeding again must replace the state left by seed 5 completely, indices included.
    reseeded.seed(0);
    const std::vector<uint32_t> expected = take(ones, 50);
    EXPECT_EQ(take(zero, 50), expected);
    EXPECT_EQ(take(byDefault, 50), expected);
    EXPECT_EQ(take(reseeded, 50), expected);
    EXPECT_NE(take(ones, 50), expected); // the sequence moves on
}

TEST(RandomTest, IndicesWalkDownwardsWithBSevenAhead)
{
    Random random(99);
    // After seeding (nine steps from a = 0): a = 2, b = 9.
    EXPECT_EQ(random.getIndexA(), 2);
    EXPECT_EQ(random.getIndexB(), 9);
    const int expectedA[] = {1, 0, 10, 9, 8};
    for (int expected : expectedA) {
        random.next();
        EXPECT_EQ(random.getIndexA(), expected);
        // Adding 11 keeps the difference from going negative once b has wrapped: with a = 10 and b
        // = 6 it is (6 - 10 + 11) % 11 = 7.
        EXPECT_EQ((random.getIndexB() - random.getIndexA() + 11) % 11, 7);
    }
}

TEST(RandomTest, WrittenStateContinuesTheSequenceInAnotherGenerator)
{
    Random source(4242);
    take(source, 17);
    MemoryStream stream(0, true, kz::BaseStream::FLAG_BINARY);
    source.write(stream);
    EXPECT_EQ(stream.getSize(), Random::kStoredSize);

    // A different seed makes sure that the matching sequence comes from the record and not from
    // the construction.
    Random copy(1);
    ASSERT_TRUE(copy.read(stream));
    EXPECT_EQ(take(copy, 100), take(source, 100));
}

TEST(RandomTest, ReadRefusesBadRecords)
{
    const std::vector<uint32_t> words(11, 0x1234u);
    struct Case {
        const char* what;
        int a, b, count;
        size_t words;
        bool ok;
        int expectedA; // index A after the read
    };
    const Case cases[] = {
        {"good", 3, 10, 11, words.size(), true, 3},
        {"word count 10", 4, 0, 10, words.size(), false, 4}, // indices already taken
        {"word count 12", 5, 1, 12, words.size(), false, 5},
        {"short by one word", 3, 10, 11, words.size() - 1, false, 2},
        {"index a past the state", 11, 7, 11, words.size(), false, 2},
        {"negative index b", 0, -1, 11, words.size(), false, 2},
    };
    // A fresh generator for each case starts with a = 2, so an expected 2 means that the refused
    // record left the index alone.
    for (const Case& c : cases) {
        Random random(99); // a = 2 after seeding
        MemoryStream stream(0, true, kz::BaseStream::FLAG_BINARY);
        storedRecord(stream, c.a, c.b, c.count, std::vector<uint32_t>(words.begin(), words.begin() + c.words));
        EXPECT_EQ(random.read(stream), c.ok) << c.what;
        EXPECT_EQ(random.getIndexA(), c.expectedA) << c.what;
    }
}

TEST(RandomTest, NextIntTakesTheMagnitudeModuloN)
{
    // With a = 0, b = 7 and state[7] = 0 the next value is state[0] turned left by 13 bits, so a
    // chosen state[0] gives a chosen raw value.
    struct Case {
        uint32_t raw;
        uint32_t n;
        uint32_t expected;
    };
    const Case cases[] = {
        {7, 5, 2},
        {0xFFFFFFFFu, 10, 1},           // -1: magnitude 1
        {0xFFFFFFF6u, 7, 3},            // -10: magnitude 10
        {0x80000000u, 3, 2},            // no magnitude: 2147483648 taken as unsigned
        {0x7FFFFFFFu, 0x7FFFFFFFu, 0},
        {123, 0, 0},                    // n = 0 is refused rather than divided by
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words(11, 0);
        // Turns the raw value right by 13 bits to undo the turn in next: for raw 7 the word is 7
        // << 19, and turning that left by 13 gives 7 again.
        words[0] = (c.raw >> 13) | (c.raw << 19);
        MemoryStream stream(0, true, kz::BaseStream::FLAG_BINARY);
        storedRecord(stream, 0, 7, 11, words);
        Random random;
        ASSERT_TRUE(random.read(stream));
        EXPECT_EQ(random.nextInt(c.n), c.expected) << std::hex << c.raw << " mod " << std::dec << c.n;
    }
}

TEST(RandomTest, NextIntStaysInRange)
{
    Random random(7);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(random.nextInt(6), 6u);
}

} // namespace
