#include "ViroriDeze/HTTP/HTTPURL.h"

#include "ViroriDeze/HTTP/HTTPStringUtilities.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Vexmar {

namespace {
// The part after the first occurrence of the character; the path keeps what comes before it.
String TakeTail(String& path, qChar cMark)
{
    const qChar szMark[2] = {cMark, '\0'};
    const qInt32 iPos = path.Find(szMark);
    if (iPos < 0)
        return String("");
    return HTTPStringUtilities::ExtractAfter(path, static_cast<qUnsignedInt32>(iPos), 1);
}
} // namespace

HTTPURL::HTTPURL() : m_scheme("http"), m_host("localhost") {}

HTTPURL::HTTPURL(const qChar* szText) : HTTPURL() { Parse(szText); }

void HTTPURL::Parse(const qChar* szText)
{
    const String text(szText != nullptr ? szText : "");
    String rest = text;
    m_scheme = HTTPStringUtilities::Split(rest, "://");
    if (rest.GetLength() == 0) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "No scheme find in %s; Defaulting to http.", text.CStr());
        m_scheme = "http";
        rest = text;
    }
    String authority = HTTPStringUtilities::Split(rest, "/");
    // The user part ends at the last "@", so that no host keeps one and the text form reads back
    // the same; whether there is an "@" decides, not what follows it ("user@" before an empty host
    // keeps its user).
    const qChar* szLastAt = std::strrchr(authority.CStr(), '@');
    String userInfo;
    if (szLastAt != nullptr) {
        userInfo = HTTPStringUtilities::ExtractBefore(authority, static_cast<qUnsignedInt32>(szLastAt - authority.CStr()), 1);
        m_user = HTTPStringUtilities::Split(userInfo, ":");
        m_password = userInfo;
    } else {
        m_user = "";
        m_password = "";
    }
    m_host = HTTPStringUtilities::Split(authority, ":");
    m_iPort = authority.GetLength() != 0 ? std::atoi(authority.CStr()) : 0;
    m_path = rest;
    m_fragment = TakeTail(m_path, '#');
    m_query = TakeTail(m_path, '?');
    m_parameters = TakeTail(m_path, ';');
}

String HTTPURL::ToString() const
{
    StringStream text;
    text << m_scheme << "://";
    if (m_user.GetLength() != 0) {
        text << m_user;
        if (m_password.GetLength() != 0)
            text << ":" << m_password;
        text << "@";
    }
    text << m_host;
    if (m_iPort != 0)
        text << ":" << m_iPort;
    text << "/" << m_path;
    if (m_parameters.GetLength() != 0)
        text << ";" << m_parameters;
    if (m_query.GetLength() != 0)
        text << "?" << m_query;
    if (m_fragment.GetLength() != 0)
        text << "#" << m_fragment;
    return String(text.CStr());
}

String HTTPURL::ToRedactedString() const
{
    HTTPURL shown = *this;
    if (shown.m_password.GetLength() != 0)
        shown.m_password = "****";
    // Each "&"-separated parameter named "token" (in any case) keeps its name and loses its value.
    StringStream query;
    const qChar* szRest = m_query.CStr() != nullptr ? m_query.CStr() : "";
    while (true) {
        const qChar* szEnd = std::strchr(szRest, '&');
        const std::size_t uiLength = szEnd != nullptr ? static_cast<std::size_t>(szEnd - szRest) : std::strlen(szRest);
        const qChar* szEquals = static_cast<const qChar*>(std::memchr(szRest, '=', uiLength));
        if (szEquals != nullptr && szEquals - szRest == 5 && strncasecmp(szRest, "token", 5) == 0) {
            query << "token=****";
        } else {
            const String part = String(szRest).Prefix(static_cast<qUnsignedInt32>(uiLength));
            query << part;
        }
        if (szEnd == nullptr)
            break;
        query << "&";
        szRest = szEnd + 1;
    }
    shown.m_query = query.CStr();
    return shown.ToString();
}

} // namespace Vexmar
