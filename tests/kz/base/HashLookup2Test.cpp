/*
 * Pins hashLookup2 to fixed results for an empty text and a 30-byte text, both with initial value
 * 0, so changed output shows up.
 */
#include <gtest/gtest.h>

#include "kz/base/kzHashLookup2.h"

TEST(HashLookup2, PublishedValues)
{
    struct Case {
        const char* text;
        size_t length;
        uint32_t initialValue;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0, 0xbd49d10du},
        {"Four score and seven years ago", 30, 0, 0x50f2424bu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kz::hashLookup2(c.text, c.length, c.initialValue), c.expected) << '"' << c.text << '"';
}
