#pragma once

#include <cstdint>
#include <string>

// The system locale as the engine's locale handler sees it: Windows-style locale identifiers
// (LCIDs such as 1033 for English in the United States, 2057 for English in the United Kingdom)
// derived from the POSIX locale of the process environment.
namespace platform::os {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, mapped with localeIdFromName. The same
// variables decide the formats and the language of the user interface, so both calls give the
// same identifier.
std::uint32_t getSystemDefaultLocaleId();
std::uint32_t getSystemDefaultUiLanguageId();

// The country number (the international dialling code, with 2 for Canada) of the territory of
// the default locale; 0 when that locale has none.
std::uint32_t getSystemDefaultCountryCode();

// The English names of a locale identifier's language and territory ("English", "United
// States"): glibc's identification of that locale when it is installed, else the names kept here.
// False, with both names empty, for an identifier this table does not know.
bool getLocaleEnglishNames(std::uint32_t localeId, std::string& language, std::string& territory);

// A POSIX locale name "language[_TERRITORY][.codeset][@modifier]" as a locale identifier:
// "C", "POSIX" and an empty or missing name give 1033; a language without a known territory
// gives that language's primary locale; an unknown language gives 0.
std::uint32_t localeIdFromName(const char* name);

// Test hook: replaces the environment look-up (null restores getenv). Returns the reader that
// was in place.
using EnvironmentReader = const char* (*)(const char* name);
EnvironmentReader setEnvironmentReader(EnvironmentReader reader);

} // namespace platform::os
