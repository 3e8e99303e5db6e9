/*
 * Checks the text for each NAT type, with the values just outside 1 to 4 and the largest 32-bit
 * value giving NA.
 */
#include "kz/base/kzNATTypeName.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(NATTypeName, NamesTheFourTypesAndNAForAnythingElse)
{
    struct Case {
        std::uint32_t type;
        const char* name;
    };
    const Case cases[] = {{0, "NA"}, {1, "Open"}, {2, "Moderate"}, {3, "Strict"},
                          {4, "Closed"}, {5, "NA"}, {0xFFFFFFFFu, "NA"}};
    for (const Case& c : cases)
        EXPECT_STREQ(kz::online::getNATTypeName(c.type), c.name) << c.type;
}
