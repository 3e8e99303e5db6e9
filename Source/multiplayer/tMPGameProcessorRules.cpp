// The same-screen race rules: every bike must stay within one camera view, so a bike that falls
// too far behind the leader is taken out, and a crashed bike does not restart at its own
// checkpoint but waits until the group can restart together at a shared one. Besides, what the
// players see of the other bikes each frame: remote bikes near the local bike fade, bikes waiting
// for the shared respawn pulse.
#include "Source/multiplayer/tMPGameProcessor.h"

#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <cmath>

namespace {

using MPRulesCheckpointNode = kz::List<Checkpoint*>::Node;

// The shared respawn runs on the main thread between frames, on the first row.
constexpr int32_t kMPRulesRespawnRow = 0;
// The reset flags of the group's restart when the last bike faults.
constexpr uint32_t kMPRulesResetFlags = Track::ResetStartRecording;

Track* mpRulesTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

bool mpRulesFinished(const Bike& bike)
{
    return bike.hasFlag(Bike::FlagRaceOver | Bike::FlagFinishQueued | Bike::FlagFinishReached);
}

// Where the checkpoint stands on the bike's driving line (the line's sample units), or -1 when
// the bike rides no lane the checkpoint knows.
float mpRulesCheckpointPosition(const MPRulesCheckpointNode* node, const Bike& bike)
{
    const int32_t line = bike.getDrivingLine();
    if (node == nullptr || node->m_value == nullptr || line < 0 || line >= Checkpoint::kLines)
        return -1.0f;
    return node->m_value->m_linePosition[line];
}

// How far (metres along its line) the bike is beyond the checkpoint; negative before it.
float mpRulesDistanceBeyond(const MPRulesCheckpointNode* node, const Bike& bike)
{
    const float checkpoint = mpRulesCheckpointPosition(node, bike);
    const DrivingLine* line = bike.getDrivingLineRecord();
    if (checkpoint < 0.0f || line == nullptr)
        return 0.0f;
    return line->getDistanceBetweenFractional(checkpoint, bike.getLinePosition());
}

} // namespace

GameProcessor* MPGameProcessor::raceProcessor() const
{
    return m_gameProcessor != nullptr ? m_gameProcessor : GameProcessor::ofGame();
}

void MPGameProcessor::tickRules()
{
    if (m_session == nullptr || m_session->getSessionSettings().m_type.value != GameSession::TypeLocal)
        return;
    if (mpRulesTrack() == nullptr || raceProcessor() == nullptr)
        return;
    pollKillLine();
    pollRespawns();
    resolvePendingRespawn();
}

void MPGameProcessor::pollKillLine()
{
    Track& track = *mpRulesTrack();
    GameProcessor& race = *raceProcessor();
    Bike* leader = race.getLeadingBike();
    bool found = false;
    Bike* last = race.getLastBike(found);
    if (leader == nullptr)
        return;
    // A bike far above the leader (flung off the course) takes the rider of the bike furthest
    // from the ground level with it.
    const float leaderHeight = leader->getBikeBodyPosition().y;
    for (uint32_t i = 0; i < track.getLocalBikeCount(); ++i) {
        Bike* bike = track.getLocalBike(i);
        if (!bike->isRacing() || bike->getBikeBodyPosition().y - leaderHeight <= kKillLineDistance)
            continue;
        Bike* highest = bike;
        for (uint32_t j = 0; j < track.getLocalBikeCount(); ++j) {
            Bike* other = track.getLocalBike(j);
            if (std::fabs(other->getBikeBodyPosition().y) > std::fabs(highest->getBikeBodyPosition().y))
                highest = other;
        }
        highest->doRiderDetach();
        break;
    }
    if (found && leader->getLineDistance() - last->getLineDistance() > kKillLineDistance) {
        KZ_LOG_INFO("Applying kill line to bike %u, killed by %u\n", last->getBikeNumber(), leader->getBikeNumber());
        last->doRiderDetach();
    }
}

void MPGameProcessor::pollRespawns()
{
    Track& track = *mpRulesTrack();
    // The rules may take bikes out of the race as they go: a copy of the local bikes is walked.
    Bike* bikes[Track::kMaxBikes] = {};
    const uint32_t count = std::min<uint32_t>(track.getLocalBikeCount(), Track::kMaxBikes);
    for (uint32_t i = 0; i < count; ++i)
        bikes[i] = track.getLocalBike(i);
    for (uint32_t i = 0; i < count; ++i) {
        Bike& bike = *bikes[i];
        if (!bike.hasFlag(Bike::FlagCrashProcessed) || mpRulesFinished(bike) || bike.hasFlag(Bike::FlagOutOfRace) ||
            bike.isOutUnderBailout())
            continue;
        // The crash plays for a second before the bike leaves the course.
        if (bike.m_tickCount - bike.m_crashTick <= kCrashSettleTicks)
            continue;
        applyLocalRespawningRules(bike);
    }
}

void MPGameProcessor::applyLocalRespawningRules(Bike& bike)
{
    Track& track = *mpRulesTrack();
    GameProcessor& race = *raceProcessor();
    bike.addFlags(Bike::FlagOutOfRace);
    bool found = false;
    Bike* last = race.getLastBike(found);
    if (!found) {
        KZ_LOG_INFO("\trespawning all bikes to last checkpoint\n");
        m_respawnPending = true;
        bike.removeFromRace();
        applyCheckpointToRemovedBikes(bike.getCheckpoint());
        return;
    }
    KZ_LOG_INFO("\tusing last bike's %u next checkpoint\n", last->getBikeNumber());
    MPRulesCheckpointNode* next =
        last->getCheckpoint() != nullptr ? last->getCheckpoint()->m_next : track.getStartCheckpointNode();
    if (next != nullptr && next != track.getCheckpoints().getTail()) {
        m_respawnPending = true;
        bike.removeFromRace();
        applyCheckpointToRemovedBikes(next);
        return;
    }
    // No checkpoint is left before the finish: the group restarts at the leader's checkpoint,
    // unless the leader is already far beyond it; then the bike's race is over.
    Bike* leader = race.getLeadingBike();
    MPRulesCheckpointNode* leaderCheckpoint = leader != nullptr ? leader->getCheckpoint() : nullptr;
    if (leaderCheckpoint == nullptr || mpRulesDistanceBeyond(leaderCheckpoint, *leader) >= kKillLineDistance) {
        m_respawnPending = false;
        bike.finishRace();
        return;
    }
    m_respawnPending = true;
    bike.removeFromRace();
    applyCheckpointToRemovedBikes(leaderCheckpoint);
}

void MPGameProcessor::applyCheckpointToRemovedBikes(MPRulesCheckpointNode* checkpoint)
{
    Track& track = *mpRulesTrack();
    m_respawnCheckpoint = checkpoint;
    if (checkpoint == nullptr)
        return;
    for (uint32_t i = 0; i < track.getRespawnCount(); ++i)
        track.getRespawnQueueBike(i)->setCheckpoint(checkpoint);
}

void MPGameProcessor::resolvePendingRespawn()
{
    if (!m_respawnPending)
        return;
    Track& track = *mpRulesTrack();
    bool found = false;
    Bike* last = raceProcessor()->getLastBike(found);
    if (found && last->getLinePosition() < mpRulesCheckpointPosition(m_respawnCheckpoint, *last))
        return;
    m_respawnPending = false;
    // With every bike out the respawn is asked for by the first waiting bike: all restart at rest.
    Bike* asking = found ? last : track.getRespawnQueueBike(0);
    GameBase* game = GameBase::getInstance();
    if (asking == nullptr || game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    game->m_pDelayedOperationQueue->queueOperation(new DOBikeModify(DOBikeModify::KindRespawn, asking),
                                                   kMPRulesRespawnRow, 0);
}

void MPGameProcessor::resetAtFaultedLastBike(uint32_t member)
{
    Track* track = mpRulesTrack();
    if (!m_respawnPending || track == nullptr || raceProcessor() == nullptr)
        return;
    Bike* bike = track->findRemoteBike(member);
    bool found = false;
    if (bike == nullptr || raceProcessor()->getLastBike(found) != bike || !found)
        return;
    // The last checkpoint the bike has passed: the chain from the start while the bike stands at
    // or beyond the next one on its line.
    MPRulesCheckpointNode* passed = track->getStartCheckpointNode();
    while (passed != nullptr && passed->m_next != nullptr) {
        const float next = mpRulesCheckpointPosition(passed->m_next, *bike);
        if (next < 0.0f || bike->getLinePosition() < next)
            break;
        passed = passed->m_next;
    }
    queueTrackReset(kMPRulesResetFlags, "back", passed);
}

// ------------------------------------------------------------------------------------------------
// The track's frame

void MPGameProcessor::fadeRemoteBikes()
{
    Track* track = mpRulesTrack();
    if (track == nullptr || track->getGameType() != Track::GameTypeGlobalMultiplayer ||
        track->getGameMode() == Track::kGameModeSupercross || track->getRemoteBikeCount() == 0)
        return;
    const Bike* local = track->getPlayerBike();
    if (local == nullptr)
        return;
    const uint32_t remotes = track->getRemoteBikeCount();
    auto fade = [&](Bike& remote) {
        const float apart = std::fabs(remote.getLineDistance() - local->getLineDistance());
        remote.setModelOpacity(std::min(apart / kRemoteFadeDistance, 1.0f));
    };
    if (m_remoteFadeIndex < 0) {
        for (uint32_t i = 0; i < remotes; ++i)
            fade(*track->getRemoteBike(i));
        m_remoteFadeIndex = 0;
        return;
    }
    m_remoteFadeIndex = static_cast<uint32_t>(m_remoteFadeIndex + 1) < remotes ? m_remoteFadeIndex + 1 : 0;
    fade(*track->getRemoteBike(static_cast<uint32_t>(m_remoteFadeIndex)));
}

void MPGameProcessor::pulseRemovedBikes()
{
    Track* track = mpRulesTrack();
    if (track == nullptr)
        return;
    for (uint32_t i = 0; i < track->getRespawnCount(); ++i)
        track->getRespawnQueueBike(i)->pulseModelOpacity();
}

bool MPGameProcessor::hasRemovedBike() const
{
    const Track* track = mpRulesTrack();
    if (track == nullptr)
        return false;
    for (uint32_t i = 0; i < track->getRemoteBikeCount(); ++i) {
        if (track->getRemoteBike(i)->hasFlag(Bike::FlagOutOfRace))
            return true;
    }
    return false;
}
