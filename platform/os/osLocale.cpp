/*
 * Turns a POSIX locale name into a Windows-style identifier, and an identifier back into a country
 * number or a pair of English names. Data flows from the environment variables through the current
 * reader into localeIdFromName, which scans kLocales; the reverse look-ups scan the same table by
 * identifier and go on to the country and name tables by its codes. Row order in kLocales
 * therefore carries meaning in both directions. The only mutable shared state is the atomic reader
 * pointer; results are not cached.
 */
#include "platform/os/osLocale.h"
#include "platform/os/osAscii.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <langinfo.h>
#include <locale.h>

namespace platform::os {
namespace {

// One row links a language and territory pair to its identifier. An identifier can stand in two
// rows: 1044 belongs to both "nb" and "no", and a search by identifier stops at the first, "nb".
struct LocaleEntry {
    // Lower case here and upper case for the territory: these spellings go unchanged into glibc
    // locale names and into exact comparisons with the other tables.
    const char* language;
    const char* territory;
    // The low ten bits hold the language and the bits above them the variant: 1033 is 1 * 1024 + 9
    // and 2057 is 2 * 1024 + 9, both English. Zero must not appear, since it means "unknown" to
    // callers.
    std::uint32_t id;
};

// The first entry of a language is its primary locale, used when the territory is missing or
// not listed.
constexpr LocaleEntry kLocales[] = {
    {"af", "ZA", 1078},  {"ar", "SA", 1025},  {"ar", "IQ", 2049},  {"ar", "EG", 3073},
    {"ar", "LY", 4097},  {"ar", "DZ", 5121},  {"ar", "MA", 6145},  {"ar", "TN", 7169},
    {"ar", "OM", 8193},  {"ar", "YE", 9217},  {"ar", "SY", 10241}, {"ar", "JO", 11265},
    {"ar", "LB", 12289}, {"ar", "KW", 13313}, {"ar", "AE", 14337}, {"ar", "BH", 15361},
    {"ar", "QA", 16385}, {"bg", "BG", 1026},  {"bn", "IN", 1093},  {"bn", "BD", 2117},
    {"ca", "ES", 1027},  {"chr", "US", 1116}, {"cs", "CZ", 1029},  {"cy", "GB", 1106},
    {"da", "DK", 1030},  {"de", "DE", 1031},  {"de", "CH", 2055},  {"de", "AT", 3079},
    {"de", "LU", 4103},  {"de", "LI", 5127},  {"el", "GR", 1032},  {"en", "US", 1033},
    {"en", "GB", 2057},  {"en", "AU", 3081},  {"en", "CA", 4105},  {"en", "NZ", 5129},
    {"en", "IE", 6153},  {"en", "ZA", 7177},  {"en", "JM", 8201},  {"en", "BZ", 10249},
    {"en", "TT", 11273}, {"en", "ZW", 12297}, {"en", "PH", 13321}, {"en", "HK", 15369},
    {"en", "IN", 16393}, {"en", "MY", 17417}, {"en", "SG", 18441}, {"es", "ES", 3082},
    {"es", "MX", 2058},  {"es", "GT", 4106},  {"es", "CR", 5130},  {"es", "PA", 6154},
    {"es", "DO", 7178},  {"es", "VE", 8202},  {"es", "CO", 9226},  {"es", "PE", 10250},
    {"es", "AR", 11274}, {"es", "EC", 12298}, {"es", "CL", 13322}, {"es", "UY", 14346},
    {"es", "PY", 15370}, {"es", "BO", 16394}, {"es", "SV", 17418}, {"es", "HN", 18442},
    {"es", "NI", 19466}, {"es", "PR", 20490}, {"es", "US", 21514}, {"et", "EE", 1061},
    {"eu", "ES", 1069},  {"fa", "IR", 1065},  {"fi", "FI", 1035},  {"fr", "FR", 1036},
    {"fr", "BE", 2060},  {"fr", "CA", 3084},  {"fr", "CH", 4108},  {"fr", "LU", 5132},
    {"fr", "MC", 6156},  {"ga", "IE", 2108},  {"gl", "ES", 1110},  {"haw", "US", 1141},
    {"he", "IL", 1037},  {"hi", "IN", 1081},  {"hr", "HR", 1050},  {"hu", "HU", 1038},
    {"id", "ID", 1057},  {"is", "IS", 1039},  {"it", "IT", 1040},  {"it", "CH", 2064},
    {"ja", "JP", 1041},  {"ko", "KR", 1042},  {"lt", "LT", 1063},  {"lv", "LV", 1062},
    {"mi", "NZ", 1153},  {"ms", "MY", 1086},  {"nb", "NO", 1044},  {"no", "NO", 1044},
    {"nn", "NO", 2068},  {"ne", "NP", 1121},  {"ne", "IN", 2145},  {"nl", "NL", 1043},
    {"nl", "BE", 2067},  {"pl", "PL", 1045},  {"pt", "BR", 1046},  {"pt", "PT", 2070},
    {"ro", "RO", 1048},  {"ru", "RU", 1049},  {"sd", "IN", 1113},  {"sd", "PK", 2137},
    {"sk", "SK", 1051},  {"sl", "SI", 1060},  {"sq", "AL", 1052},  {"sr", "RS", 10266},
    {"sv", "SE", 1053},  {"sv", "FI", 2077},  {"th", "TH", 1054},  {"tr", "TR", 1055},
    {"uk", "UA", 1058},  {"ur", "PK", 1056},  {"ur", "IN", 2080},  {"vi", "VN", 1066},
    {"zh", "CN", 2052},  {"zh", "TW", 1028},  {"zh", "HK", 3076},  {"zh", "SG", 4100},
    {"zh", "MO", 5124},
};

// Answer for a missing, empty, "C" or "POSIX" name; an unknown language gives 0 instead.
constexpr std::uint32_t kEnglishUnitedStates = 1033;

// Keyed by territory alone, so all languages of a territory share one number: German, French and
// Italian in "CH" all lead to 41.
struct CountryEntry {
    const char* territory;
    std::uint32_t number;
};

// Every territory of the table above with its country number.
constexpr CountryEntry kCountries[] = {
    {"ZA", 27},  {"SA", 966}, {"IQ", 964}, {"EG", 20},  {"LY", 218}, {"DZ", 213}, {"MA", 212}, {"TN", 216},
    {"OM", 968}, {"YE", 967}, {"SY", 963}, {"JO", 962}, {"LB", 961}, {"KW", 965}, {"AE", 971}, {"BH", 973},
    {"QA", 974}, {"BG", 359}, {"IN", 91},  {"BD", 880}, {"ES", 34},  {"US", 1},   {"CZ", 420}, {"GB", 44},
    {"DK", 45},  {"DE", 49},  {"CH", 41},  {"AT", 43},  {"LU", 352}, {"LI", 423}, {"GR", 30},  {"AU", 61},
    {"CA", 2},   {"NZ", 64},  {"IE", 353}, {"JM", 1},   {"BZ", 501}, {"TT", 1},   {"ZW", 263}, {"PH", 63},
    {"HK", 852}, {"MY", 60},  {"SG", 65},  {"MX", 52},  {"GT", 502}, {"CR", 506}, {"PA", 507}, {"DO", 1},
    {"VE", 58},  {"CO", 57},  {"PE", 51},  {"AR", 54},  {"EC", 593}, {"CL", 56},  {"UY", 598}, {"PY", 595},
    {"BO", 591}, {"SV", 503}, {"HN", 504}, {"NI", 505}, {"PR", 1},   {"EE", 372}, {"IR", 98},  {"FI", 358},
    {"FR", 33},  {"BE", 32},  {"MC", 377}, {"IL", 972}, {"HR", 385}, {"HU", 36},  {"ID", 62},  {"IS", 354},
    {"IT", 39},  {"JP", 81},  {"KR", 82},  {"LT", 370}, {"LV", 371}, {"NO", 47},  {"NP", 977}, {"NL", 31},
    {"PL", 48},  {"BR", 55},  {"PT", 351}, {"RO", 40},  {"RU", 7},   {"PK", 92},  {"SK", 421}, {"SI", 386},
    {"AL", 355}, {"RS", 381}, {"SE", 46},  {"TH", 66},  {"TR", 90},  {"UA", 380}, {"VN", 84},  {"CN", 86},
    {"TW", 886}, {"MO", 853},
};

// Shared row shape for the language and territory names; the code must be spelled exactly as in
// kLocales, because the search is case-sensitive.
struct EnglishName {
    const char* code;
    const char* name;
};

// The languages of the locale table by their English names.
constexpr EnglishName kLanguageNames[] = {
    {"af", "Afrikaans"},
    {"ar", "Arabic"},
    {"bg", "Bulgarian"},
    {"bn", "Bangla"},
    {"ca", "Catalan"},
    {"chr", "Cherokee"},
    {"cs", "Czech"},
    {"cy", "Welsh"},
    {"da", "Danish"},
    {"de", "German"},
    {"el", "Greek"},
    {"en", "English"},
    {"es", "Spanish"},
    {"et", "Estonian"},
    {"eu", "Basque"},
    {"fa", "Persian"},
    {"fi", "Finnish"},
    {"fr", "French"},
    {"ga", "Irish"},
    {"gl", "Galician"},
    {"haw", "Hawaiian"},
    {"he", "Hebrew"},
    {"hi", "Hindi"},
    {"hr", "Croatian"},
    {"hu", "Hungarian"},
    {"id", "Indonesian"},
    {"is", "Icelandic"},
    {"it", "Italian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"lt", "Lithuanian"},
    {"lv", "Latvian"},
    {"mi", "Maori"},
    {"ms", "Malay"},
    {"nb", "Norwegian Bokmal"},
    {"no", "Norwegian"},
    {"nn", "Norwegian Nynorsk"},
    {"ne", "Nepali"},
    {"nl", "Dutch"},
    {"pl", "Polish"},
    {"pt", "Portuguese"},
    {"ro", "Romanian"},
    {"ru", "Russian"},
    {"sd", "Sindhi"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"sq", "Albanian"},
    {"sr", "Serbian"},
    {"sv", "Swedish"},
    {"th", "Thai"},
    {"tr", "Turkish"},
    {"uk", "Ukrainian"},
    {"ur", "Urdu"},
    {"vi", "Vietnamese"},
    {"zh", "Chinese"},
};

// The territories of the locale table by their English names.
constexpr EnglishName kTerritoryNames[] = {
    {"AE", "United Arab Emirates"},
    {"AL", "Albania"},
    {"AR", "Argentina"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BO", "Bolivia"},
    {"BR", "Brazil"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CH", "Switzerland"},
    {"CL", "Chile"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CZ", "Czechia"},
    {"DE", "Germany"},
    {"DK", "Denmark"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"ES", "Spain"},
    {"FI", "Finland"},
    {"FR", "France"},
    {"GB", "United Kingdom"},
    {"GR", "Greece"},
    {"GT", "Guatemala"},
    {"HK", "Hong Kong SAR China"},
    {"HN", "Honduras"},
    {"HR", "Croatia"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IN", "India"},
    {"IQ", "Iraq"},
    {"IR", "Iran"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KR", "South Korea"},
    {"KW", "Kuwait"},
    {"LB", "Lebanon"},
    {"LI", "Liechtenstein"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MO", "Macao SAR China"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NZ", "New Zealand"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PR", "Puerto Rico"},
    {"PT", "Portugal"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RO", "Romania"},
    {"RS", "Serbia"},
    {"RU", "Russia"},
    {"SA", "Saudi Arabia"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SI", "Slovenia"},
    {"SK", "Slovakia"},
    {"SV", "El Salvador"},
    {"SY", "Syria"},
    {"TH", "Thailand"},
    {"TN", "Tunisia"},
    {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"},
    {"TW", "Taiwan"},
    {"UA", "Ukraine"},
    {"US", "United States"},
    {"UY", "Uruguay"},
    {"VE", "Venezuela"},
    {"VN", "Vietnam"},
    {"YE", "Yemen"},
    {"ZA", "South Africa"},
    {"ZW", "Zimbabwe"},
};

// Linear search for an exact code. An unlisted code gives an empty string rather than null, so the
// result can be assigned to a std::string directly.
const char* englishNameOf(const EnglishName* names, std::size_t count, const char* code)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(names[i].code, code) == 0)
            return names[i].name;
    return "";
}

// glibc's identification of the locale "language_TERRITORY.UTF-8", when it is installed.
bool installedLocaleNames(const LocaleEntry& entry, std::string& language, std::string& territory)
{
    // The row for 2057 gives "en_GB.UTF-8".
    const std::string name = std::string(entry.language) + "_" + entry.territory + ".UTF-8";
    // Loads just the identification category into a separate locale object, so the locale the
    // process is running with does not change. Null means that the system does not have this
    // locale.
    locale_t locale = newlocale(LC_IDENTIFICATION_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    const char* languageName = nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, locale);
    const char* territoryName = nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, locale);
    // Both names must be present and non-empty; otherwise the outputs stay untouched and the
    // caller takes both from its own tables, never one from each source.
    const bool named = languageName != nullptr && *languageName != 0 && territoryName != nullptr && *territoryName != 0;
    if (named) {
        language = languageName;
        territory = territoryName;
    }
    // The two name pointers refer to data of the locale object, so the copies above have to be
    // made before it is released.
    freelocale(locale);
    return named;
}

const char* readEnvironment(const char* name) { return std::getenv(name); }

// Never null: it starts with the getenv wrapper, and setEnvironmentReader puts that back when
// given null. Readers may therefore call it without a check.
std::atomic<EnvironmentReader> g_environmentReader{&readEnvironment};

// The first text is a slice of a longer name and has no terminator of its own, hence its explicit
// length; the second is a terminated table string.
bool equalsIgnoringCase(const char* a, std::size_t aLength, const char* b)
{
    std::size_t bLength = std::strlen(b);
    // Besides rejecting prefixes ("e" against "en"), equal lengths keep the loop inside both
    // texts.
    if (aLength != bLength)
        return false;
    for (std::size_t i = 0; i < aLength; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::uint32_t localeIdFromEnvironment()
{
    // Loaded once, so one look-up asks the same reader for every variable even if another thread
    // swaps it meanwhile.
    EnvironmentReader reader = g_environmentReader.load();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = reader(variable);
        // A variable set to an empty string counts as unset. The first non-empty one decides even
        // when its language is unknown: LC_ALL "xx_YY" with LANG "de_DE" gives 0, not 1031.
        if (value && *value)
            return localeIdFromName(value);
    }
    // With none of the variables set, the null name selects the default, 1033.
    return localeIdFromName(nullptr);
}

} // namespace

// Cuts the name into slices without copying it and matches them against kLocales, ignoring case.
// For "de_AT.UTF-8" the slices are "de" and "AT", giving 3079.
std::uint32_t localeIdFromName(const char* name)
{
    if (!name)
        return kEnglishUnitedStates;
    // End of the language and territory part; the codeset and modifier play no role in the match.
    std::size_t end = std::strcspn(name, ".@");
    // Accepts "-" as well as "_", so "en-GB" works like "en_GB". A hyphen inside a codeset does no
    // harm, because the scan stops at the "." before it.
    std::size_t languageLength = std::strcspn(name, "_-.@");
    // Only the part before the codeset is compared, so "C.UTF-8" gives 1033 too.
    if (end == 0 || equalsIgnoringCase(name, end, "C") || equalsIgnoringCase(name, end, "POSIX"))
        return kEnglishUnitedStates;

    const char* territory = nullptr;
    std::size_t territoryLength = 0;
    // Everything between the first separator and the end is the territory. In "zh_Hant_TW" that is
    // "Hant_TW", which matches no row, so the result is the primary 2052.
    if (languageLength < end) {
        territory = name + languageLength + 1;
        territoryLength = end - languageLength - 1;
    }

    std::uint32_t primary = 0;
    for (const LocaleEntry& entry : kLocales) {
        if (!equalsIgnoringCase(name, languageLength, entry.language))
            continue;
        // Remembers the language's first row while the search for the exact territory goes on.
        // Moving another row of that language ahead of it would change the fallback: "es" gives
        // 3082 because Spain is listed before Mexico.
        if (primary == 0)
            primary = entry.id;
        if (territory && equalsIgnoringCase(territory, territoryLength, entry.territory))
            return entry.id;
    }
    // Still 0 when no row had the language; "de_XX" ends here with 1031.
    return primary;
}

// The environment is read again at each call, so a changed variable or reader takes effect
// immediately.
std::uint32_t getSystemDefaultLocaleId() { return localeIdFromEnvironment(); }

std::uint32_t getSystemDefaultUiLanguageId() { return localeIdFromEnvironment(); }

// Goes from identifier to territory to number: "de_AT.UTF-8" gives 3079, then "AT", then 43. An
// unknown language yields identifier 0, which matches no row and so returns 0.
std::uint32_t getSystemDefaultCountryCode()
{
    const std::uint32_t id = localeIdFromEnvironment();
    for (const LocaleEntry& locale : kLocales) {
        if (locale.id != id)
            continue;
        for (const CountryEntry& country : kCountries)
            if (std::strcmp(country.territory, locale.territory) == 0)
                return country.number;
        return 0;
    }
    return 0;
}

// The first row with the identifier supplies the codes for both sources of names. Once a row is
// found the result is true, whichever source is used.
bool getLocaleEnglishNames(std::uint32_t localeId, std::string& language, std::string& territory)
{
    // Cleared first so that an unknown identifier leaves no earlier text in the caller's strings.
    language.clear();
    territory.clear();
    for (const LocaleEntry& entry : kLocales) {
        if (entry.id != localeId)
            continue;
        if (installedLocaleNames(entry, language, territory))
            return true;
        language = englishNameOf(kLanguageNames, std::size(kLanguageNames), entry.language);
        territory = englishNameOf(kTerritoryNames, std::size(kTerritoryNames), entry.territory);
        return true;
    }
    return false;
}

// Swaps the reader in one atomic step. The returned pointer is never null and can be passed back
// to restore the previous reader.
EnvironmentReader setEnvironmentReader(EnvironmentReader reader)
{
    return g_environmentReader.exchange(reader ? reader : &readEnvironment);
}

} // namespace platform::os
