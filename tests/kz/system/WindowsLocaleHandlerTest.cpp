/*
 * Compares the numeric country and language codes that WindowsLocaleHandler derives from locale
 * ids with fixed tables. The static functions are tested with ids passed in directly. The last
 * test goes through a handler object, which finds its locale through an environment reader that
 * the test replaces, so the machine's own settings do not decide the result.
 */
#include "kz/system/kzWindowsLocaleHandler.h"

#include "platform/os/osLocale.h"

#include <gtest/gtest.h>

#include <cstring>

namespace localehandlertest {

using kz::system::WindowsLocaleHandler;

TEST(WindowsLocaleHandler, CountriesOfLocales)
{
    // An id without a country of its own gives 0, as 1035, 0 and 2060 do. Several ids may share
    // one country: 1093, 1113 and 16393 all give 17.
    const struct {
        uint32_t locale;
        int32_t country;
    } cases[] = {
        {3081, 1},   {3079, 2},  {2067, 3},   {1046, 4},   {13322, 6},  {3076, 15}, {15369, 15},
        {1093, 17},  {1113, 17}, {16393, 17}, {1153, 24},  {5129, 24},  {18441, 28}, {1034, 31},
        {3082, 31},  {4108, 33}, {1028, 34},  {2057, 35},  {1033, 36},  {1141, 36}, {1049, 37},
        {1035, 0},   {0, 0},     {2060, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsLocaleHandler::countryFromLocale(c.locale), c.country) << c.locale;
}

TEST(WindowsLocaleHandler, LanguagesOfLocaleAndUserInterface)
{
    // The first answer depends on both ids, the second on the interface id alone. They part where
    // the locale decides: 2077 with 1053 gives 140, but 1053 by itself gives 126.
    const struct {
        uint32_t locale;
        uint32_t ui;
        int32_t language;
        int32_t systemLanguage;
    } cases[] = {
        {2057, 1033, 126, 126}, // English UK locale, US interface: through the interface language
        {2057, 2057, 127, 127},
        {2067, 2060, 144, 144}, // Belgian Dutch locale, Belgian French interface
        {2067, 2067, 142, 126},
        {2070, 2070, 351, 352}, // only the locale rule gives Portuguese of Portugal
        {1035, 1035, 126, 126}, // Finnish: not in any table
        {2077, 1053, 140, 126}, // Swedish of Finland selects Finnish whatever the interface
        {1044, 1033, 323, 126},
        {1032, 1032, 171, 126},
        {1033, 1041, 211, 211},
        {1033, 2066, 242, 242},
        {1033, 20490, 412, 412},
        {1033, 5132, 144, 144},
        {1033, 4100, 83, 83},
        {1033, 2052, 84, 84},
        {1033, 21514, 126, 126},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsLocaleHandler::languageFromLocale(c.locale, c.ui), c.language)
            << c.locale << "/" << c.ui;
        EXPECT_EQ(WindowsLocaleHandler::languageFromUiLanguage(c.ui), c.systemLanguage) << c.ui;
    }
}

const char* g_lang = nullptr;
// Answers null for each name except LANG, so no other variable of the host can influence the
// locale under test.
const char* fakeEnvironment(const char* name) { return std::strcmp(name, "LANG") == 0 ? g_lang : nullptr; }

TEST(WindowsLocaleHandler, AnswersFromTheProcessLocale)
{
    auto previous = platform::os::setEnvironmentReader(&fakeEnvironment);
    WindowsLocaleHandler handler;
    handler.init();
    EXPECT_EQ(handler.getReservedCode(), 255);
    const struct {
        const char* lang;
        int32_t country;
        int32_t language;
        int32_t systemLanguage;
    } cases[] = {
        {"en_GB.UTF-8", 35, 127, 127}, {"pt_PT.UTF-8", 27, 351, 352}, {"fi_FI", 0, 126, 126},
        {"de_AT.UTF-8", 2, 159, 159},  {"sv_FI.UTF-8", 11, 140, 126}, {"C", 36, 126, 126},
    };
    for (const auto& c : cases) {
        // The handler was initialised while this was still null, so the expectations hold only if
        // each getter reads the environment anew.
        g_lang = c.lang;
        EXPECT_EQ(handler.getCountry(), c.country) << c.lang;
        EXPECT_EQ(handler.getLanguage(), c.language) << c.lang;
        EXPECT_EQ(handler.getSystemLanguage(), c.systemLanguage) << c.lang;
    }
    // The reader is set outside the handler and would outlast this test, so the previous one is
    // put back.
    platform::os::setEnvironmentReader(previous);
}

} // namespace localehandlertest
