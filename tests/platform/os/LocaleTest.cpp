/*
 * Checks how POSIX locale names become numeric locale identifiers, and how the default locale,
 * country number and English names come out. The tests of defaults swap in a reader backed by
 * g_environment, so the machine's own variables do not matter. They put the previous reader back
 * at the end because the replacement outlasts the test.
 */
#include "platform/os/osLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace localetest {

using namespace platform::os;

TEST(Locale, PosixNamesToLocaleIdentifiers)
{
    // The encoding after a dot, the modifier after @ and the case of the territory do not matter:
    // en_GB and en_gb.utf8 both give 2057. An unknown territory falls back to the language's
    // default, so en_XX gives 1033, while an unknown language gives 0.
    const struct {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"en_US.UTF-8", 1033},    {"en_GB", 2057},        {"en_gb.utf8", 2057},
        {"de_CH.UTF-8@euro", 2055}, {"fr_BE@euro", 2060}, {"pt_BR.UTF-8", 1046},
        {"pt_PT", 2070},          {"zh_TW.Big5", 1028},   {"zh_CN.GB18030", 2052},
        {"zh", 2052},             {"es_CL.UTF-8", 13322}, {"es", 3082},
        {"sv_FI", 2077},          {"nb_NO.UTF-8", 1044},  {"fi_FI", 1035},
        {"en_XX", 1033},          {"en-AU", 3081},        {"C", 1033},
        {"C.UTF-8", 1033},        {"POSIX", 1033},        {"", 1033},
        {"xx_YY", 0},             {"e", 0},               {"english", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localeIdFromName(c.name), c.id) << c.name;
    EXPECT_EQ(localeIdFromName(nullptr), 1033u);
}

std::map<std::string, std::string> g_environment;

const char* fakeEnvironment(const char* name)
{
    // find, unlike operator[], does not insert an empty entry, so unset and empty stay different.
    auto it = g_environment.find(name);
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST(Locale, FirstNonEmptyVariableDecides)
{
    EnvironmentReader previous = setEnvironmentReader(&fakeEnvironment);
    // LC_ALL goes before LC_MESSAGES and that before LANG, and an empty value is passed over like
    // an unset one: "", fr_FR, en_GB gives 1036.
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        uint32_t id;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR", "en_GB", 1031},
        {"", "fr_FR", "en_GB", 1036},
        {nullptr, nullptr, "en_GB", 2057},
        {"", "", "", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    for (const auto& c : cases) {
        // Without this a null entry would inherit the value of the row before.
        g_environment.clear();
        if (c.all)
            g_environment["LC_ALL"] = c.all;
        if (c.messages)
            g_environment["LC_MESSAGES"] = c.messages;
        if (c.lang)
            g_environment["LANG"] = c.lang;
        EXPECT_EQ(getSystemDefaultLocaleId(), c.id);
        EXPECT_EQ(getSystemDefaultUiLanguageId(), c.id);
    }
    EXPECT_EQ(setEnvironmentReader(previous), &fakeEnvironment);
    EXPECT_EQ(setEnvironmentReader(nullptr), previous);
}

TEST(Locale, CountryNumberOfTheDefaultLocalesTerritory)
{
    EnvironmentReader previous = setEnvironmentReader(&fakeEnvironment);
    // The territory decides, not the language: de_DE gives 49 but de_CH gives 41.
    const struct {
        const char* lang;
        uint32_t number;
    } cases[] = {
        {"fi_FI.UTF-8", 358}, {"de_DE", 49}, {"de_CH", 41}, {"en_US", 1}, {"en_CA", 2}, {"ko_KR", 82},
        {"fr_MC", 377},       {"de", 49},    {"C", 1},      {"xx_YY", 0}, {"en_XX", 1},
    };
    for (const auto& c : cases) {
        g_environment = {{"LANG", c.lang}};
        EXPECT_EQ(getSystemDefaultCountryCode(), c.number) << c.lang;
    }
    setEnvironmentReader(previous);
}

TEST(Locale, EnglishNamesOfTheLanguageAndTerritory)
{
    const struct {
        uint32_t id;
        const char* language;
        const char* territory;
    } cases[] = {
        {1033, "English", "United States"}, {2057, "English", "United Kingdom"}, {1031, "German", "Germany"},
        {3084, "French", "Canada"},         {1041, "Japanese", "Japan"},
    };
    for (const auto& c : cases) {
        std::string language = "x";
        std::string territory = "y";
        EXPECT_TRUE(getLocaleEnglishNames(c.id, language, territory)) << c.id;
        EXPECT_EQ(language, c.language) << c.id;
        EXPECT_EQ(territory, c.territory) << c.id;
    }
    // The non-empty starting values show that a failed lookup clears both strings.
    std::string language = "x";
    std::string territory = "y";
    EXPECT_FALSE(getLocaleEnglishNames(0, language, territory));
    EXPECT_EQ(language + territory, "");
}

} // namespace localetest
