#pragma once

#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// The bundling clock of a stream type: packets queued after its value wait, so that packets
// queued within one granularity can leave in one datagram. A granularity of 0 holds nothing back.
class SendClock {
public:
    virtual ~SendClock() = default;

    // The clock's value after refreshing it to now when more than the granularity has passed.
    Time Read(Time tNow);

    // The writer adds the payload-size field; only packets with it can share a datagram.
    bool m_bIncludePayloadSize = false;
    qUnsignedInt32 m_uiGranularity = 0;
    Time m_tLastClock;
};

} // namespace Vexmar
