/*
 * Exercises a text buffer that writes into a byte array owned by the caller. Tests hand it an
 * array with a stated capacity, append to it, then read back the text, the length and the return
 * values. Plain appends and fills are cut to the room left, while formatted appends either fit
 * whole or change nothing. One byte of the capacity is kept for the terminator throughout.
 */
#include "kz/base/kzTextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Storage with a guard area behind the capacity the buffer is given.
struct Storage {
    // A write that lands further than this past the capacity goes unnoticed by guardIntact().
    static constexpr int kGuard = 16;
    // The capacity must lie between 0 and 256, or the guard would reach past the array.
    explicit Storage(int capacity) : m_capacity(capacity)
    {
        // Filling the whole array also removes stray zeros, so a missing terminator shows up as
        // trailing '#' characters.
        std::memset(m_bytes, '#', sizeof(m_bytes));
    }
    bool guardIntact() const
    {
        for (int i = m_capacity; i < m_capacity + kGuard; ++i)
            if (m_bytes[i] != '#')
                return false;
        return true;
    }
    int m_capacity;
    char m_bytes[256 + kGuard];
};

TEST(TextBuffer, ConstructionTerminatesAtLength)
{
    Storage storage(16);
    // Six letters go in without a terminator, so "abc" can only come from the constructor writing
    // a zero at index 3.
    std::memcpy(storage.m_bytes, "abcdef", 6);
    kz::TextBuffer kept(storage.m_bytes, 16, 3);
    EXPECT_STREQ(kept.getData(), "abc");
    EXPECT_EQ(kept.getLength(), 3);

    // This shares its bytes with the buffer above, whose text is overwritten from here on.
    kz::TextBuffer empty(storage.m_bytes, 16, 0);
    EXPECT_STREQ(empty.getData(), "");

    // A length at or past the capacity keeps the terminator inside the storage.
    kz::TextBuffer tooLong(storage.m_bytes, 16, 40);
    // 40 is cut to 16 - 1 = 15, which puts the terminator in the last byte before the guard.
    EXPECT_EQ(tooLong.getLength(), 15);
    EXPECT_TRUE(storage.guardIntact());
}

TEST(TextBuffer, AppendFormatIsAllOrNothing)
{
    struct Case {
        int capacity;
        const char* before;
        const char* added; // formatted through "%s"
        int result;
        const char* after;
    };
    // The room is the capacity minus the current length: 13 - 3 = 10, of which 9 can hold text.
    const Case cases[] = {
        // 10 bytes of room and a 15-character result: unchanged, -1.
        {13, "abc", "123456789012345", -1, "abc"},
        // room - 1 characters fit exactly.
        {13, "abc", "123456789", 9, "abc123456789"},
        {13, "abc", "1234567890", -1, "abc"},
        // A full buffer takes nothing, not even an empty text.
        {4, "abc", "", -1, "abc"},
        {8, "", "", 0, ""},
        {8, "", "seven..", 7, "seven.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "+" + c.added);
        Storage storage(c.capacity);
        kz::TextBuffer buffer(storage.m_bytes, c.capacity, 0);
        buffer.append(c.before);
        // The result counts the added characters only, not the new total.
        EXPECT_EQ(buffer.appendFormat("%s", c.added), c.result);
        EXPECT_STREQ(buffer.getData(), c.after);
        EXPECT_EQ(buffer.getLength(), static_cast<int>(std::strlen(c.after)));
        EXPECT_TRUE(storage.guardIntact());
    }
}

TEST(TextBuffer, AppendFormatContinuesAfterEarlierText)
{
    Storage storage(64);
    kz::TextBuffer buffer(storage.m_bytes, 64, 0);
    EXPECT_EQ(buffer.appendFormat("[%d]", 42), 4);
    EXPECT_EQ(buffer.appendFormat(" %s=%.2f", "x", 1.5), 7);
    EXPECT_STREQ(buffer.getData(), "[42] x=1.50");
    // A failed append in the middle leaves the earlier text terminated where it was.
    EXPECT_EQ(buffer.appendFormat("%0100d", 1), -1);
    // The 100 digits cannot fit in the 64 - 11 = 53 bytes left.
    EXPECT_STREQ(buffer.getData(), "[42] x=1.50");
    // The "!" must replace the old terminator at index 11, which shows that the failed call did
    // not move the length.
    EXPECT_EQ(buffer.appendFormat("!"), 1);
    EXPECT_STREQ(buffer.getData(), "[42] x=1.50!");
}

TEST(TextBuffer, FillAndAppendCutToRoomLeft)
{
    struct Case {
        int capacity;
        const char* before;
        int fill;
        int appended;
        const char* after;
    };
    // With capacity 8 and two characters stored, 8 - 2 - 1 = 5 fills fit. A negative count acts
    // like zero.
    const Case cases[] = {
        {8, "ab", 3, 3, "ab---"},
        {8, "ab", 10, 5, "ab-----"},
        {8, "ab", 0, 0, "ab"},
        {8, "ab", -4, 0, "ab"},
        {3, "ab", 1, 0, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        Storage storage(c.capacity);
        kz::TextBuffer buffer(storage.m_bytes, c.capacity, 0);
        buffer.append(c.before);
        EXPECT_EQ(buffer.appendFill('-', c.fill), c.appended);
        EXPECT_STREQ(buffer.getData(), c.after);
        EXPECT_TRUE(storage.guardIntact());
    }

    Storage storage(8);
    kz::TextBuffer buffer(storage.m_bytes, 8, 0);
    EXPECT_EQ(buffer.append("abcd"), 4);
    // Only 8 - 4 - 1 = 3 of the six characters fit, and the return value reports the cut.
    EXPECT_EQ(buffer.append("efghij"), 3);
    EXPECT_STREQ(buffer.getData(), "abcdefg");
    EXPECT_EQ(buffer.append("x"), 0);
    EXPECT_EQ(buffer.append(nullptr), 0);
    EXPECT_TRUE(storage.guardIntact());

    buffer.clear();
    EXPECT_EQ(buffer.getLength(), 0);
    EXPECT_STREQ(buffer.getData(), "");
    EXPECT_EQ(buffer.append("new"), 3);
    EXPECT_STREQ(buffer.getData(), "new");
}

TEST(TextBuffer, WithoutStorageNothingIsWritten)
{
    // With zero capacity there is no byte even for a terminator, so formatting fails with -1 and
    // the other appends report 0.
    kz::TextBuffer none(nullptr, 0, 0);
    EXPECT_EQ(none.appendFormat("%d", 1), -1);
    EXPECT_EQ(none.append("abc"), 0);
    EXPECT_EQ(none.appendFill('x', 3), 0);
    none.clear();
    EXPECT_EQ(none.getLength(), 0);
}

} // namespace
