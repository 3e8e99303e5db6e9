/*
 * Turns the system's default locale into a code such as "DE-DE" for the web services. The
 * platform's locale id and country number are each looked up in a fixed table, and the two texts
 * are joined with a hyphen. The two halves are independent: an unlisted language does not affect
 * the country, nor the reverse.
 */
#include "client-sdk/private/hovservices/facade/LocaleCode.h"

#include "platform/os/osLocale.h"

namespace hs {

namespace {

struct CodeEntry {
    unsigned m_uiNumber;
    const char* m_szCode;
};

constexpr CodeEntry kLanguages[] = {
    {6, "DA"},  {7, "DE"},  {10, "ES"}, {11, "FI"}, {12, "FR"}, {16, "IT"}, {17, "JA"}, {18, "KO"},
    {19, "NL"}, {20, "NO"}, {21, "PL"}, {22, "PT"}, {25, "RU"}, {29, "SV"},
};

constexpr CodeEntry kCountries[] = {
    {1, "US"},   {2, "CA"},   {7, "RU"},   {27, "ZA"},  {30, "GR"},  {31, "NL"},  {32, "BE"},  {33, "FR"},
    {34, "ES"},  {36, "HU"},  {39, "IT"},  {40, "RO"},  {41, "CH"},  {43, "AT"},  {44, "GB"},  {45, "DK"},
    {46, "SE"},  {47, "NO"},  {48, "PL"},  {49, "DE"},  {51, "PE"},  {52, "MX"},  {54, "AR"},  {55, "BR"},
    {56, "CL"},  {57, "CO"},  {60, "MY"},  {61, "AU"},  {62, "ID"},  {64, "NZ"},  {65, "SG"},  {66, "TH"},
    {81, "JP"},  {82, "KR"},  {86, "CN"},  {90, "TR"},  {91, "IN"},  {351, "PT"}, {352, "LU"}, {353, "IE"},
    {354, "IS"}, {358, "FI"}, {359, "BG"}, {385, "HR"}, {386, "SI"}, {420, "CZ"}, {421, "SK"}, {852, "HK"},
    {886, "TW"}, {961, "LB"}, {965, "KW"}, {966, "SA"}, {968, "OM"}, {972, "IL"}, {973, "BH"}, {974, "QA"},
};

// Scans the table in order and returns the first match. The result points to a string literal or
// to szDefault, so the caller must not free it.
template <std::size_t N>
const char* lookUp(const CodeEntry (&table)[N], unsigned uiNumber, const char* szDefault)
{
    for (const CodeEntry& entry : table) {
        if (entry.m_uiNumber == uiNumber)
            return entry.m_szCode;
    }
    return szDefault;
}

} // namespace

const char* languageCodeOf(unsigned uiPrimaryLanguage) { return lookUp(kLanguages, uiPrimaryLanguage, "EN"); }

const char* countryCodeOf(unsigned uiCountryNumber) { return lookUp(kCountries, uiCountryNumber, ""); }

Vexmar::String getLocaleCode()
{
    // The low 10 bits of a locale id are the primary language; the bits above tell regional
    // variants apart. For example 0x100C & 0x3FF = 12, "FR", and with country number 41 the code
    // is "FR-CH".
    const unsigned uiLanguage = platform::os::getSystemDefaultLocaleId() & 0x3FF;
    return Vexmar::String(languageCodeOf(uiLanguage)) + "-" + countryCodeOf(platform::os::getSystemDefaultCountryCode());
}

} // namespace hs
