#include "ViroriDeze/Platform/Core/DateTime.h"

#include "SdkTestFixture.h"

#include "platform/os/osTime.h"

#include <cstdlib>
#include <string>

namespace {

using namespace Vexmar;
using DateTimeTest = vxtest::SdkTest;

TEST_F(DateTimeTest, ConstructionValidatesAndPacksTheFields)
{
    const struct {
        unsigned m_year, m_month, m_day, m_hour, m_minute, m_second;
        bool m_valid;
        std::uint64_t m_value; // 0: check the fields instead
        const char* m_line;
    } cases[] = {
        {2011, 2, 31, 0, 0, 0, true, 0, nullptr},
        {2024, 12, 31, 23, 59, 59, true, 0, nullptr},
        {1900, 1, 1, 0, 0, 0, true, 0, nullptr},
        {9999, 12, 31, 23, 59, 59, true, 0, nullptr},
        {1899, 12, 31, 23, 59, 59, false, 0, "(Warning) DateTime: Invalid DateTime: Given Year [ 1899 ] is < 1900."},
        {2011, 13, 1, 0, 0, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-13-1 0:0:0"},
        {2011, 0, 1, 0, 0, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-0-1 0:0:0"},
        {2011, 1, 0, 0, 0, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-1-0 0:0:0"},
        {2011, 1, 1, 24, 0, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-1-1 24:0:0"},
        {2011, 1, 1, 0, 60, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-1-1 0:60:0"},
        {2011, 1, 1, 0, 0, 60, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 2011-1-1 0:0:60"},
        {10000, 1, 1, 0, 0, 0, false, 1ull << 40, "(Warning) DateTime: Invalid DateTime: 10000-1-1 0:0:0"},
    };
    for (const auto& c : cases) {
        const DateTime date(static_cast<qUnsignedInt16>(c.m_year), static_cast<qByte>(c.m_month),
                            static_cast<qByte>(c.m_day), static_cast<qByte>(c.m_hour),
                            static_cast<qByte>(c.m_minute), static_cast<qByte>(c.m_second));
        const std::string label = std::to_string(c.m_year) + "-" + std::to_string(c.m_month) + "-" +
                                  std::to_string(c.m_day);
        EXPECT_EQ(date.IsValid(), c.m_valid) << label;
        if (c.m_value != 0) {
            EXPECT_EQ(date.GetValue(), c.m_value) << label;
        } else {
            // Fields are kept as packed, an invalid early year included.
            EXPECT_EQ(date.GetYear(), c.m_year) << label;
            EXPECT_EQ(date.GetMonth(), c.m_month) << label;
            EXPECT_EQ(date.GetDay(), c.m_day) << label;
            EXPECT_EQ(date.GetHour(), c.m_hour) << label;
            EXPECT_EQ(date.GetMinute(), c.m_minute) << label;
            EXPECT_EQ(date.GetSecond(), c.m_second) << label;
        }
        EXPECT_EQ(m_log.take(), c.m_line ? std::vector<std::string>{c.m_line} : std::vector<std::string>{}) << label;
    }
    // The packed layout is what the back end serialises.
    EXPECT_EQ(DateTime(2011, 2, 3, 4, 5, 6).GetValue(),
              (2011ull << 26) | (2ull << 22) | (3ull << 17) | (4ull << 12) | (5ull << 6) | 6ull);
    // Invalid marks bit 40 only, keeping the rest.
    EXPECT_EQ(DateTime(1899, 1, 1, 0, 0, 0).GetValue() >> 40, 1u);
    m_log.take();
    // An early year with another field out of range fails both ways: both lines, then the value 0.
    EXPECT_EQ(DateTime(1899, 13, 1, 0, 0, 0).GetValue(), 1ull << 40);
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{
                                "(Warning) DateTime: Invalid DateTime: Given Year [ 1899 ] is < 1900.",
                                "(Warning) DateTime: Invalid DateTime: 1899-13-1 0:0:0"}));
}

platform::os::WallTime dateTimeTestWall()
{
    return {1'700'000'000, 0}; // 2023-11-14 22:13:20 UTC
}

TEST_F(DateTimeTest, LocalTimeFillsEveryField)
{
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "UTC0", 1);
    const auto previous = platform::os::setWallClockSource(&dateTimeTestWall);
    DateTime now;
    now.FillFromLocalTime();
    platform::os::setWallClockSource(previous);
    if (zone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    EXPECT_EQ(now, DateTime(2023, 11, 14, 22, 13, 20));
}

} // namespace
