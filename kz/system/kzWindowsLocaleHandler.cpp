/*
 * Turns the platform's locale and user-interface language identifiers into numeric country and
 * language codes. The getters read the current identifiers on each call and pass them to static
 * functions that depend on their arguments alone. Those search constant tables: a country takes
 * one lookup, while a language tries the system locale first and then falls back to the
 * user-interface language. An unknown identifier gives a default instead of an error, 0 for a
 * country and kEnglish for a language.
 */
#include "kz/system/kzWindowsLocaleHandler.h"

#include "platform/os/osLocale.h"

#include <cstddef>

namespace kz::system {
namespace {

struct LocaleMapping {
    uint32_t id;
    int32_t value;
};

// Country identifiers: the countries in English alphabetical order from 1, Russia added as 37.
constexpr LocaleMapping kCountries[] = {
    {3081, 1},   {3079, 2},   {2067, 3},   {1046, 4},   {4105, 5},   {13322, 6},  {2052, 7},
    {9226, 8},   {1029, 9},   {1030, 10},  {2077, 11},  {1036, 12},  {1031, 13},  {1032, 14},
    {3076, 15},  {15369, 15}, {1038, 16},  {1093, 17},  {1113, 17},  {2080, 17},  {2145, 17},
    {16393, 17}, {6153, 18},  {1040, 19},  {1041, 20},  {1042, 21},  {2058, 22},  {1043, 23},
    {1153, 24},  {5129, 24},  {1044, 25},  {1045, 26},  {2070, 27},  {4100, 28},  {18441, 28},
    {1051, 29},  {1078, 30},  {1034, 31},  {3082, 31},  {1053, 32},  {2055, 33},  {2064, 33},
    {4108, 33},  {1028, 34},  {2057, 35},  {1033, 36},  {1116, 36},  {1141, 36},  {1049, 37},
};

// Languages a system locale selects on its own, whatever the user-interface language.
constexpr LocaleMapping kLocaleLanguages[] = {
    {1029, 105}, {1030, 107}, {1032, 171}, {1038, 188}, {1043, 118},
    {1044, 323}, {1051, 398}, {1053, 420}, {2077, 140},
};

// Locales whose language is used only when the user-interface language is the same locale.
constexpr LocaleMapping kMatchingLocaleLanguages[] = {
    {2057, 127},
    {2067, 142},
    {2070, 351},
};

// None of the identifiers in kLocaleLanguages appears here, so a user-interface language of 1029
// gives kEnglish, while a system locale of 1029 gives 105.
constexpr LocaleMapping kUiLanguages[] = {
    {1028, 83},   {3076, 83},   {4100, 83},   {2052, 84},   {1031, 159},  {2055, 159},
    {3079, 159},  {4103, 159},  {5127, 159},  {1036, 144},  {2060, 144},  {3084, 144},
    {4108, 144},  {5132, 144},  {1040, 210},  {2064, 210},  {1041, 211},  {1042, 242},
    {2066, 242},  {1045, 350},  {1046, 352},  {2070, 352},  {1049, 366},  {2057, 127},
    {1034, 412},  {2058, 412},  {3082, 412},  {4106, 412},  {5130, 412},  {6154, 412},
    {7178, 412},  {8202, 412},  {9226, 412},  {10250, 412}, {11274, 412}, {12298, 412},
    {13322, 412}, {14346, 412}, {15370, 412}, {16394, 412}, {17418, 412}, {18442, 412},
    {19466, 412}, {20490, 412},
};

// The values in the tables are all positive, so -1 cannot be mistaken for a mapped one.
constexpr int32_t kNotFound = -1;

// Scans from the front and returns the first match, so an identifier entered twice in a table
// would keep its earlier value.
template <std::size_t N>
int32_t findMapping(const LocaleMapping (&table)[N], uint32_t id)
{
    for (const LocaleMapping& entry : table)
        if (entry.id == id)
            return entry.value;
    return kNotFound;
}

constexpr int32_t kEnglish = 126;

} // namespace

void WindowsLocaleHandler::init() {}

int32_t WindowsLocaleHandler::getReservedCode() { return 255; }

int32_t WindowsLocaleHandler::getCountry()
{
    return countryFromLocale(platform::os::getSystemDefaultLocaleId());
}

int32_t WindowsLocaleHandler::getLanguage()
{
    return languageFromLocale(platform::os::getSystemDefaultLocaleId(),
                              platform::os::getSystemDefaultUiLanguageId());
}

int32_t WindowsLocaleHandler::getSystemLanguage()
{
    return languageFromUiLanguage(platform::os::getSystemDefaultUiLanguageId());
}

int32_t WindowsLocaleHandler::countryFromLocale(uint32_t localeId)
{
    int32_t country = findMapping(kCountries, localeId);
    // Country values start at 1, which leaves 0 free to mean that the locale has no entry.
    return country == kNotFound ? 0 : country;
}

int32_t WindowsLocaleHandler::languageFromLocale(uint32_t localeId, uint32_t uiLanguageId)
{
    int32_t language = findMapping(kLocaleLanguages, localeId);
    if (language != kNotFound)
        return language;
    // With 2070 for both arguments this step gives 351, where the user-interface table would give
    // 352. With 2067 for both it gives 142; that table has no 2067, so the result would otherwise
    // be kEnglish.
    if (localeId == uiLanguageId) {
        language = findMapping(kMatchingLocaleLanguages, localeId);
        if (language != kNotFound)
            return language;
    }
    return languageFromUiLanguage(uiLanguageId);
}

int32_t WindowsLocaleHandler::languageFromUiLanguage(uint32_t uiLanguageId)
{
    int32_t language = findMapping(kUiLanguages, uiLanguageId);
    return language == kNotFound ? kEnglish : language;
}

} // namespace kz::system
