#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class StreamSettings;

// The smoothed round-trip time and its deviation, scaled by 8 and 4, and the retransmission
// time-out they give.
class RoundTripEstimator {
public:
    explicit RoundTripEstimator(qUnsignedInt32 uiInitialRTT)
        : m_uiSmoothed8(uiInitialRTT * 8), m_uiLastSample(uiInitialRTT)
    {
    }
    void Update(qUnsignedInt32 uiSampleMs);
    qUnsignedInt32 GetRTT() const { return m_uiSmoothed8 / 8; }
    qUnsignedInt32 GetRTO() const { return m_uiSmoothed8 / 8 + (m_uiDeviation4 & ~3u); }
    qUnsignedInt32 GetSmoothed8() const { return m_uiSmoothed8; }
    qUnsignedInt32 GetDeviation4() const { return m_uiDeviation4; }
    qUnsignedInt32 GetLastSample() const { return m_uiLastSample; }

    // The sample an acknowledged reliable packet gives from the time since its transmission: 30 ms
    // up to 15 ms, else that time plus 15 ms.
    static qUnsignedInt32 PacketSample(qUnsignedInt32 uiElapsedMs) { return uiElapsedMs <= 15 ? 30 : uiElapsedMs + 15; }
    // Only a packet sent once, and fewer times than the settings' limit, gives a sample.
    static bool GivesSample(qUnsignedInt32 uiTransmissions, const StreamSettings& settings);
    // The interval before transmission number uiCount (1 for the first) is sent again.
    static qUnsignedInt32 RetransmissionInterval(qUnsignedInt32 uiCount, qUnsignedInt32 uiRTO,
                                                 const StreamSettings& settings);

private:
    qUnsignedInt32 m_uiSmoothed8;
    qUnsignedInt32 m_uiDeviation4 = 0;
    qUnsignedInt32 m_uiLastSample;
};

} // namespace Vexmar
