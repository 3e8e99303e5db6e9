// The bikes of the track: the local bikes with their controllers, the removed bikes, the respawn
// queue and the remote bikes; adding and removing local bikes, the respawn, the read-outs over
// all bikes and the ranking records.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>

namespace track_bikes {

// Mask for hasFlag by which getLocalRacePosition tells finished bikes from those still under way;
// writeSessionRanking tests Bike::FlagFinishReached instead.
constexpr uint32_t kBikeCrossedFinish = 0x200;

} // namespace track_bikes

// Appends a bike to the local table and points the controller at its slot: with two bikes present,
// controller 3 gets slot 2. The track owns the bike and deletes it later. Callers must expect
// null, and they set the player number and driving line themselves afterwards.
Bike* Track::addLocalBike(int32_t controller)
{
    // The controller indexes m_controllerToLocalBike below, so it is checked before anything is
    // allocated.
    if (controller < 0 || controller >= kMaxBikes) {
        KZ_LOG_WARNING("Invalid bike controller index %u when adding bike\n", static_cast<unsigned>(controller));
        return nullptr;
    }
    if (m_localBikeCount >= static_cast<uint32_t>(kMaxBikes)) {
        KZ_LOG_WARNING("No free local bike slot for controller %u\n", static_cast<unsigned>(controller));
        return nullptr;
    }
    auto* bike = new Bike(*this, 0);
    const uint32_t slot = m_localBikeCount++;
    m_localBikes[slot] = bike;
    m_controllerToLocalBike[controller] = static_cast<int32_t>(slot);
    bike->setControllerIndex(controller);
    KZ_LOG_INFO("Adding local bike under  <%u:ctrl=%u>\n", slot, static_cast<unsigned>(controller));
    return bike;
}

// Breaks only the link from controller to bike; the bike stays in the local table. Unless another
// controller leads to it, findControllerOfPlayer then gives -1 for it and removeLocalBike refuses
// to take it out.
void Track::clearControllerSlot(int32_t controller)
{
    if (controller < 0 || controller >= kMaxBikes) {
        KZ_LOG_WARNING("Invalid bike controller index %u when removing bike\n", static_cast<unsigned>(controller));
        return;
    }
    m_controllerToLocalBike[controller] = -1;
}

// Takes the bike out of play without deleting it: it moves to m_removedBikes, from where
// restoreBikes brings it back or clearRemovedBikes deletes it. The checks come before the first
// change, so a refused call leaves the tables as they were.
void Track::removeLocalBike(Bike* bike, bool force)
{
    // Without force the last local bike stays.
    if (!force && m_localBikeCount <= 1)
        return;
    uint32_t slot = 0;
    while (slot < m_localBikeCount && m_localBikes[slot] != bike)
        ++slot;
    if (bike == nullptr || slot == m_localBikeCount)
        return;
    // Must be looked up before the tables change, because the search goes through both the
    // controller map and the slots.
    const int32_t controller = findControllerOfPlayer(bike->getBikeNumber());
    KZ_LOG_INFO("Removing local bike %u at controlled index %d\n", bike->getBikeNumber(), controller);
    if (controller < 0) {
        KZ_LOG_WARNING("\tcontroller id not found!\n");
        return;
    }
    // Room was made when the bike joined: removed and local bikes together are at most four.
    if (m_removedBikeCount >= static_cast<uint32_t>(kMaxBikes))
        return;
    // The slots behind the removed one move down by one, and the map must follow. Removing slot 1
    // of three turns entry 2 into 1 and leaves 0 alone; the removed bike's own entry, also 1, is
    // cleared just after the loop.
    for (int32_t& entry : m_controllerToLocalBike) {
        if (entry > static_cast<int32_t>(slot))
            --entry;
    }
    m_controllerToLocalBike[controller] = -1;
    bike->destroyObjects(false);
    // Otherwise the next respawnBikes would respawn a bike that is no longer in the local table.
    removeFromRespawnQueue(bike);
    for (uint32_t i = slot + 1; i < m_localBikeCount; ++i)
        m_localBikes[i - 1] = m_localBikes[i];
    m_localBikes[--m_localBikeCount] = nullptr;
    // The controller is kept with the bike so that restoreBikes can link the two again.
    m_removedBikes[m_removedBikeCount++] = RemovedBike{controller, bike};
}

// Ends the chance of a restore: the removed bikes are deleted and their entries emptied.
void Track::clearRemovedBikes()
{
    KZ_LOG_INFO("Clearing %u removed bikes\n", m_removedBikeCount);
    for (uint32_t i = 0; i < m_removedBikeCount; ++i) {
        KZ_LOG_INFO("\tbike %u\n", m_removedBikes[i].bike->getBikeNumber());
        // Must come before the delete, or the game processor could go on following a freed bike.
        forgetFollowedBike(m_removedBikes[i].bike);
        delete m_removedBikes[i].bike;
        m_removedBikes[i] = RemovedBike{};
    }
    m_removedBikeCount = 0;
}

// Puts removed bikes back at the end of the local table, so a bike may return to another slot than
// it had. With A in slot 0 and B in slot 1, removing and restoring A leaves B in 0 and A in 1, and
// A's controller is pointed at 1.
void Track::restoreBikes()
{
    m_menuRequestSent = 0;
    KZ_LOG_INFO("Restoring %u removed bikes\n", m_removedBikeCount);
    for (uint32_t i = 0; i < m_removedBikeCount; ++i) {
        RemovedBike& removed = m_removedBikes[i];
        Bike* bike = removed.bike;
        // Removal called destroyObjects on the bike, so its item is created again before it is
        // reset to its checkpoint.
        bike->createItem();
        const uint32_t slot = m_localBikeCount++;
        m_localBikes[slot] = bike;
        if (removed.controllerIndex >= 0 && removed.controllerIndex < kMaxBikes)
            m_controllerToLocalBike[removed.controllerIndex] = static_cast<int32_t>(slot);
        KZ_LOG_INFO("\trestoring bike %u\n", bike->getBikeNumber());
        bike->resetToCheckpoint(false);
        removed = RemovedBike{};
    }
    m_removedBikeCount = 0;
}

void Track::respawnBikes(const kz::Vector3<float>& velocity)
{
    KZ_LOG_INFO("Respawning %u bikes!\n", m_respawnCount);
    // Taken before the queue is emptied. It compares counts: two queued of two local bikes gives
    // true, one of two gives false.
    const bool atRest = m_respawnCount == m_localBikeCount;
    // The bikes respawn from a copy: a respawn may queue or finish bikes.
    Bike* queued[kMaxBikes] = {};
    const uint32_t count = m_respawnCount;
    for (uint32_t i = 0; i < count; ++i)
        queued[i] = m_respawnQueue[i];
    // Emptied before the first respawn, so a bike queued during the loop below lands in a fresh
    // queue and waits for the next call.
    for (Bike*& entry : m_respawnQueue)
        entry = nullptr;
    m_respawnCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        queued[i]->respawn(atRest, &velocity);
}

// True only when the bike was added; null, a full queue and a bike already waiting give false.
// Bikes keep the order in which they were queued.
bool Track::queueForRespawn(Bike* bike)
{
    if (bike == nullptr || m_respawnCount >= static_cast<uint32_t>(kMaxBikes))
        return false;
    for (uint32_t i = 0; i < m_respawnCount; ++i) {
        if (m_respawnQueue[i] == bike)
            return false;
    }
    m_respawnQueue[m_respawnCount++] = bike;
    return true;
}

// Compacts the queue in place and keeps its order: A, B, C without B becomes A, C, null with a
// count of 2. A bike that is not queued changes nothing.
void Track::removeFromRespawnQueue(Bike* bike)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_respawnCount; ++i) {
        if (m_respawnQueue[i] != bike)
            m_respawnQueue[kept++] = m_respawnQueue[i];
    }
    for (uint32_t i = kept; i < m_respawnCount; ++i)
        m_respawnQueue[i] = nullptr;
    m_respawnCount = kept;
}

// The ids are indexed by controller, not by bike slot. The parameter is really a pointer, so the
// caller must supply kMaxBikes entries.
void Track::setControllerBikeIds(const int32_t ids[kMaxBikes])
{
    for (int i = 0; i < kMaxBikes; ++i)
        m_controllerBikeIds[i] = ids[i];
}

// Returns the lowest controller whose bike carries the player's number, or -1 when none does.
int32_t Track::findControllerOfPlayer(uint32_t playerId) const
{
    for (int32_t controller = 0; controller < kMaxBikes; ++controller) {
        const int32_t slot = m_controllerToLocalBike[controller];
        // An entry can be -1 or point past the table, since deleteBikeTables lowers the count
        // without touching the map; both are skipped before the slot is read.
        if (slot >= 0 && static_cast<uint32_t>(slot) < m_localBikeCount &&
            m_localBikes[slot]->getBikeNumber() == playerId)
            return controller;
    }
    return -1;
}

// Appends to out without clearing it, local and remote bikes mixed in the order sortByProgress
// gives. Bikes that are not racing are left out.
void Track::collectActiveBikes(kz::DynamicArray<Bike*>& out) const
{
    BikeProgress ranked[kMaxBikes * 2];
    int count = 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (m_localBikes[i]->isRacing())
            ranked[count++] = BikeProgress{m_localBikes[i], m_localBikes[i]->getLinePosition()};
    }
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        if (m_remoteBikes[i]->isRacing())
            ranked[count++] = BikeProgress{m_remoteBikes[i], m_remoteBikes[i]->getLinePosition()};
    }
    sortByProgress(ranked, count);
    for (int i = 0; i < count; ++i)
        out.pushBack(ranked[i].bike);
}

// The result depends on the game type: a fixed 1 for a single player, the number of local bikes
// across the finish for local multiplayer, and otherwise the place of the first local bike among
// the remote ones.
int32_t Track::getLocalRacePosition() const
{
    if (m_gameType == GameTypeSinglePlayer)
        return 1;
    if (m_gameType == GameTypeLocalMultiplayer) {
        // With two of three local bikes across the finish this gives 2, and 0 before the first one
        // arrives.
        int32_t finished = 0;
        for (uint32_t i = 0; i < m_localBikeCount; ++i)
            finished += m_localBikes[i]->hasFlag(track_bikes::kBikeCrossedFinish) ? 1 : 0;
        return finished;
    }
    // Room for the one local player and a full remote table.
    BikeProgress ranked[kMaxBikes + 1];
    int count = 0;
    int32_t finishedRemote = 0;
    Bike* player = m_localBikeCount > 0 ? m_localBikes[0] : nullptr;
    if (player != nullptr && !player->hasFlag(track_bikes::kBikeCrossedFinish))
        ranked[count++] = BikeProgress{player, player->getLinePosition()};
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        Bike* bike = m_remoteBikes[i];
        // Finished remote bikes are counted rather than sorted, as they are ahead of the player
        // whatever their line position.
        if (bike->hasFlag(track_bikes::kBikeCrossedFinish))
            ++finishedRemote;
        else
            ranked[count++] = BikeProgress{bike, bike->getLinePosition()};
    }
    sortByProgress(ranked, count);
    // With one remote bike finished and the player second among the rest, i is 1 and the place is
    // 1 + 1 + 1 = 3. A player who has finished, or no local bike at all, is not in the list and
    // gives -1.
    for (int i = 0; i < count; ++i) {
        if (ranked[i].bike == player)
            return i + finishedRemote + 1;
    }
    return -1;
}

void Track::addRankingDataForBike(Bike* bike)
{
    if (bike == nullptr || m_gameType == GameTypeSinglePlayer)
        return;
    writeSessionRanking(bike);
}

// Includes the removed bikes, so players whose bike was taken out still get a result. The game
// type is not checked here; writeSessionRanking does nothing without a session.
void Track::addRankingDataForAll()
{
    for (uint32_t i = 0; i < m_removedBikeCount; ++i)
        writeSessionRanking(m_removedBikes[i].bike);
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        writeSessionRanking(m_localBikes[i]);
}

// Compares addresses without reading the bike. Removed bikes do not count as bikes of the track.
bool Track::isTrackBike(const Bike* bike) const
{
    if (bike == nullptr)
        return false;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (m_localBikes[i] == bike)
            return true;
    }
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        if (m_remoteBikes[i] == bike)
            return true;
    }
    return false;
}

// The node is only compared, never read, so a pointer whose checkpoint may be gone can be asked
// about.
bool Track::isCheckpointNode(const kz::List<Checkpoint*>::Node* node) const
{
    for (const kz::List<Checkpoint*>::Node* it = m_checkpoints.getHead(); it != nullptr; it = it->m_next) {
        if (it == node)
            return true;
    }
    return false;
}

// A missing bike gives 0, which the caller cannot tell from a real time of 0; the index read-out
// below does the same.
int32_t Track::getLocalBikeCheckpointTime(uint32_t index) const
{
    const Bike* bike = getLocalBike(index);
    return bike != nullptr ? static_cast<int32_t>(bike->getCheckpointTime()) : 0;
}

int32_t Track::getLocalBikeCheckpointIndex(uint32_t index) const
{
    const Bike* bike = getLocalBike(index);
    return bike != nullptr ? bike->getCheckpointIndex() : 0;
}

// Local bikes from the last slot to the first, then the remote bikes likewise; the removed bikes
// are put back first so that they go with them.
void Track::deleteAllBikes()
{
    // deleteBikeTables walks only the local and remote tables, so bikes left in the removed list
    // would not be deleted.
    restoreBikes();
    deleteBikeTables();
}

// Leaves the processor alone when it follows another bike; clearFollowTarget drops the target
// whichever bike it is.
void Track::forgetFollowedBike(const Bike* bike)
{
    GameProcessor* processor = GameProcessor::ofGame();
    if (processor != nullptr && processor->getFollowedBike() == bike)
        processor->setFollowedBike(nullptr);
}

void Track::clearFollowTarget()
{
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->setFollowedBike(nullptr);
}

void Track::deleteBikeTables()
{
    // The queue holds plain pointers to the bikes, so it is emptied before they are deleted.
    m_respawnCount = 0;
    for (Bike*& entry : m_respawnQueue)
        entry = nullptr;
    while (m_localBikeCount > 0) {
        // The count drops before the delete, so the table no longer includes the bike while its
        // destructor runs.
        Bike*& bike = m_localBikes[--m_localBikeCount];
        forgetFollowedBike(bike);
        delete bike;
        bike = nullptr;
    }
    while (m_remoteBikeCount > 0) {
        Bike*& bike = m_remoteBikes[--m_remoteBikeCount];
        forgetFollowedBike(bike);
        delete bike;
        bike = nullptr;
    }
}

// Replaces each pointer to the freed checkpoint node held by a bike or a waiting reset, so that
// none is left dangling. Bikes at other checkpoints are not touched.
void Track::moveBikesOffCheckpoint(const kz::List<Checkpoint*>::Node* freed, kz::List<Checkpoint*>::Node* replacement)
{
    auto move = [&](Bike* bike) {
        if (bike != nullptr && bike->getCheckpoint() == freed)
            bike->setCheckpoint(replacement);
    };
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        move(m_localBikes[i]);
    // Removed bikes count too, since restoreBikes resets them to their checkpoint.
    for (uint32_t i = 0; i < m_removedBikeCount; ++i)
        move(m_removedBikes[i].bike);
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        move(m_remoteBikes[i]);
    // Queued track resets carry their own checkpoint pointer and would use it when they run later.
    DelayedOperationQueue* queue = gameOperationQueue();
    if (queue == nullptr)
        return;
    for (int32_t row = 0; row < DelayedOperationQueue::kRowCount; ++row) {
        queue->forEachOperation(row, [&](DelayedOperation* operation) {
            // Null for the other kinds of operation, which are passed over.
            auto* reset = dynamic_cast<DOTrackReset*>(operation);
            if (reset != nullptr && reset->m_pCheckpoint == freed)
                reset->m_pCheckpoint = replacement;
        });
    }
}

// With an empty checkpoint list the head is null, and the bikes are given that null.
void Track::pointBikesAtFirstCheckpoint()
{
    kz::List<Checkpoint*>::Node* first = m_checkpoints.getHead();
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->setCheckpoint(first);
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        m_remoteBikes[i]->setCheckpoint(first);
}

// The bike's result into the race flow's session's ranking under its player id, posted to the other
// machines: its faults, the split time of its checkpoint, the DNF mark unless it reached the finish
// and its distance along the line (× 10000, truncated; a distance that is no number counts 0).
// Once: a party that matches as a co-session races in the match it joined, so the race's session
// already carries the result to every party member. Without a session: nothing.
void Track::writeSessionRanking(Bike* bike)
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    if (bike == nullptr || session == nullptr)
        return;
    // The ranking is addressed by bike number, which is the player id in a session, not by table
    // slot.
    const uint32_t index = bike->getBikeNumber();
    const bool completed = bike->hasFlag(Bike::FlagFinishReached);
    const double scaled = static_cast<double>(bike->getLinePosition()) * 10000.0;
    // Converting a double outside the int32 range is undefined in C++, hence the clamp: a line
    // position of 300000 scales to 3000000000 and becomes 2147483647. The finite test comes first
    // because clamp would let a NaN through.
    const int32_t distance = std::isfinite(scaled) ? static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0)) : 0;
    KZ_LOG_INFO("Adding ranking data for bike %u: %s, dist=%u\n", index, completed ? "FINISHED" : "DNF",
                static_cast<uint32_t>(distance));
    kz::online::RankingSession& ranking = session->getRanking();
    ranking.setFaults(index, static_cast<int32_t>(bike->getFaults()));
    ranking.setTime(index, bike->getCheckpointTime());
    ranking.setFlags(index, completed ? 0u : kz::online::RankingSession::FlagDNF);
    ranking.setProgress(index, distance);
    // Posted last, once faults, time, flags and progress are all in place.
    ranking.postResult(index);
}
