/*
 * Checks path hashing against exact values, then comparison and hashing together over pairs of
 * paths. Paths that compare equal must hash equal, or a lookup by hash would miss a path spelled
 * differently. A null path counts as an empty one in both functions.
 */
#include "kz/file/kzPath.h"

#include <gtest/gtest.h>

using kz::file::comparePath;
using kz::file::hashPath;

TEST(Path, HashValues)
{
    // seed = length; sum += seed * upper(c); seed = (seed & 0xFFFF) * 18000 + (seed >> 16).
    struct Case {
        const char* path;
        uint32_t hash;
    };
    // For "ab" the seed starts at 2, giving 2 * 65, and becomes 2 * 18000 = 36000 for the B. A
    // backslash counts as '/', which is 47.
    const Case cases[] = {
        {"", 0},
        {nullptr, 0},
        {"a", 65},
        {"A", 65},
        {"ab", 2 * 65 + 36000u * 66},
        {"\\", 47},
        // Bytes above 127 count unsigned.
        {"\xE9", 233},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashPath(c.path), c.hash) << (c.path ? c.path : "(null)");
    }
}

TEST(Path, HashAndCompareIgnoreCaseAndSeparator)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"a\\b", "A/B", true},
        {"Data\\A.tex", "data/a.TEX", true},
        {"levels/harbour.xml", "LEVELS\\HARBOUR.XML", true},
        {"a/b", "a/bc", false},
        {"a/b", "a/c", false},
        {"a_b", "a/b", false},
        // Only ASCII letters fold.
        {"\xE9", "\xC9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(comparePath(c.a, c.b), c.same);
        EXPECT_EQ(comparePath(c.b, c.a), c.same);
        if (c.same)
            EXPECT_EQ(hashPath(c.a), hashPath(c.b));
        else
            EXPECT_NE(hashPath(c.a), hashPath(c.b));
    }
    EXPECT_TRUE(comparePath(nullptr, ""));
    EXPECT_FALSE(comparePath(nullptr, "a"));
}
