#pragma once

#include <cstdint>

// The main loop's frame statistics. The online line "[LIVE]: nat=%s, rtt=%ums\n" carries the name
// of the online subsystem's NAT type and the round trip of the QoS client's server record. It is
// logged when either value differs from the last line, so the log shows every change without a
// line per frame.
class FrameStatistics {
public:
    // Logs the line for these values unless the last line had the same; true when it logged.
    bool reportLive(uint32_t natType, uint32_t roundTripMs);
    // The values of the online subsystem and its QoS client (0 for a missing one); nothing
    // without the online subsystem.
    bool reportLiveFromOnline();

private:
    bool m_liveReported = false;
    uint32_t m_natType = 0;
    uint32_t m_roundTripMs = 0;
};
