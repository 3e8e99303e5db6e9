#include "ViroriDeze/Transport/Interface/StationURL.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "platform/net/netInterfaces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kMaxSchemeLength = 63;

bool IsSchemeCharacter(qChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The scheme before ":/" into strScheme; the code of what is wrong with it otherwise.
qResult ReadScheme(const qChar* szText, std::string& strScheme)
{
    // The scheme ends at the first ":/", so "udp:/port=3074" gives "udp". A text without that
    // mark, or with nothing before it, is refused.
    const qChar* szEnd = std::strstr(szText, ":/");
    if (szEnd == nullptr || szEnd == szText)
        return QResult::InvalidAddress;
    for (const qChar* p = szText; p != szEnd; ++p)
        if (!IsSchemeCharacter(*p))
            return QResult::InvalidAddress;
    // Checked after the characters, so an overlong scheme that also holds a bad character is
    // reported as InvalidAddress.
    if (qUnsignedInt32(szEnd - szText) > kMaxSchemeLength)
        return QResult::BufferTooSmall;
    strScheme.assign(szText, szEnd);
    return QResult::Success;
}

void TraceAlways(const StringStream& line)
{
    // The line can carry text from a URL, so it is passed as an argument to "%s"; used as the
    // format itself, a percent sign in it would be interpreted.
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("%s", line.CStr());
}

// Four decimal numbers of 0 to 255 separated by dots.
bool ParseDottedQuad(const qChar* szText, qUnsignedInt32& uiAddress)
{
    qUnsignedInt32 uiResult = 0;
    const qChar* p = szText;
    for (int part = 0; part < 4; ++part) {
        // The first part has no dot before it. At the end of the text the terminator fails this
        // test, so the scan does not run past it.
        if (part > 0 && *p++ != '.')
            return false;
        qUnsignedInt32 uiValue = 0;
        int digits = 0;
        // Taking up to four digits lets the test below refuse "1234" or "0001", and it bounds the
        // value at 9999, so it cannot overflow.
        for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits)
            uiValue = uiValue * 10 + qUnsignedInt32(*p - '0');
        if (digits == 0 || digits > 3 || uiValue > 255)
            return false;
        uiResult = uiResult << 8 | uiValue;
    }
    if (*p != '\0')
        return false;
    // Written on success only; a refused text leaves the caller's value as it was.
    uiAddress = uiResult;
    return true;
}

const qChar* SchemeOf(StationURL::URLType eType)
{
    // The counterpart of the scheme comparison in Parse; a new URL type needs an entry in both.
    switch (eType) {
    case StationURL::VXUDP:
        return "vxudp:/";
    case StationURL::VXUDPS:
        return "vxudps:/";
    case StationURL::UDP:
        return "udp:/";
    default:
        return nullptr;
    }
}

// The text of a formatted URL, refusing any item that would not fit the buffer.
class TextBuilder {
public:
    explicit TextBuilder(qUnsignedInt32 uiRoom) : m_uiRoom(uiRoom) {}
    // Appends the item with its separator; false (and nothing more appended) once one does not fit.
    bool Item(const qChar* szSeparator, const std::string& strItem)
    {
        const std::string strPiece = (m_bAnyItem ? szSeparator : "") + strItem;
        // With room for 20, "udp:/" and "port=3074" take 14, and ";sid=15" would make 21, so it is
        // refused. The flag then stays set, so a shorter item later cannot slip in and the text
        // ends at an item boundary.
        if (m_bFull || m_strText.size() + strPiece.size() > m_uiRoom) {
            m_bFull = true;
            return false;
        }
        m_strText += strPiece;
        m_bAnyItem = true;
        return true;
    }
    // Not checked against the room, though its length counts towards the items that follow.
    void Scheme(const qChar* szScheme) { m_strText += szScheme; }
    // The first private item must not be preceded by a semicolon, as the hash already separates
    // it.
    void StartPrivatePart() { m_bAnyItem = false; }
    bool IsFull() const { return m_bFull; }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    qUnsignedInt32 m_uiRoom;
    bool m_bAnyItem = false;
    bool m_bFull = false;
};
} // namespace

StationURL::StationURL() { m_oAddress = SocketAddress(); }

StationURL::StationURL(const String& strText) { SetText(strText.CStr()); }

StationURL::StationURL(const qChar* szText) { SetText(szText); }

StationURL::StationURL(const StationURL& other) { *this = other; }

StationURL& StationURL::operator=(const StationURL& other)
{
    if (this == &other)
        return *this;
    m_bStrValid = other.m_bStrValid;
    // Only the forms that are valid in the source are taken over. Data left from before may stay
    // behind, but with m_bDataValid false it is parsed anew before use.
    m_strText = other.m_bStrValid ? other.m_strText : String();
    m_bDataValid = other.m_bDataValid;
    if (other.m_bDataValid) {
        m_oAddress = other.m_oAddress;
        m_eType = other.m_eType;
        m_mapInt = other.m_mapInt;
        m_mapString = other.m_mapString;
        m_mapPrivate = other.m_mapPrivate;
    }
    m_bValid = other.m_bValid;
    return *this;
}

StationURL& StationURL::operator=(const String& strText)
{
    SetText(strText.CStr());
    return *this;
}

void StationURL::SetText(const qChar* szText)
{
    m_strText = szText != nullptr ? szText : "";
    m_bStrValid = true;
    // Nothing is checked yet; the next access to the data parses the text and settles whether it
    // is valid.
    m_bDataValid = false;
    m_bValid = false;
}

const String& StationURL::GetText()
{
    NeedText();
    return m_strText;
}

bool StationURL::IsValid()
{
    NeedBinary();
    return m_bValid;
}

StationURL::URLType StationURL::GetURLType()
{
    NeedBinary();
    return m_eType;
}

void StationURL::SetURLType(URLType eType)
{
    // The text must be parsed before the change. Otherwise a later access would parse the old text
    // and overwrite the new type. The other setters follow the same order.
    NeedBinary();
    m_eType = eType;
    BinaryChanged();
}

// Compares texts, not meanings: the same items in a different order make two URLs unequal.
bool StationURL::operator==(StationURL& other) { return std::strcmp(GetText().CStr(), other.GetText().CStr()) == 0; }

void StationURL::Trace(qUnsignedInt32 uiMask)
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "URL: " << GetText();
    TraceLog::GetInstance()->Printf("%s", line.CStr());
}

String StationURL::GetAddress()
{
    NeedBinary();
    return m_oAddress.m_uiAddress == 0 ? String() : DottedAddress(m_oAddress.GetHostAddress());
}

bool StationURL::SetAddress(const qChar* szAddress)
{
    NeedBinary();
    BinaryChanged();
    if (ResolveAddress(szAddress))
        return true;
    // The former address and port are still in the data, since ResolveAddress stores nothing when
    // it fails.
    m_bValid = false;
    return false;
}

qUnsignedInt16 StationURL::GetPort()
{
    NeedBinary();
    return m_oAddress.GetHostPort();
}

void StationURL::SetPort(qUnsignedInt16 uiPort)
{
    NeedBinary();
    m_oAddress.SetHostPort(uiPort);
    BinaryChanged();
}

const SocketAddress& StationURL::GetSocketAddress()
{
    NeedBinary();
    return m_oAddress;
}

void StationURL::SetSocketAddress(const SocketAddress& oAddress)
{
    NeedBinary();
    m_oAddress = oAddress;
    BinaryChanged();
}

qInt32 StationURL::GetIntParameter(const qChar* szKey, qInt32 iDefault)
{
    NeedBinary();
    const String strKey(szKey);
    const IntMap::const_iterator itInt = m_mapInt.find(strKey);
    if (itInt != m_mapInt.end())
        return itInt->second;
    const StringMap::iterator itString = m_mapString.find(strKey);
    if (itString == m_mapString.end())
        return iDefault;
    // Parsed items start out as strings. The first integer read of "sid=15" moves it to the
    // integer map as 15, after which GetStringParameter no longer finds it. Text that is not a
    // number gives 0, not the default.
    const qInt32 iValue = std::atoi(itString->second.CStr());
    m_mapString.erase(itString);
    m_mapInt[strKey] = iValue;
    // Format writes strings before integers, so moving the item can change its place in the text.
    BinaryChanged();
    return iValue;
}

qResult StationURL::SetIntParameter(const qChar* szKey, qInt32 iValue)
{
    NeedBinary();
    const String strKey(szKey);
    // Removes a parsed string under the same key, which Format would otherwise write as a second
    // item.
    m_mapString.erase(strKey);
    m_mapInt[strKey] = iValue;
    BinaryChanged();
    return QResult::Success;
}

const qChar* StationURL::GetStringParameter(const qChar* szKey, bool bPrivate)
{
    NeedBinary();
    const StringMap& map = bPrivate ? m_mapPrivate : m_mapString;
    const StringMap::const_iterator it = map.find(String(szKey));
    // The pointer leads into the stored value, so it must not be kept across a change to that
    // entry or a new parse.
    return it != map.end() ? it->second.CStr() : nullptr;
}

void StationURL::SetStringParameter(const qChar* szKey, const qChar* szValue, bool bPrivate)
{
    NeedBinary();
    (bPrivate ? m_mapPrivate : m_mapString)[String(szKey)] = szValue;
    BinaryChanged();
}

qByte StationURL::GetStreamID() { return static_cast<qByte>(GetIntParameter("sid", 0) & 0xFF); }

// Only the low byte is kept: 300 is stored as 44.
void StationURL::SetStreamID(qUnsignedInt32 uiStreamID) { SetIntParameter("sid", qInt32(uiStreamID & 0xFF)); }

qInt32 StationURL::GetStreamType() { return GetIntParameter("stream", 0); }

void StationURL::SetStreamType(qInt32 iStreamType) { SetIntParameter("stream", iStreamType); }

qInt32 StationURL::GetPID() { return GetIntParameter("PID", 0); }

void StationURL::SetPID(qInt32 iPID) { SetIntParameter("PID", iPID); }

qInt32 StationURL::GetCID() { return GetIntParameter("CID", 0); }

void StationURL::SetCID(qInt32 iCID) { SetIntParameter("CID", iCID); }

qInt32 StationURL::GetGVCID() { return GetIntParameter("GVCID", 0); }

void StationURL::SetGVCID(qInt32 iGVCID)
{
    if (iGVCID != 0) {
        SetIntParameter("GVCID", iGVCID);
        return;
    }
    // Zero removes the item instead of writing "GVCID=0", and GetGVCID still answers 0 by default.
    // Both maps are cleared because a parsed value stays a string until it is first read as a
    // number.
    NeedBinary();
    m_mapInt.erase(String("GVCID"));
    m_mapString.erase(String("GVCID"));
    BinaryChanged();
}

qInt32 StationURL::GetType() { return GetIntParameter("type", 0); }

void StationURL::NeedBinary()
{
    if (!m_bDataValid)
        Parse();
}

void StationURL::NeedText()
{
    if (!m_bStrValid)
        Format();
}

// Callers must have valid data before this: with both forms stale, Parse would have no text to
// read.
void StationURL::BinaryChanged() { m_bStrValid = false; }

// Works on the raw text and so triggers no host lookup. It needs at least one public address item,
// and each one must be a dotted quad; "udp:/port=3074" gives false.
bool StationURL::HasDottedAddress(const qChar* szText)
{
    const qChar* szItems = szText != nullptr ? std::strstr(szText, ":/") : nullptr;
    if (szItems == nullptr)
        return false;
    const std::string strBody(szItems + 2);
    const std::string strPublic = strBody.substr(0, strBody.find('#'));
    bool bFound = false;
    for (std::string::size_type uiStart = 0; uiStart <= strPublic.size();) {
        // Without a further semicolon find gives npos, which min turns into the end of the text.
        // The next start then lies beyond the size and ends the loop.
        const std::string::size_type uiEnd = std::min(strPublic.find(';', uiStart), strPublic.size());
        const std::string strItem = strPublic.substr(uiStart, uiEnd - uiStart);
        if (strItem.rfind("address=", 0) == 0) {
            qUnsignedInt32 uiAddress = 0;
            // Skips the 8 characters of "address=".
            if (!ParseDottedQuad(strItem.c_str() + 8, uiAddress))
                return false;
            bFound = true;
        }
        uiStart = uiEnd + 1;
    }
    return bFound;
}

void StationURL::Parse()
{
    VX_SYSTEMCHECK_TEXT(m_bStrValid, "m_bStrValid");
    // Set even when parsing fails below, so that a bad text is not parsed, traced and looked up
    // again on each access.
    m_bDataValid = true;
    m_bValid = false;
    m_oAddress = SocketAddress();
    m_mapInt.clear();
    m_mapString.clear();
    m_mapPrivate.clear();
    const qChar* szText = m_strText.IsNull() ? "" : m_strText.CStr();

    std::string strScheme;
    const qResult iScheme = ReadScheme(szText, strScheme);
    m_eType = Unknown;
    if (iScheme < 0) {
        StringStream line;
        line << "StationURL::GetURLType failed : " << Result(iScheme, __FILE__, __LINE__);
        TraceAlways(line);
        return;
    }
    // The comparison is case-sensitive, so "UDP:/" counts as an unknown type.
    if (strScheme == "vxudp")
        m_eType = VXUDP;
    else if (strScheme == "vxudps")
        m_eType = VXUDPS;
    else if (strScheme == "udp")
        m_eType = UDP;
    if (m_eType == Unknown) {
        StringStream line;
        line << "Unknown type : " << strScheme.c_str();
        TraceAlways(line);
        return;
    }

    // The 2 skips ":/". For "udp:/port=3074#k=v" the body is "port=3074#k=v", split into the
    // public "port=3074" and the private "k=v".
    const std::string strBody(szText + strScheme.size() + 2);
    const std::string::size_type uiHash = strBody.find('#');
    const std::string strPublic = strBody.substr(0, uiHash);
    const std::string strPrivate = uiHash == std::string::npos ? std::string() : strBody.substr(uiHash + 1);
    if (strPrivate.find('#') != std::string::npos)
        return;
    if (ParseItems(strPublic.c_str(), false) && ParseItems(strPrivate.c_str(), true)) {
        m_bValid = true;
        // Storing the items marked the text stale, yet it still matches the data. Restoring the
        // flag keeps the original wording and item order.
        m_bStrValid = true;
    }
}

bool StationURL::ParseItems(const String& strPart, bool bPrivate)
{
    const std::string strText(strPart.CStr());
    if (strText.empty())
        return true;
    std::string::size_type uiStart = 0;
    for (bool bFirst = true;; bFirst = false) {
        const std::string::size_type uiEnd = strText.find(';', uiStart);
        const std::string strItem = strText.substr(uiStart, uiEnd == std::string::npos ? uiEnd : uiEnd - uiStart);
        // One trailing semicolon is accepted: "a=1;" passes, while ";a=1" and "a=1;;b=2" fail.
        if (strItem.empty())
            return !bFirst && uiEnd == std::string::npos;
        const std::string::size_type uiEquals = strItem.find('=');
        // An item needs exactly one equals sign with text on both sides, so "a=", "=1" and "a=b=c"
        // are refused.
        if (uiEquals == std::string::npos || uiEquals == 0 || uiEquals + 1 == strItem.size() ||
            strItem.find('=', uiEquals + 1) != std::string::npos)
            return false;
        if (!StoreItem(strItem.substr(0, uiEquals).c_str(), strItem.substr(uiEquals + 1).c_str(), bPrivate))
            return false;
        if (uiEnd == std::string::npos)
            return true;
        uiStart = uiEnd + 1;
    }
}

bool StationURL::StoreItem(const String& strKey, const String& strValue, bool bPrivate)
{
    // In the private part "address" and "port" are ordinary keys. In the public part they go into
    // the socket address, so GetStringParameter does not find them. A repeated key keeps its last
    // value.
    if (bPrivate) {
        m_mapPrivate[strKey] = strValue;
    } else if (std::strcmp(strKey.CStr(), "address") == 0) {
        if (!ResolveAddress(strValue.CStr()))
            return false;
    } else if (std::strcmp(strKey.CStr(), "port") == 0) {
        m_oAddress.SetHostPort(static_cast<qUnsignedInt16>(std::atoi(strValue.CStr())));
    } else {
        m_mapString[strKey] = strValue;
    }
    BinaryChanged();
    return true;
}

bool StationURL::ResolveAddress(const qChar* szAddress)
{
    qUnsignedInt32 uiAddress = 0;
    // A dotted quad is used directly; anything else is treated as a host name and must be looked
    // up.
    if (!ParseDottedQuad(szAddress, uiAddress)) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "Inet Address \"%s\" requires a lookup", szAddress);
        if (!platform::net::lookupHost(szAddress, uiAddress))
            return false;
    }
    // The port is carried over into the new address, so "port" may come before "address" in the
    // text.
    const qUnsignedInt16 uiPort = m_oAddress.GetHostPort();
    m_oAddress = SocketAddress::FromHost(uiAddress, uiPort);
    return true;
}

void StationURL::Format()
{
    VX_SYSTEMCHECK_TEXT(m_bDataValid, "m_bDataValid");
    // The one character held back leaves space for the terminator.
    TextBuilder builder(kTextBufferSize - 1);
    // A URL of no known scheme comes from text that did not parse: it formats without a scheme
    // and stays not valid, rather than ending the process over text from outside.
    const qChar* szScheme = SchemeOf(m_eType);
    if (szScheme != nullptr)
        builder.Scheme(szScheme);
    // A zero address or port counts as unset and is left out.
    if (m_oAddress.m_uiAddress != 0)
        builder.Item(";", std::string("address=") + DottedAddress(m_oAddress.GetHostAddress()).CStr());
    if (m_oAddress.m_uiPort != 0)
        builder.Item(";", "port=" + std::to_string(m_oAddress.GetHostPort()));
    for (const auto& item : m_mapString)
        builder.Item(";", std::string(item.first.CStr()) + "=" + item.second.CStr());
    for (const auto& item : m_mapInt)
        builder.Item(";", std::string(item.first.CStr()) + "=" + std::to_string(item.second));
    builder.StartPrivatePart();
    bool bFirstPrivate = true;
    for (const auto& item : m_mapPrivate) {
        // The hash is part of the first private item, so both fit or neither does, and no lone
        // hash is left at the end.
        builder.Item(";", std::string(bFirstPrivate ? "#" : "") + item.first.CStr() + "=" + item.second.CStr());
        bFirstPrivate = false;
    }
    m_strText = builder.Text().c_str();
    m_bStrValid = true;
    // A text that had to drop items is kept but marked not valid, as it no longer carries all the
    // data.
    m_bValid = szScheme != nullptr && !builder.IsFull();
}

// The URL is not const because GetText may have to format it first.
StringStream& operator<<(StringStream& stream, StationURL& oURL) { return stream << oURL.GetText(); }

} // namespace Vexmar
