/*
 * Reads the locale code into a member at construction and traces the client's making and end.
 */
#include "client-sdk/private/hovservices/facade/LocalizationClient.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/facade/LocaleCode.h"

namespace hs {

// The hs:: qualifier is needed: inside the class the plain name finds the member getLocaleCode,
// which hides the free function.
LocalizationClient::LocalizationClient() : m_localeCode(hs::getLocaleCode())
{
    HS_TRACE(1, "SocialFeed", "LocalizationClient construction.");
}

LocalizationClient::~LocalizationClient() { HS_TRACE(1, "SocialFeed", "LocalizationClient destruction."); }

} // namespace hs
