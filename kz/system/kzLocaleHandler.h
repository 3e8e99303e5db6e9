#pragma once

#include <cstdint>

namespace kz::system {

// Maps the operating system's locale and user-interface language to the engine's language and
// country identifiers (kzLanguage.h). One of the System's platform services.
class LocaleHandler {
public:
    virtual ~LocaleHandler() = default;

    virtual void init() = 0;
    virtual int32_t getReservedCode() = 0;
    // Country identifier 1-37 of the system locale; 0 when none or unknown.
    virtual int32_t getCountry() = 0;
    // Language of the system locale, refined by the user-interface language.
    virtual int32_t getLanguage() = 0;
    // Language of the system's user-interface language alone.
    virtual int32_t getSystemLanguage() = 0;
};

} // namespace kz::system
