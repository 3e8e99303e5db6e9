/*
 * Keeps a copy of one statistics record and, for a valid user index, passes usage counts to the
 * tracking manager.
 */
#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"

DOTelemetry::DOTelemetry(uint32_t kind, uint32_t userIndex, uint8_t profileByte, const uint32_t (&values)[kValueCount])
    : m_kind(kind), m_userIndex(userIndex), m_profileByte(profileByte)
{
    for (int i = 0; i < kValueCount; ++i)
        m_values[i] = values[i];
}

void DOTelemetry::run()
{
    if (m_userIndex >= kMaxUsers)
        return;
    // For this kind the first value names the event to count; without a tracking manager it is
    // dropped.
    if (m_kind == KindUsageCounter) {
        if (TrackingManager* tracking = TrackingManager::getInstance())
            tracking->countUsage(static_cast<int32_t>(m_values[0]));
    }
}
