#pragma once

#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

namespace Vexmar {

// One candidate URL of a remote station that the NAT traversal engine probes.
class URLProbe {
public:
    static constexpr qUnsignedInt32 kNoPingTime = 0xFFFFFFFFu;

    URLProbe(const StationURL& oURL, Time tExpiry, bool bRelayRequest)
        : m_oURL(oURL), m_tExpiry(tExpiry), m_bRelayRequest(bRelayRequest)
    {
    }

    // Same dotted address (an absent and an empty one are equal) and same GVCID (absent: 0); the
    // port takes no part.
    static bool SameStation(StationURL& oFirst, StationURL& oSecond);
    bool Matches(StationURL& oURL) { return SameStation(m_oURL, oURL); }

    StationURL m_oURL;
    Time m_tExpiry;
    qUnsignedInt32 m_uiPingTime = kNoPingTime;
    Time m_tLastUpdate;
    bool m_bRelayRequest;
    qUnsignedInt32 m_uiProbesSent = 0;
};

} // namespace Vexmar
