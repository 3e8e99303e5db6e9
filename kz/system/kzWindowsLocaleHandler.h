#pragma once

// Runs on the POSIX locale variables (platform/os); named after the interface it stands in for.

#include "kz/system/kzLocaleHandler.h"

#include <cstdint>

namespace kz::system {

// The locale handler over the platform's locale identifiers (platform/os/osLocale.h). The System
// creates it with new for facility 12, calls init and keeps it for the life of the process.
class WindowsLocaleHandler : public LocaleHandler {
public:
    void init() override;
    int32_t getReservedCode() override;
    int32_t getCountry() override;
    int32_t getLanguage() override;
    int32_t getSystemLanguage() override;

    // The mappings themselves, from a locale identifier (LCID) and a user-interface language
    // identifier; the operations above apply them to the platform's current values.
    static int32_t countryFromLocale(uint32_t localeId);
    static int32_t languageFromLocale(uint32_t localeId, uint32_t uiLanguageId);
    static int32_t languageFromUiLanguage(uint32_t uiLanguageId);
};

} // namespace kz::system
