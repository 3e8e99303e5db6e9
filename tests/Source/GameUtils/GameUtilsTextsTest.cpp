/*
 * Checks the conversion of numbers, money, times, distances and other values to display text, and
 * of time text back to milliseconds. Three sources of text are used in turn: echo texts that
 * expose the id and the raw arguments, built-in texts when nothing usable is registered, and the
 * English language file. RegisteredTexts puts a localizator in place for as long as it lives, so
 * it has to exist before a formatter is called. The echo table and the built-in cases cover the
 * same ids, one case for each id, and the log checks rely on that match.
 */
#include "Source/GameUtils/tGameUtils.h"

#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace gameutilstextstest {

using kz::String;
using kz::localization::LocalizatorImpl;
using Units = GameUtils::UnitSystem;

constexpr std::int32_t kEnglish = 126;

struct IdText {
    const char* id;
    const char* text;
};

// Texts that show their id and every value they are given, at full precision.
const IdText kEchoTexts[] = {
    {"DISTANCE_VALUE_METRIC", "DISTANCE_VALUE_METRIC %.17g"},
    {"DISTANCE_VALUE_METRIC_KM", "DISTANCE_VALUE_METRIC_KM %.17g"},
    {"DISTANCE_VALUE_IMPERIAL", "DISTANCE_VALUE_IMPERIAL %.17g"},
    {"DISTANCE_VALUE_IMPERIAL_MILES", "DISTANCE_VALUE_IMPERIAL_MILES %.17g"},
    {"DISTANCE_VALUE_DECIMETER_METRIC", "DISTANCE_VALUE_DECIMETER_METRIC %.17g"},
    {"DISTANCE_VALUE_DECIMETER_IMPERIAL", "DISTANCE_VALUE_DECIMETER_IMPERIAL %.17g"},
    {"DISTANCE_VALUE_CENTIMETER_METRIC", "DISTANCE_VALUE_CENTIMETER_METRIC %.17g"},
    {"DISTANCE_VALUE_CENTIMETER_IMPERIAL", "DISTANCE_VALUE_CENTIMETER_IMPERIAL %.17g"},
    {"TIME_FULL_VALUE", "TIME_FULL_VALUE %u %u %u"},
    {"TIME_HOUR_VALUE", "TIME_HOUR_VALUE %u %u %u"},
    {"PLAYTIME_FORMAT", "PLAYTIME_FORMAT %u %u %llu"},
    {"PLAYTIME_FORMAT_HOUR", "PLAYTIME_FORMAT_HOUR %u %llu"},
    {"PLAYTIME_FORMAT_MIN", "PLAYTIME_FORMAT_MIN %llu"},
    {"MASS_VALUE_EUROPEAN", "MASS_VALUE_EUROPEAN %.17g"},
    {"PERCENTAGE_VALUE", "PERCENTAGE_VALUE %d"},
    {"PITCH_VALUE", "PITCH_VALUE %.17g"},
};

// The localizator service with the given texts for the life of the object.
class RegisteredTexts {
public:
    // The array size is deduced, so a table is passed as it stands and none of its rows can be
    // left out by a wrong count.
    template <size_t N>
    explicit RegisteredTexts(const IdText (&texts)[N])
    {
        for (const IdText& t : texts)
            m_strings.addString(String(t.id), new String(t.text));
        // Registered after the texts are added, so a lookup through the service finds the full
        // set.
        kz::registerService(&m_strings, kz::ServiceLocalizator);
    }
    // The destructor body runs before the members are destroyed, so the service is withdrawn while
    // the localizator and the registry still exist.
    ~RegisteredTexts() { kz::unregisterService(kz::ServiceLocalizator); }

private:
    // Must stay ahead of the localizator: it is built first, before the constructor registers
    // anything, and destroyed last.
    kz::ServiceRegistry m_registry;
    LocalizatorImpl m_strings{kEnglish};
};

// What an echo text shows for a double handed to it.
std::string echo(const char* id, double value)
{
    // Room to spare: the longest id has 34 characters, and a double at 17 significant digits takes
    // at most 24. Those digits tell any two doubles apart, so a value worked out in another
    // precision shows up as a different text.
    char text[128];
    std::snprintf(text, sizeof text, "%s %.17g", id, value);
    return text;
}

std::string str(const String& text)
{
    // Copied into a std::string so that comparisons look at the characters and the result outlives
    // a temporary argument.
    return text.getData();
}

// Inner groups have to keep their leading zeros: 1005 is "1,005" and not "1,5", and 1000100010
// needs 000, 100 and 010. Zero must still give one digit, and the largest 64-bit value fills seven
// groups.
TEST(GameUtilsTextsTest, NumbersAreGroupedByThreeWithCommas)
{
    struct Case {
        std::uint64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {1050, "1,050"},
        {1234567, "1,234,567"},
        {1000000, "1,000,000"},
        {1000100010, "1,000,100,010"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(GameUtils::formatGroupedNumber(c.value)), c.expected) << c.value;
    EXPECT_EQ(str(GameUtils::formatMoney(1234567, true)), "$1,234,567");
    EXPECT_EQ(str(GameUtils::formatMoney(42, false)), "42");
    EXPECT_EQ(str(GameUtils::formatMoney(0, true)), "$0");
}

// Fields are cut off, not rounded: -61001 ms is 1 minute, 1 second and 1 ms behind a minus sign,
// and 59999 ms of play time is 0 minutes. A tick is a sixtieth of a second, so 61 ticks are 1
// second and 16 ms. The sign stays even when the fields are all 0, as for -1 ms, but play time
// drops it.
TEST(GameUtilsTextsTest, TimesAndPlayTimesHandTheirFieldsToTheirTexts)
{
    // Has to come before the table below, because the formatters run while that table is being
    // filled.
    RegisteredTexts texts(kEchoTexts);
    struct Case {
        String text;
        std::string expected;
    };
    // The smallest 64-bit value has no positive counterpart, so its size must be taken as
    // unsigned. It comes to 153722867280912 minutes, 55 seconds and 808 ms; the minutes pass
    // through a 32-bit field, which leaves 1692789776. Play time picks its text by size: hours
    // appear from 3600000 ms and days from 86400000 ms.
    const Case cases[] = {
        {GameUtils::formatTimeValue(-61001, true), "-TIME_FULL_VALUE 1 1 1"},
        {GameUtils::formatTimeValue(3723000, false), "TIME_HOUR_VALUE 1 2 3"},
        // Minutes are not wrapped at 60 in the full form.
        {GameUtils::formatTimeValue(3723456, true), "TIME_FULL_VALUE 62 3 456"},
        {GameUtils::formatTimeValue(-1, false), "-TIME_HOUR_VALUE 0 0 0"},
        {GameUtils::formatTimeValue(INT64_MIN, true), "-TIME_FULL_VALUE 1692789776 55 808"},
        {GameUtils::formatTicksAsTime(61), "TIME_FULL_VALUE 0 1 16"},
        {GameUtils::formatTicksAsTime(-3661), "-TIME_FULL_VALUE 1 1 16"},
        {GameUtils::formatPlaytime(59999), "PLAYTIME_FORMAT_MIN 0"},
        {GameUtils::formatPlaytime(3599999), "PLAYTIME_FORMAT_MIN 59"},
        {GameUtils::formatPlaytime(3600000), "PLAYTIME_FORMAT_HOUR 1 0"},
        {GameUtils::formatPlaytime(-3660000), "PLAYTIME_FORMAT_HOUR 1 1"},
        {GameUtils::formatPlaytime(86400000), "PLAYTIME_FORMAT 1 0 0"},
        {GameUtils::formatPlaytime(90061000), "PLAYTIME_FORMAT 1 1 1"},
        {GameUtils::formatPercentage(-5), "PERCENTAGE_VALUE -5"},
        {GameUtils::formatMass(755), echo("MASS_VALUE_EUROPEAN", 755.0f * 0.1f)},
        {GameUtils::formatPitch(125), echo("PITCH_VALUE", 125.0f * 0.01f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.text), c.expected);
}

// Each family starts from its own unit but meets the others at the same length: 1500 mm, 15 dm and
// 150 cm are 1.5 m. The short forms have an id for each family, while the long forms share the
// kilometre and mile ids.
TEST(GameUtilsTextsTest, DistancesUseTheIdsAndUnitsOfTheirFamily)
{
    RegisteredTexts texts(kEchoTexts);
    using Format = String (*)(std::int64_t, bool, Units);
    struct Case {
        // The three-argument form, in which the caller names the units. The calls at the end of
        // the test leave them out and take the profile's.
        Format format;
        std::int64_t distance;
        bool longForm;
        Units units;
        const char* id;
        double value;
    };
    // Kept in float because the echo shows 17 digits: the same product worked out in double would
    // print differently and fail the comparison.
    const float feet = 1.5f * 3.28084f;
    const float miles = 2.5f * 0.6213712f;
    const Case cases[] = {
        {GameUtils::formatDistanceMillimetres, 1500, false, Units::Metric, "DISTANCE_VALUE_METRIC", 1.5},
        {GameUtils::formatDistanceMillimetres, 1500, false, Units::Imperial, "DISTANCE_VALUE_IMPERIAL", feet},
        {GameUtils::formatDistanceMillimetres, 2500000, true, Units::Metric, "DISTANCE_VALUE_METRIC_KM", 2.5},
        {GameUtils::formatDistanceMillimetres, 2500000, true, Units::Imperial, "DISTANCE_VALUE_IMPERIAL_MILES", miles},
        {GameUtils::formatDistanceDecimetres, 15, false, Units::Metric, "DISTANCE_VALUE_DECIMETER_METRIC", 1.5},
        {GameUtils::formatDistanceDecimetres, 15, false, Units::Imperial, "DISTANCE_VALUE_DECIMETER_IMPERIAL", feet},
        {GameUtils::formatDistanceDecimetres, 25000, true, Units::Metric, "DISTANCE_VALUE_METRIC_KM", 2.5},
        {GameUtils::formatDistanceDecimetres, 25000, true, Units::Imperial, "DISTANCE_VALUE_IMPERIAL_MILES", miles},
        {GameUtils::formatDistanceCentimetres, 150, false, Units::Metric, "DISTANCE_VALUE_CENTIMETER_METRIC", 1.5},
        {GameUtils::formatDistanceCentimetres, 150, false, Units::Imperial, "DISTANCE_VALUE_CENTIMETER_IMPERIAL", feet},
        {GameUtils::formatDistanceCentimetres, 250000, true, Units::Metric, "DISTANCE_VALUE_METRIC_KM", 2.5},
        {GameUtils::formatDistanceCentimetres, 250000, true, Units::Imperial, "DISTANCE_VALUE_IMPERIAL_MILES", miles},
        {GameUtils::formatDistanceMillimetres, -3000, false, Units::Metric, "DISTANCE_VALUE_METRIC", -3.0},
        // Rounded to single precision after the division.
        {GameUtils::formatDistanceMillimetres, 123456789, false, Units::Metric, "DISTANCE_VALUE_METRIC",
         static_cast<float>(123456.789)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.format(c.distance, c.longForm, c.units)), echo(c.id, c.value)) << c.id << " " << c.distance;
    // Ties the computed value to a plain number, 1.5 * 3.28084, so the expectation does not rest
    // on the formula alone.
    EXPECT_NEAR(feet, 4.92126, 1e-5);

    // The profile's unit system is metric until the profile has options.
    EXPECT_EQ(str(GameUtils::formatDistanceMillimetres(1500, false)), echo("DISTANCE_VALUE_METRIC", 1.5));
    EXPECT_EQ(str(GameUtils::formatDistanceDecimetres(25000, true)), echo("DISTANCE_VALUE_METRIC_KM", 2.5));
    EXPECT_EQ(str(GameUtils::formatDistanceCentimetres(150, false)), echo("DISTANCE_VALUE_CENTIMETER_METRIC", 1.5));
}

// What every value text shows with the built-in texts.
struct BuiltInCase {
    // A function rather than a finished text, so each test formats again under the localizator
    // registered at that moment. The lambdas in the table capture nothing, which lets them convert
    // to this pointer.
    String (*make)();
    const char* expected;
};
// The texts also fix the number of decimals: 1.5 m is 4.92126 ft, shown as 4.9 in the millimetre
// and decimetre families and as 4.92 in the centimetre one. 2.5 km is 1.5534 miles, shown as 1.55.
// A new id in the echo table needs a case here, or the log test will not see it reported.
const BuiltInCase kBuiltInCases[] = {
    {[] { return GameUtils::formatDistanceMillimetres(1500, false, Units::Metric); }, "1.5 m"},
    {[] { return GameUtils::formatDistanceMillimetres(2500000, true, Units::Metric); }, "2.50 km"},
    {[] { return GameUtils::formatDistanceMillimetres(1500, false, Units::Imperial); }, "4.9 ft"},
    {[] { return GameUtils::formatDistanceMillimetres(2500000, true, Units::Imperial); }, "1.55 mi"},
    {[] { return GameUtils::formatDistanceDecimetres(15, false, Units::Metric); }, "1.5 m"},
    {[] { return GameUtils::formatDistanceDecimetres(15, false, Units::Imperial); }, "4.9 ft"},
    {[] { return GameUtils::formatDistanceCentimetres(150, false, Units::Metric); }, "1.50 m"},
    {[] { return GameUtils::formatDistanceCentimetres(150, false, Units::Imperial); }, "4.92 ft"},
    {[] { return GameUtils::formatTimeValue(83456, true); }, "1:23.456"},
    {[] { return GameUtils::formatTimeValue(-3723000, false); }, "-1:02:03"},
    {[] { return GameUtils::formatPlaytime(90061000); }, "1 d 1 h 1 min"},
    {[] { return GameUtils::formatPlaytime(3660000); }, "1 h 1 min"},
    {[] { return GameUtils::formatPlaytime(120000); }, "2 min"},
    {[] { return GameUtils::formatMass(755); }, "75.5 kg"},
    {[] { return GameUtils::formatPercentage(50); }, "50%"},
    {[] { return GameUtils::formatPitch(125); }, "1.25"},
};

// The same results are expected with no localizator and with one whose texts do not suit their
// values. Handing a number to a %s would make the formatter read it as an address, so such a text
// must be refused before it is used.
TEST(GameUtilsTextsTest, BuiltInTextsStandInForMissingOrUnfitTexts)
{
    // No localizator: the built-in texts.
    for (const BuiltInCase& c : kBuiltInCases)
        EXPECT_EQ(str(c.make()), c.expected);

    // Texts that print a string where a value stands are refused, each id reported once.
    IdText unfit[sizeof kEchoTexts / sizeof kEchoTexts[0]];
    for (size_t i = 0; i < sizeof kEchoTexts / sizeof kEchoTexts[0]; ++i)
        unfit[i] = {kEchoTexts[i].id, "%s unfit value text"};
    RegisteredTexts texts(unfit);
    // Starts before the first formatting call with the unfit texts, since the reports come on
    // first use.
    zvtest::LogCapture log;
    for (int round = 0; round < 2; ++round)
        for (const BuiltInCase& c : kBuiltInCases)
            EXPECT_EQ(str(c.make()), c.expected);
    const std::string printed = log.finish();
    // The quotes belong to the search: without them DISTANCE_VALUE_METRIC would also be found
    // inside DISTANCE_VALUE_METRIC_KM, and a missing report could go unnoticed.
    for (const IdText& t : kEchoTexts)
        EXPECT_NE(printed.find(std::string("'") + t.id + "'"), std::string::npos) << t.id;
    // Two rounds over 16 ids must leave 16 lines. Reporting on each use would give 32.
    size_t lines = 0;
    for (char c : printed)
        lines += c == '\n';
    EXPECT_EQ(lines, sizeof kEchoTexts / sizeof kEchoTexts[0]) << printed;
}

TEST(GameUtilsTextsTest, TheEnglishLanguageFileFitsEveryValueText)
{
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    // The localization path and file name below are relative, so this directory has to be set
    // before the file is loaded.
    files->setWorkingDirectory(String(ZV_SOURCE_DIR "/data"));
    kz::ServiceRegistry registry;
    LocalizatorImpl strings(kEnglish);
    strings.setBasePath(String("localization/"));
    {
        // A capture of its own for the loading, closed by the block, keeps those messages out of
        // the log that must be empty at the end.
        zvtest::LogCapture loading;
        ASSERT_TRUE(strings.addLanguageFile(String("strings.xml")));
    }
    // A missing text would be covered by its built-in twin and still give the right output, so
    // presence is checked on its own.
    for (const IdText& t : kEchoTexts)
        EXPECT_TRUE(strings.hasString(t.id)) << t.id;
    kz::registerService(&strings, kz::ServiceLocalizator);
    zvtest::LogCapture log;
    for (const BuiltInCase& c : kBuiltInCases)
        EXPECT_EQ(str(c.make()), c.expected);
    // An unfit text in the file would also be replaced without changing the output. The report in
    // the log is what would give it away.
    EXPECT_EQ(log.finish(), "");
    // Done while the localizator still exists, since it is a local of this test.
    kz::unregisterService(kz::ServiceLocalizator);
}

// Counted from the right, the pieces are milliseconds, seconds, minutes and hours: "1:23:456" is
// 60000 + 23000 + 456 = 83456. A piece that is not a whole number throughout counts as 0, so
// "1:2.5" is 1000 and not 1002. Hexadecimal is accepted, and a minus sign applies to its own
// piece.
TEST(GameUtilsTextsTest, TimeTextsAddTheirPiecesFromTheRight)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"1:23:456", 83456},
        {"456", 456},
        {"2:0:0:0", 7200000},
        {"", 0},
        {nullptr, 0},
        {"1:x:5", 60005},
        // A fifth piece is ignored.
        {"9:2:0:0:0", 7200000},
        // Empty pieces are dropped before counting.
        {"1::500", 1500},
        {"-1:0", -1000},
        {"0x10", 16},
        {"1:2.5", 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameUtils::parseTimeText(c.text), c.expected) << (c.text ? c.text : "null");
}

} // namespace gameutilstextstest
