#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// The three cookies that carry the visitor's ids between runs, all under one URL of the
// publisher's web domain (set from the configuration; without it nothing is read or written).
class TrackingCookie {
public:
    // Null or empty unsets it; false, the previous URL kept, for a URL with a tab or line break.
    static bool SetCookieUrl(const qChar* szUrl);
    static String GetCookieUrl();

    static bool ReadVisitorID(String& strValue);
    static bool ReadUserID(String& strValue);
    static bool ReadUtsVersion(String& strValue);
    static bool WriteVisitorID(const String& strValue);
    static bool WriteUserID(const String& strValue);
    static bool WriteUtsVersion(const String& strValue);

    // The value of a cookie text: what follows the first "=", empty when there is none.
    static String ValueOf(const qChar* szCookie);
};

} // namespace Vexmar
