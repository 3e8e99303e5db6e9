#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace hs {

// The user's locale code, read once when the client is made.
class LocalizationClient {
public:
    LocalizationClient();
    ~LocalizationClient();
    LocalizationClient(const LocalizationClient&) = delete;
    LocalizationClient& operator=(const LocalizationClient&) = delete;

    const Vexmar::String& getLocaleCode() const { return m_localeCode; }

private:
    Vexmar::String m_localeCode;
};

} // namespace hs
