#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// Where the account log-ins find the back end: for each of three environments the server's host
// and port, the title's access key and the guest account's password. The constructor gives all
// three the same values and warns, once, when they cannot serve (no host, port 0 or no access
// key); the values are kept all the same.
class SandboxConnectionInfo {
public:
    struct Entry {
        String m_strHost;
        qUnsignedInt16 m_uiPort = 0;
        String m_strAccessKey;
        String m_strGuestKey;
    };
    static constexpr qUnsignedInt32 kNbEntries = 3;
    // The entry the account log-ins use.
    static constexpr qUnsignedInt32 kAccountLogInEntry = 2;

    SandboxConnectionInfo(const String& strHost, qUnsignedInt16 uiPort, const String& strAccessKey,
                          const String& strGuestKey);

    const Entry& GetEntry(qUnsignedInt32 uiIndex) const { return m_aEntries[uiIndex < kNbEntries ? uiIndex : 0]; }
    // Whether the first entry can serve: a host, a port and an access key.
    bool IsValid() const;

private:
    Entry m_aEntries[kNbEntries];
};

} // namespace Vexmar
