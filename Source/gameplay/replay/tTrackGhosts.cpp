/*
 * Holds the ghost opponents of a single-player race, labels them for display and moves their
 * markers along with race time. setGhostOpponents fills m_activeGhosts and m_ghostRecords,
 * placeGhosts reads both, and disableGhost clears them together with the shown names. The sampling
 * methods pass their command to the game object's movement recorder and do nothing when there is
 * none.
 */
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"

#include <algorithm>
#include <cstring>
#include <vector>

GhostOpponentDirectory& Track::ghostDirectory() const
{
    // A shared empty directory takes the place of an unattached one, so callers need no null
    // check.
    static GhostOpponentDirectory absent;
    return m_ghostDirectory != nullptr ? *m_ghostDirectory : absent;
}

void Track::setGhostOpponents(const BikeMovementRecord* records, int32_t count, bool fromSharing)
{
    m_activeGhosts = records != nullptr ? std::max(count, 0) : 0;
    // Only the pointer is kept: the records must stay alive until disableGhost or the next call
    // here. It is non-null exactly when the count is positive.
    m_ghostRecords = m_activeGhosts > 0 ? records : nullptr;
    GhostOpponentDirectory& directory = ghostDirectory();
    const uint64_t self = directory.localUserId();
    const uint64_t rival = directory.chosenOpponentId();
    std::vector<GhostOpponentEntry> entries(static_cast<size_t>(m_activeGhosts));
    for (int32_t i = 0; i < m_activeGhosts; ++i) {
        GhostOpponentDirectory::Identity who;
        if (fromSharing) {
            KZ_LOG_INFO("Get ugc ghost opponent %d\n", i);
            who = directory.sharedOpponent(i);
        } else {
            who = directory.statsOpponent(i);
        }
        GhostOpponentEntry& entry = entries[static_cast<size_t>(i)];
        // A longer name is cut to kMaxName bytes, which leaves the next index for the terminator.
        const size_t length = std::min<size_t>(who.name.size(), GhostOpponentEntry::kMaxName);
        std::memcpy(entry.name, who.name.data(), length);
        entry.name[length] = '\0';
        entry.playerId = who.id;
        // The own id is tested first, so it wins over the rival; a rival id of 0 means none is
        // chosen.
        if (who.id == self)
            entry.type = GhostOpponentEntry::TypeOwn;
        else if (rival != 0 && who.id == rival)
            entry.type = GhostOpponentEntry::TypeRival;
        else
            entry.type = GhostOpponentEntry::TypeOther;
        entry.profileIcon = directory.profileIcon(who.id);
    }
    directory.showGhostNames(entries.data(), m_activeGhosts);
}

void Track::disableGhost()
{
    KZ_LOG_INFO("disableGhost, m_activeGhosts: %d \n", m_activeGhosts);
    m_activeGhosts = 0;
    m_ghostRecords = nullptr;
    ghostDirectory().showGhostNames(nullptr, 0);
}

void Track::placeGhosts()
{
    if (m_gameType != GameTypeSinglePlayer || m_activeGhosts <= 0 || m_ghostRecords == nullptr)
        return;
    // 90 ticks give 1500 ms. The product is formed in 64 bits because 32 would overflow past
    // 2147483 ticks.
    const auto timeMs = static_cast<int32_t>(static_cast<int64_t>(m_raceTicks) * 1000 / 60);
    const kz::Matrix<float> viewProjection = markerViewProjection();
    for (int32_t i = 0; i < m_activeGhosts; ++i)
        updateBikeMarker(i, BikeMovementDataPacker::getGhostPosition(m_ghostRecords[i], timeMs, *this, 0), viewProjection);
}

BikeMovementRecorder* Track::ghostRecorder()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pBikeMovementRecorder : nullptr;
}

void Track::startGhostSampling()
{
    if (BikeMovementRecorder* recorder = ghostRecorder())
        recorder->start(*this);
}

void Track::stopGhostSampling()
{
    if (BikeMovementRecorder* recorder = ghostRecorder())
        recorder->stop();
}

void Track::rewindGhostSampler()
{
    if (BikeMovementRecorder* recorder = ghostRecorder())
        recorder->rewindToCheckpoint(false);
}
