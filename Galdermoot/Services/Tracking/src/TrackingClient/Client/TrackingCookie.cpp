/*
 * Keeps the visitor's ids in cookies under one configurable URL, with a trace line for each read
 * and write. The public readers and writers differ only in cookie name and trace text and share
 * ReadCookie and WriteCookie. The URL is shared static state: it is set under a mutex and copied
 * out under the same mutex, so the cookie calls run without holding it.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"

#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingLog.h"

#include "platform/inet/inetCookies.h"

#include <cstring>
#include <mutex>
#include <string>

namespace Vexmar {

namespace {

// Appended to each written value, because a cookie without an expiry date lasts only for the
// session.
constexpr const qChar* kExpiry = "; expires = Mon,01-Jan-2080 00:00:00 GMT";

std::mutex s_urlLock;
std::string s_strUrl;

std::string CookieUrl()
{
    std::lock_guard<std::mutex> lock(s_urlLock);
    return s_strUrl;
}

bool ReadCookie(const qChar* szName, const qChar* szReader, String& strValue)
{
    std::string text;
    const std::string url = CookieUrl();
    // A missing URL and a missing cookie are treated alike: false, with strValue untouched, so the
    // caller keeps what it had.
    if (url.empty() || !platform::inet::getCookie(url.c_str(), szName, text)) {
        StringStream line;
        line << "TrackingCookie::" << szReader << " could not find cookie key " << szName;
        TrackingTrace(line);
        return false;
    }
    // The cookie text comes as name=value, so the name is cut off. A text without "=" counts as
    // found and yields an empty value.
    strValue = TrackingCookie::ValueOf(text.c_str());
    StringStream line;
    line << "TrackingCookie::" << szReader << " = " << strValue;
    TrackingTrace(line);
    return true;
}

bool WriteCookie(const qChar* szName, const qChar* szTraceText, const String& strValue)
{
    StringStream line;
    line << szTraceText << strValue;
    TrackingTrace(line);
    const std::string url = CookieUrl();
    // CStr may be null, and building a std::string from null is undefined, hence the fallback to
    // empty text.
    const std::string data = std::string(strValue.CStr() ? strValue.CStr() : "") + kExpiry;
    return !url.empty() && platform::inet::setCookie(url.c_str(), szName, data.c_str());
}

} // namespace

bool TrackingCookie::SetCookieUrl(const qChar* szUrl)
{
    // The check comes before the lock and the assignment, so a refused URL changes nothing.
    if (szUrl != nullptr && std::strpbrk(szUrl, "\t\r\n") != nullptr)
        return false;
    std::lock_guard<std::mutex> lock(s_urlLock);
    s_strUrl = szUrl != nullptr ? szUrl : "";
    return true;
}

String TrackingCookie::GetCookieUrl() { return String(CookieUrl().c_str()); }

String TrackingCookie::ValueOf(const qChar* szCookie)
{
    // Only the first "=" splits the text: "userid=ab=c" gives "ab=c".
    const qChar* szEquals = szCookie != nullptr ? std::strchr(szCookie, '=') : nullptr;
    return String(szEquals != nullptr ? szEquals + 1 : "");
}

bool TrackingCookie::ReadVisitorID(String& strValue) { return ReadCookie("visitor_id", "ReadVisitorID", strValue); }
bool TrackingCookie::ReadUserID(String& strValue) { return ReadCookie("userid", "ReadUserID", strValue); }
bool TrackingCookie::ReadUtsVersion(String& strValue) { return ReadCookie("utsver", "ReadUtsVersion", strValue); }

bool TrackingCookie::WriteVisitorID(const String& strValue)
{
    return WriteCookie("visitor_id", "WriteVisitorID visitorID = ", strValue);
}
bool TrackingCookie::WriteUserID(const String& strValue) { return WriteCookie("userid", "WriteUserID userID = ", strValue); }
bool TrackingCookie::WriteUtsVersion(const String& strValue)
{
    return WriteCookie("utsver", "WriteUtsVersion utsVersion = ", strValue);
}

} // namespace Vexmar
