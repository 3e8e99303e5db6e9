/*
 * Resets the running track with the given flags, at a checkpoint settled at construction or at
 * none. The constructor with a reason takes the start checkpoint of the track running at that
 * moment, the other takes the node it is given. The run does nothing once the reset was called
 * off.
 */
#include "Source/DelayedOperation/tDOTrackReset.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

namespace {

Track* runningTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

} // namespace

DOTrackReset::DOTrackReset(uint32_t resetFlags, const char* reason, int32_t frames)
    : DOTrackReset(resetFlags, frames, nullptr)
{
    (void)reason;
    if (Track* track = runningTrack())
        m_pCheckpoint = track->getStartCheckpointNode();
}

DOTrackReset::DOTrackReset(uint32_t resetFlags, int32_t frames, CheckpointNode* checkpoint)
    : m_resetFlags(resetFlags), m_pCheckpoint(checkpoint)
{
    m_framesToWait = frames;
}

void DOTrackReset::run()
{
    Track* track = runningTrack();
    if (track == nullptr || m_calledOff)
        return;
    // The track may have lost the node while the operation waited, so membership is confirmed
    // before m_value is read below. A null checkpoint skips this test and reaches the track as
    // null.
    if (m_pCheckpoint != nullptr && !track->isCheckpointNode(m_pCheckpoint)) {
        KZ_LOG_WARNING("Track reset 0x%x at a checkpoint that left the track\n", m_resetFlags);
        return;
    }
    track->reset(m_resetFlags, m_pCheckpoint != nullptr ? m_pCheckpoint->m_value : nullptr);
}

DODelayedTrackReset::DODelayedTrackReset(uint32_t resetFlags, int32_t frames, CheckpointNode* checkpoint)
    : DOTrackReset(resetFlags, frames, checkpoint)
{
}
