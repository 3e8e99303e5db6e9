// Small track operations for the race logic, the network processors, the editor and the menus.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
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
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/track/tWorldNotices.h"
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
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/online/kzGameSession.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace track_queries {

// Tested as alternatives: either bit alone makes a local bike done.
constexpr uint32_t kBikeDone = 0x80 | 0x100;
constexpr uint32_t kBikeCrossedFinish = 0x200;
// A marker stands this high above the bike's body.
constexpr float kMarkerHeight = 2.0f;
// Half of a fixed 1280 by 720 screen; marker coordinates are in these units whatever the real
// resolution.
constexpr float kHalfScreenWidth = 640.0f;
constexpr float kHalfScreenHeight = 360.0f;
// Lanes of the pool before the sound bound; the pool never holds more than kMaxDrawnLanes.
constexpr uint32_t kMaxLanePool = 64;
constexpr int32_t kMaxConnectedMembers = 16;

} // namespace track_queries

bool Track::allLocalBikesDone() const
{
    // Without this test an empty list would count as done, and raceOverForEverybody, which builds
    // on this method, could report the end of a race that has no local bikes.
    if (m_localBikeCount == 0)
        return false;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if ((bikeFlagWord(m_localBikes[i]) & track_queries::kBikeDone) == 0)
            return false;
    }
    return true;
}

bool Track::anyLocalBikeFinished() const
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if ((bikeFlagWord(m_localBikes[i]) & track_queries::kBikeCrossedFinish) != 0)
            return true;
    }
    return false;
}

uint32_t Track::countBikesNotFinished() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        count += (bikeFlagWord(m_localBikes[i]) & track_queries::kBikeCrossedFinish) == 0 ? 1 : 0;
    // In local multiplayer the remote list is left out, so only the local bikes are counted.
    if (m_gameType != GameTypeLocalMultiplayer) {
        for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
            count += (bikeFlagWord(m_remoteBikes[i]) & track_queries::kBikeCrossedFinish) == 0 ? 1 : 0;
    }
    return count;
}

// Unlike allLocalBikesDone this is true when there are no bikes at all, and an empty slot counts
// as over because bikeRaceOver says so for null.
bool Track::isRaceOverForAllBikes() const
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (!bikeRaceOver(m_localBikes[i]))
            return false;
    }
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        if (!bikeRaceOver(m_remoteBikes[i]))
            return false;
    }
    return true;
}

// Local bikes all done and every remote bike finished.
bool Track::raceOverForEverybody() const
{
    if (!allLocalBikesDone())
        return false;
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
        // A remote bike needs bit 0x80 itself; 0x100, which is enough for a local bike, does not
        // count here.
        if ((bikeFlagWord(m_remoteBikes[i]) & 0x80) == 0)
            return false;
    }
    return true;
}

// Draws lanes without replacement, so no two members get the same one. With four lanes the pool is
// 0, 1, 2, 3; if k is 1 the first member gets lane 1 and the pool closes up to 0, 2, 3; if k is 1
// again the next gets lane 2. The return value is the number of entries written, which can be less
// than connectedCount, and out needs room for up to 16.
int32_t Track::randomizeDrivingLines(uint32_t memberCount, const uint32_t* connectedIds, int32_t connectedCount,
                                     LaneAssignment* out)
{
    KZ_LOG_INFO("Randomizing for %u players\n", memberCount);
    // Only the lanes that exist are handed out; a group of at most four draws as it always did.
    uint32_t pool[kMaxDrawnLanes];
    // The bound by kMaxDrawnLanes keeps the fill below inside the pool array.
    uint32_t left = std::min({memberCount, track_queries::kMaxLanePool, kMaxDrawnLanes});
    for (uint32_t i = 0; i < left; ++i)
        pool[i] = i;
    const int32_t members = std::min(connectedCount, track_queries::kMaxConnectedMembers);
    int32_t written = 0;
    // The test on left ends the draw when the lanes run out and also keeps the modulo from
    // dividing by zero. Members beyond that point get no entry.
    for (int32_t m = 0; m < members && left > 0; ++m) {
        const uint32_t k = (kz::nextRandomState() >> 8) % left;
        out[written].playerId = connectedIds[m];
        out[written].lane = pool[k];
        KZ_LOG_INFO("\tplayer %u: %u\n", connectedIds[m], pool[k]);
        ++written;
        // Closes the gap over the drawn lane and keeps the rest in ascending order. The ranges
        // overlap, which std::copy allows here because the destination starts before the source.
        std::copy(pool + k + 1, pool + left, pool + k);
        --left;
    }
    return written;
}

void Track::updateBikeMarker(int32_t index, const kz::Vector3<float>& position, const kz::Matrix<float>& viewProjection)
{
    if (index < 0 || index >= kMaxBikes)
        return;
    const kz::Vector3<float> p =
        viewProjection.transformProjectVector(position + kz::Vector3<float>(0.0f, track_queries::kMarkerHeight, 0.0f));
    BikeMarker& marker = m_bikeMarkers[index];
    marker.index = index;
    // Projected coordinates run from -1 to 1 with y upwards, screen coordinates from the top left
    // with y downwards. A point at (0.5, 0.5) lands at x = 1.5 * 640 = 960 and y = 360 - 180 =
    // 180.
    marker.x = (p.x + 1.0f) * track_queries::kHalfScreenWidth;
    marker.y = track_queries::kHalfScreenHeight - p.y * track_queries::kHalfScreenHeight;
    marker.depth = p.z;
    // The highest slot used plus one, not the number of markers written: a single marker at index
    // 3 gives 4. It only grows here.
    m_bikeMarkerCount = std::max(m_bikeMarkerCount, index + 1);
    // Posting comes after the marker and the count are complete. sendMarkersToMenus reads the
    // m_shown copies, not the values written here.
    FrameHandOver::post(m_bikeMarkerHandOver);
}

kz::Matrix<float> Track::markerViewProjection() const
{
    kz::Matrix<float> viewProjection;
    if (const kz::graphics::engine::Camera* camera = defaultCamera())
        viewProjection = camera->getViewProjection();
    else
        viewProjection.setIdentity();
    return viewProjection;
}

std::optional<kz::Vector2<float>> Track::playerBikeOnScreen() const
{
    Bike* bike = getPlayerBike();
    if (bike == nullptr)
        return std::nullopt;
    const kz::Vector3<float> p = markerViewProjection().transformProjectVector(bike->getBikeBodyPosition());
    const float x = (p.x + 1.0f) * track_queries::kHalfScreenWidth;
    const float y = track_queries::kHalfScreenHeight - p.y * track_queries::kHalfScreenHeight;
    // The projection divides by w, which can be zero and give infinity or NaN. Only those are
    // turned away; a finite point off the screen is returned as it is, outside 0 to 1280 or 0 to
    // 720.
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return kz::Vector2<float>(x, y);
}

void Track::sendBikeMarkers()
{
    // Relies on the order of the State values: every state declared after StateLoading passes.
    if (getState() > StateLoading)
        sendMarkersToMenus();
}

void Track::findUserTracksByNumber(uint32_t id, const kz::DynamicArray<UserTrackEntry>& records,
                                   kz::DynamicArray<UserTrackEntry>& out)
{
    if (id < kUserTrackNumberBase || id > kUserTrackNumberEnd)
        return;
    for (int32_t i = 0; i < records.getCount(); ++i) {
        // Widened to 64 bits so that adding the base to a large local number cannot wrap round to
        // a false match. All matches are appended, duplicates included, and what out held before
        // stays.
        if (static_cast<int64_t>(records[i].localNumber) + kUserTrackNumberBase == id)
            out.pushBack(records[i]);
    }
}

bool Track::isObjectRegistered(kz::BaseObject* object) const
{
    // Comparing the pointer found with the one given rejects a different object registered under
    // the same hash. The object is dereferenced for its identifier, so it must still be alive.
    return object != nullptr && m_worldObjectsById.findValue(object->getIdentifier().getHash()) == object;
}

void Track::clearPauseRequests()
{
    m_pauseRequested = 0;
    m_menuRequestSent = 0;
    m_heldReset = HeldReset();
}

int32_t Track::getNetworkInputDelay(GameType type) const
{
    if (type != GameTypeGlobalMultiplayer)
        return 0;
    // Milliseconds become frames of 16 ms, rounded down, plus three: a delay of 100 gives 6 + 3 =
    // 9, and no delay gives 3. finishFrameDelay uses this to hold back the end of the track.
    return largestPeerDelay() / 16 + 3;
}

kz::Vector3<float> Track::getFocusPosition() const
{
    Bike* bike = controlledBike();
    switch (m_cameraFocusMode) {
    case 0:
        return bike != nullptr ? bikeHeadPosition(bike) : kz::Vector3<float>();
    case 1:
        return bike != nullptr ? bikeBodyPosition(bike) : kz::Vector3<float>();
    case 2:
        // Without a focus object this mode falls back to the bike's head, as mode 0 does.
        if (m_focusObject != nullptr)
            return getObjectWorldPosition(m_focusObject, false);
        return bike != nullptr ? bikeHeadPosition(bike) : kz::Vector3<float>();
    default:
        return kz::Vector3<float>();
    }
}

void Track::setCameraFocus(int32_t mode, kz::BaseObject* focusObject)
{
    m_cameraFocusMode = mode;
    // The bare pointer is kept and getFocusPosition dereferences it later in mode 2, so the focus
    // has to be changed before the object is destroyed.
    m_focusObject = focusObject;
}

void Track::registerCollisionParts(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    kz::BaseObject* root = object;
    while (root->getParent() != nullptr)
        root = root->getParent();
    // The root's record is the one entered for every scene object below it; an object's own record
    // serves only when the root has none.
    TrackObjectData* rootData = TrackObjectData::of(root);
    kz::DynamicArray<kz::BaseObject*> pending(2);
    pending.pushBack(object);
    while (pending.getCount() > 0) {
        kz::BaseObject* each = pending[pending.getCount() - 1];
        pending.truncate(pending.getCount() - 1);
        // An object already entered keeps its first record, so registering the same subtree again
        // adds nothing.
        if (objectkinds::isGraphicsKind(each, kz::OBJECT_TYPE_SCENE) && !m_sceneObjects.contains(each)) {
            TrackObjectData* data = rootData != nullptr ? rootData : TrackObjectData::of(each);
            m_sceneObjects.insert(each, SceneObjectEntry{each, data});
        }
        // Pushed last to first because the stack pops from its end: children A, B, C go on as C,
        // B, A, and A with its whole subtree is handled before B.
        for (int32_t i = each->getChildrenCount() - 1; i >= 0; --i)
            pending.pushBack(each->getChild(i));
    }
}

// The other riders' markers of the frame to the menus, by their slots: the handed-over ones (the
// Logic row writes its own during this frame).
void Track::sendMarkersToMenus()
{
    GhostIndicator indicators[kMaxBikes];
    // Keeps the loop within the kMaxBikes entries of both arrays.
    const int32_t count = std::clamp(m_shownBikeMarkerCount, 0, static_cast<int32_t>(kMaxBikes));
    for (int32_t i = 0; i < count; ++i) {
        const BikeMarker& marker = m_shownBikeMarkers[i];
        indicators[i] = {marker.index, marker.x, marker.y, marker.depth};
    }
    // The array and its entries live on this stack frame, so they are valid only during the call.
    // A null last argument means there is no point for the player's bike.
    worldNotices().ghostIndicators(indicators, count, m_shownPlayerBikePoint ? &*m_shownPlayerBikePoint : nullptr);
}

// The bike's race-over test; over without a bike. A bike lying crashed still races (it respawns):
// a moment in which every rider lies crashed ends neither the bikes' races nor the round.
bool Track::bikeRaceOver(Bike* bike) const
{
    return bike == nullptr || bike->isRaceOver();
}

// The bike's body position; the origin without a bike.
kz::Vector3<float> Track::bikeBodyPosition(Bike* bike) const
{
    return bike != nullptr ? bike->getBikeBodyPosition() : kz::Vector3<float>();
}

// The largest delay (ms) the race flow's session reports for its connected peers. Without a
// session: 0.
int32_t Track::largestPeerDelay() const
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    const kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    if (session == nullptr)
        return 0;
    // Capped before the cast, since an unsigned delay above INT32_MAX would otherwise turn
    // negative and shorten the input delay.
    return static_cast<int32_t>(std::min<uint32_t>(session->getLargestPeerDelay(), INT32_MAX));
}
