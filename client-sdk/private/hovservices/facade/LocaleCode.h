#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace hs {

// "LANGUAGE-COUNTRY" of the user's default locale, as the web services expect it: the language
// from the locale's primary language ("EN" when not listed), the country from the locale's
// country number (empty when not listed).
Vexmar::String getLocaleCode();
// The two halves, for a given primary language and country number.
const char* languageCodeOf(unsigned uiPrimaryLanguage);
const char* countryCodeOf(unsigned uiCountryNumber);

} // namespace hs
