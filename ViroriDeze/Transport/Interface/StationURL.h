#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

#include <cstring>
#include <map>

namespace Vexmar {

class StringStream;

// The address of a station: a scheme, an IPv4 socket address and key=value parameters, with the
// text form "vxudp:/address=1.2.3.4;port=3074;sid=15#private=1". Text and binary form are
// converted lazily; a text that does not parse leaves the URL not valid.
class StationURL {
public:
    enum URLType : qUnsignedInt32 { Unknown = 0, VXUDP = 1, VXUDPS = 2, UDP = 3 };
    // The most characters a formatted text holds, its terminator included.
    static constexpr qUnsignedInt32 kTextBufferSize = 1024;

    StationURL();
    StationURL(const String& strText);
    StationURL(const qChar* szText);
    StationURL(const StationURL& other);
    ~StationURL() = default;
    StationURL& operator=(const StationURL& other);
    StationURL& operator=(const String& strText);

    // Whether the text's public items name an address and every address item is a dotted quad,
    // so that reading the text looks no host name up.
    static bool HasDottedAddress(const qChar* szText);

    void SetText(const qChar* szText);
    const String& GetText();
    bool IsValid();
    URLType GetURLType();
    void SetURLType(URLType eType);
    // Text forms equal byte for byte.
    bool operator==(StationURL& other);
    // "URL: " + the text when the trace mask shares a bit with uiMask.
    void Trace(qUnsignedInt32 uiMask);

    // The dotted address, empty when it is 0.
    String GetAddress();
    // A dotted quad, or a host name looked up now; false (and not valid) when the look-up fails.
    bool SetAddress(const qChar* szAddress);
    qUnsignedInt16 GetPort();
    void SetPort(qUnsignedInt16 uiPort);
    const SocketAddress& GetSocketAddress();
    void SetSocketAddress(const SocketAddress& oAddress);

    // The integer parameter; else a string parameter of the key read as a decimal number and moved
    // to the integers; else the default.
    qInt32 GetIntParameter(const qChar* szKey, qInt32 iDefault);
    qResult SetIntParameter(const qChar* szKey, qInt32 iValue);
    // The public or private string parameter, or null when there is none.
    const qChar* GetStringParameter(const qChar* szKey, bool bPrivate = false);
    void SetStringParameter(const qChar* szKey, const qChar* szValue, bool bPrivate = false);

    qByte GetStreamID();
    void SetStreamID(qUnsignedInt32 uiStreamID);
    qInt32 GetStreamType();
    void SetStreamType(qInt32 iStreamType);
    qInt32 GetPID();
    void SetPID(qInt32 iPID);
    qInt32 GetCID();
    void SetCID(qInt32 iCID);
    qInt32 GetGVCID();
    // 0 removes the parameter.
    void SetGVCID(qInt32 iGVCID);
    qInt32 GetType();

private:
    struct KeyLess {
        bool operator()(const String& a, const String& b) const { return std::strcmp(a.CStr(), b.CStr()) < 0; }
    };
    using IntMap = std::map<String, qInt32, KeyLess>;
    using StringMap = std::map<String, String, KeyLess>;

    void NeedBinary();
    void NeedText();
    void Parse();
    void Format();
    bool ParseItems(const String& strPart, bool bPrivate);
    bool StoreItem(const String& strKey, const String& strValue, bool bPrivate);
    bool ResolveAddress(const qChar* szAddress);
    void BinaryChanged();

    String m_strText;
    SocketAddress m_oAddress;
    URLType m_eType = VXUDP;
    IntMap m_mapInt;
    StringMap m_mapString;
    StringMap m_mapPrivate;
    bool m_bStrValid = false;
    bool m_bDataValid = true;
    bool m_bValid = true;
};

// Appends the URL's text.
StringStream& operator<<(StringStream& stream, StationURL& oURL);

} // namespace Vexmar
