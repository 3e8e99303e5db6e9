/*
 * Keeps a running round-trip average and deviation in integer arithmetic and works out how long to
 * wait before a resend.
 */
#include "ViroriDeze/Transport/VXUDP/RoundTripEstimator.h"

#include "ViroriDeze/Transport/Interface/StreamSettings.h"

namespace Vexmar {

void RoundTripEstimator::Update(qUnsignedInt32 uiSampleMs)
{
    // From a round trip of 100 ms, a first sample of 140 gives an error of 40: the smoothed value
    // goes from 800 to 840 (105 ms), the deviation from 0 to 40, and the time-out becomes 145 ms.
    const qInt64 iError = static_cast<qInt64>(uiSampleMs) - static_cast<qInt64>(m_uiSmoothed8 / 8);
    m_uiSmoothed8 = static_cast<qUnsignedInt32>(static_cast<qInt64>(m_uiSmoothed8) + iError);
    const qUnsignedInt32 uiMagnitude = static_cast<qUnsignedInt32>(iError < 0 ? -iError : iError);
    m_uiDeviation4 = m_uiDeviation4 + uiMagnitude - m_uiDeviation4 / 4;
    m_uiLastSample = uiSampleMs;
}

bool RoundTripEstimator::GivesSample(qUnsignedInt32 uiTransmissions, const StreamSettings& settings)
{
    // After a resend, an acknowledgement could answer either transmission, so its timing is
    // ambiguous. A limit of 1 or 0 turns sampling off.
    return uiTransmissions == 1 && uiTransmissions < settings.m_uiRTTSampleLimit;
}

qUnsignedInt32 RoundTripEstimator::RetransmissionInterval(qUnsignedInt32 uiCount, qUnsignedInt32 uiRTO,
                                                          const StreamSettings& settings)
{
    const qReal fFactor =
        uiCount < settings.m_uiRetransmitFactorThreshold ? settings.m_fEarlyRetransmitFactor : settings.m_fLateRetransmitFactor;
    // With scaling on, count 3, a time-out of 200 and a factor of 1.5 give 900.
    const qUnsignedInt32 uiScale = settings.m_bScaleTimeoutByRetransmits ? uiCount : 1;
    const qUnsignedInt32 uiBase = uiScale * uiRTO;
    return static_cast<qUnsignedInt32>(static_cast<double>(fFactor) * static_cast<double>(uiBase));
}

} // namespace Vexmar
