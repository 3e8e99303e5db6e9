// The race's camera: where the gameplay camera wants to be in every tick, from the track's camera
// objects, the followed bike or, in same-screen races, every local bike.
#include "Source/gameplay/camera/tGameCameraController.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

namespace race_camera {
// Values of Track::getGameCharacterType(); the code below compares the remaining case with a plain
// 0. For the custom type it also asks whether a character object exists, and without one most
// checks treat the type like 0.
constexpr int32_t kCharacterBike = 1;
constexpr int32_t kCharacterCustom = 2;
// A camera that jumps by more than this many units per second is not taken as moving.
constexpr float kMaxCameraSpeedSq = 3600.0f;
// Replay look: control values beyond this move the look, by this much per unit.
constexpr int32_t kReplayLookDeadZone = 7849;
// A control value of 20000 moves the look by 1 unit (20000 x 0.00005).
constexpr float kReplayLookScale = 0.00005f;

// The camera's view for the tick (queued with it), its position and look-at point.
CameraObjectDefault::Reference placeCamera(CameraObjectDefault& camera, int32_t tickFlag, bool useHeading,
                                           Vec3& position, Vec3& target)
{
    CameraObjectDefault::Reference reference;
    // The view has to be computed before the two getters are read, as they return the result for
    // this tick. The returned reference belongs to the same computation.
    camera.computeView(reference, tickFlag != 0, useHeading);
    camera.getPosition(position, false);
    camera.getTarget(target, false);
    return reference;
}

Vec3 horizontal(const Vec2& direction)
{
    // The y of a ground-plane vector is the world's z; height stays 0.
    return Vec3(direction.x, 0.0f, direction.y);
}

// A head on screen: the render camera's view-projection, divided by w.
Vec3 project(const GameCameraController::RenderView& view, const Vec3& point)
{
    return view.viewProjection.transformProjectVector(point);
}

// Whether the camera has something that can move to follow. Character types 0 and 1 pass without
// further checks, another type needs a character object, and a camera tied to an object needs that
// object set. A camera relative to anything else does not follow.
bool follows(const CameraObjectDefault& camera, const Track& track)
{
    const int32_t character = track.getGameCharacterType();
    if (camera.getRelativeObjectType() == CameraObjectDefault::RelativeCharacter)
        return character == 0 || character == kCharacterBike || track.getGameCharacterObject() != nullptr;
    return camera.getRelativeObjectType() == CameraObjectDefault::RelativeObject && camera.getRelativeObject() != nullptr;
}

} // namespace race_camera

Bike* GameCameraController::getFollowedBike() const
{
    // Null also means that no race is registered, so callers need just one null check for both
    // cases.
    return m_bikeSource != nullptr ? m_bikeSource->getFollowedBike() : nullptr;
}

bool GameCameraController::isBikeDown(Bike& bike)
{
    return bike.hasFlag(Bike::FlagCrashProcessed) || !bike.isBodyJointIntact() || bike.hasFlag(Bike::FlagRaceOver);
}

void GameCameraController::clearTerrain(Vec3& position, Vec3& target, float terrainHeight)
{
    const float lowest = terrainHeight + 1.0f;
    // Written as a negated comparison so that a NaN height leaves both points alone. Example:
    // terrain at 10 and position at 9 give lowest 11 and rise 2, so the position goes to 11 and
    // the target sinks by 0.4, which keeps the view tilted down at the scene.
    if (!(position.y < lowest))
        return;
    const float rise = lowest - position.y;
    position.y = lowest;
    target.y -= 0.2f * rise;
}

// Builds the wish in a fixed order: source camera, active camera objects, cuts, terrain, world
// edge, replay look. The limits come after the camera objects because those may replace the whole
// position. The result goes into the wanted values; the current camera changes here only through
// snap().
void GameCameraController::updateCamera(Track& track, int32_t tickFlag, RaceState& state)
{
    CameraObjectManager* manager = track.getCameraObjectManager();
    if (manager == nullptr)
        return;
    // Null when the fallback is missing or of another camera class. A user camera can do without
    // it; otherwise the update ends below and the previous wish stays.
    auto* fallback = dynamic_cast<CameraObjectDefault*>(manager->getFallbackCamera());
    CameraObject* user = manager->getUserDefaultCamera();
    Vec3 wishPosition;
    Vec3 wishTarget;
    Vec3 rider;
    const CameraObject* look = user;
    // 1. The sources.
    if (user != nullptr) {
        user->getPosition(wishPosition, true);
        user->getTarget(wishTarget, true);
        if (fallback != nullptr) {
            // The user camera gives position and target, but the smoothing rates still come from
            // the fallback camera. Without a fallback the rates keep their last values.
            setPositionRate(fallback->getPositionInterpolation());
            setTargetRate(fallback->getTargetInterpolation());
        }
        user->getReferencePoint(rider);
    } else {
        if (fallback == nullptr)
            return;
        look = fallback;
        rider = followFallbackCamera(track, tickFlag, state, *fallback, wishPosition, wishTarget);
    }
    // With a followed bike the active camera objects are chosen by its head position; the
    // reference point found above serves only when there is none.
    if (Bike* followed = getFollowedBike())
        rider = followed->getHeadPosition();

    // 5. The camera's values, which the track's active camera objects may replace.
    CameraObjectManager::View view;
    // The view starts with complete defaults, so whatever the active camera objects leave
    // untouched still holds the source camera's value.
    view.position = wishPosition;
    view.target = wishTarget;
    view.up = look->getUpVector();
    view.fov = look->getFov();
    view.postEffect = CameraObject::getPostEffectMaterial(look->getPostEffect());
    const kz::Color& tint = look->getColorTint();
    const float exposure = look->getExposure();
    view.colour = kz::Color(tint.r * exposure, tint.g * exposure, tint.b * exposure, tint.a * exposure);
    view.dofEnabled = look->isDofEnabled();
    view.focusDistance = look->getTargetDistance();
    // With depth of field off both blurs are 0, so a camera object that only switches it on must
    // also bring a blur above 0 to have an effect in step 7.
    view.nearBlur = view.dofEnabled ? look->getDofNearBlur() : 0.0f;
    view.farBlur = view.dofEnabled ? look->getDofFarBlur() : 0.0f;
    const bool supercross = track.getGameMode() == Track::kGameModeSupercross;
    const bool globalFinished =
        track.getGameType() == Track::GameTypeGlobalMultiplayer && track.getState() >= Track::StateLocallyFinished;
    uint32_t cut = 0;
    // In supercross, and once a global multiplayer race is finished locally, the track's camera
    // objects have no say. The cut type then stays 0, which also ends a cut that was still active.
    if (!supercross && !globalFinished) {
        manager->getActiveView(rider, view);
        cut = view.type;
    }
    wishPosition = view.position;
    wishTarget = view.target;

    // 6. Cuts.
    if (cut == CameraObject::TypeCut || cut == CameraObject::TypeCutAndInterpolate || state.m_cameraCut) {
        // The old m_cameraCut is tested here, before it is updated below. That gives the tick in
        // which a cut camera is left a rate of 1 as well, so the way back is a jump and not a
        // glide.
        setTargetRate(1.0f);
        setPositionRate(1.0f);
    }
    // m_cameraCut remembers that the last tick was under a cut camera. The renderer is told on
    // entering and on leaving, not on the ticks between. The interpolating type clears the flag
    // without a notice; the distance check at the end of the update decides for it.
    if (cut == CameraObject::TypeCut) {
        if (!state.m_cameraCut)
            notifyRendererCut();
        state.m_cameraCut = true;
    } else if (cut == CameraObject::TypeCutAndInterpolate) {
        state.m_cameraCut = false;
    } else if (state.m_cameraCut) {
        state.m_cameraCut = false;
        notifyRendererCut();
    }

    // 7. The renderer's values.
    setRendererValues(view.postEffect, view.colour,
                      view.dofEnabled && (view.nearBlur > 0.0f || view.farBlur > 0.0f), view.focusDistance,
                      view.nearBlur, view.farBlur);

    // 8. Above the terrain.
    clearTerrain(wishPosition, wishTarget, track.getTerrainHeight(wishPosition, false));

    // 9. Inside the world's edge.
    WorldEdgeContactResultCallback edge;
    if (track.testWorldEdge(wishPosition, edge)) {
        // The hard limit wins when both flags are set.
        if (edge.getFlags() & WorldEdgeContactResultCallback::FlagHardLimit)
            wishPosition = edge.getHardPoint();
        else if (edge.getFlags() & WorldEdgeContactResultCallback::FlagSoftLimit)
            wishPosition = edge.getSoftPoint();
    }

    // 10. The replay's look around.
    int32_t sideways = 0;
    int32_t upwards = 0;
    RenderView render;
    // The render camera is fetched only when a replay supplies controls. Only the target moves, so
    // the camera turns on the spot and the limits applied to its position still hold.
    if (replayLookControls(sideways, upwards) && renderView(render))
        wishTarget += replayLookShift(sideways, upwards, render.right, render.up);

    // 11. The wish.
    setWantedPosition(wishPosition);
    setWantedTarget(wishTarget);
    setWantedUp(view.up);
    setWantedFov(view.fov);
    // The snap needs the new wish in place, so it follows the setters. The flag is cleared last
    // because the fallback camera's steps read it earlier in the same tick to probe all the ground
    // and to skip the same-screen framing.
    if (state.m_cameraResetPending) {
        snap();
        state.m_cameraResetPending = false;
    }
    // Only a jump of more than 10 units (100 squared) counts as a cut for the renderer here. After
    // a snap the distance is 0, so a reset does not trigger it.
    if (cut == CameraObject::TypeCutAndInterpolate && m_positionRate == 1.0f &&
        (m_position - m_wantedPosition).getLengthSQ() > 100.0f)
        notifyRendererCut();
}

Vec3 GameCameraController::replayLookShift(int32_t sideways, int32_t upwards, const Vec3& right, const Vec3& up)
{
    Vec3 shift;
    // The dead zone is a threshold and is not subtracted: 7849 gives no shift, 7850 gives about
    // 0.39 units at once, 10000 gives 0.5. The sign of the control picks the side.
    if (std::abs(sideways) > race_camera::kReplayLookDeadZone)
        shift += right * (static_cast<float>(sideways) * race_camera::kReplayLookScale);
    if (std::abs(upwards) > race_camera::kReplayLookDeadZone)
        shift += up * (static_cast<float>(upwards) * race_camera::kReplayLookScale);
    return shift;
}

// Computes the wish in layers: base position from movement, ground height, crash view, start
// fly-in, obstacle push. Each layer changes what the previous one left, so their order matters.
// Both paths set the smoothing rates afresh, which also ends the rate of 1 that a cut leaves
// behind.
Vec3 GameCameraController::followFallbackCamera(Track& track, int32_t tickFlag, RaceState& state,
                                                CameraObjectDefault& camera, Vec3& wishPosition, Vec3& wishTarget)
{
    Vec3 cameraPosition;
    Vec3 cameraTarget;
    const CameraObjectDefault::Reference reference =
        race_camera::placeCamera(camera, tickFlag, false, cameraPosition, cameraTarget);

    // 3. A camera that is not assisted or follows nothing moving is taken as it stands.
    if (!camera.isAssisted() || !race_camera::follows(camera, track)) {
        // The camera's own placement is used without movement, ground or obstacle corrections. The
        // crash view still applies, but grows by 0.03 per tick instead of 0.1.
        wishPosition = cameraPosition;
        wishTarget = cameraTarget;
        setTargetRate(camera.getTargetInterpolation());
        setPositionRate(camera.getPositionInterpolation());
        applyCrashBlend(track, tickFlag, state, camera, wishPosition, wishTarget, 0.03f);
        return reference.position;
    }

    // 2.1 The camera's own movement.
    if (!m_hasPreviousCameraPosition) {
        // Makes the first velocity 0 instead of a leap from wherever the stored position started.
        m_previousCameraPosition = cameraPosition;
        m_hasPreviousCameraPosition = true;
    }
    // Movement per tick times 60 gives units per second.
    const Vec3 velocity = (cameraPosition - m_previousCameraPosition) * 60.0f;
    // A step of 60 units per second or more is treated as a jump and leaves the smoothed velocity
    // as it was. Otherwise 4% of the new value enters per tick: from rest, 25 units per second
    // gives 1 after the first tick.
    if (velocity.getLengthSQ() < race_camera::kMaxCameraSpeedSq)
        state.m_cameraVelocity = state.m_cameraVelocity * 0.96f + velocity * 0.04f;
    // The faster the camera moves, the further back it goes. A smoothed speed of 20 adds 0.7,
    // which the factor 6 below turns into 4.2 units.
    const float distance = state.m_cameraVelocity.getLength() * 0.035f + reference.values[0];

    // 2.2 and 2.3 Back from the reference, ahead with the movement; or the same-screen framing.
    const Vec3 look = keepDirection(DirectionLook, cameraPosition - reference.position);
    const Track::GameType kind = track.getGameType();
    const bool starting = track.getState() == Track::StateStarting;
    if (kind == Track::GameTypeLocalMultiplayer && !state.m_cameraResetPending && !starting) {
        RenderView render;
        // Seeds the framing with the plain camera, so there is a usable wish even if no render
        // camera is available or updateSplitCamera finds nothing to frame.
        if (!m_hasSplitWish) {
            m_splitPosition = cameraPosition;
            m_splitTarget = cameraTarget;
            m_hasSplitWish = true;
        }
        if (renderView(render))
            updateSplitCamera(track, state, render);
        // Read from the members because updateSplitCamera writes its result there; when it returns
        // early these are the last good values.
        wishPosition = m_splitPosition;
        wishTarget = m_splitTarget;
    } else {
        wishPosition = cameraPosition + look * (distance * 6.0f) + state.m_cameraVelocity * 0.1f;
        wishTarget = cameraTarget + state.m_cameraVelocity * 0.2f;
    }

    // 2.4 The ground ahead.
    const int32_t character = track.getGameCharacterType();
    const bool customCharacter = character == race_camera::kCharacterCustom && track.getGameCharacterObject() != nullptr;
    Vec3 probeDirection;
    // Where the ground is probed: along the camera's smoothed horizontal movement for objects and
    // custom characters, along the reference's own direction for the rest. keepDirection holds the
    // last heading when the camera stands still.
    if (camera.getRelativeObjectType() != CameraObjectDefault::RelativeCharacter || customCharacter)
        probeDirection = keepDirection(DirectionProbe, Vec3(state.m_cameraVelocity.x, 0.0f, state.m_cameraVelocity.z));
    else
        probeDirection = keepDirection(DirectionProbe, race_camera::horizontal(reference.direction));
    const bool supercross = track.getGameMode() == Track::kGameModeSupercross;
    // No ground probing in same-screen supercross, nor in single player when this camera is the
    // track's default camera 1.
    const bool probes = !(supercross && kind == Track::GameTypeLocalMultiplayer) &&
                        !(kind == Track::GameTypeSinglePlayer &&
                          track.getCameraObjectManager()->getDefaultCamera(1) == &camera);
    if (probes) {
        probeGround(track, state, reference.position, cameraPosition + probeDirection * 6.0f);
        // Replaces the heights from the step above, the same-screen ones included; x and z stay.
        // Rising ground lifts the target and lowers the camera, so the view tilts up: with
        // m_cameraHeight at 2 the target goes up by 1 and the position down by 1.
        wishTarget.y = cameraTarget.y + state.m_cameraVelocity.y * 0.3f + state.m_cameraHeight * 0.5f;
        wishPosition.y = cameraPosition.y - state.m_cameraHeight * 0.5f - state.m_cameraVelocity.y * 0.3f +
                         reference.values[1];
    }

    // 2.5 Towards the downed bike.
    applyCrashBlend(track, tickFlag, state, camera, wishPosition, wishTarget, 0.1f);

    // 2.6 The start's fly-in.
    const Track::State trackState = track.getState();
    if (trackState == Track::StateStarting || trackState == Track::StateLoadingGraphics) {
        const bool quick = track.isShortCountdown();
        // Weight of the normal wish: at 1 the fly-in has no effect, at 0 the camera takes the
        // raised and pulled-back fly-in points entirely.
        const float f = flyInWeight(track.getCountdownTicks(), quick);
        const Vec3 c = keepDirection(DirectionFlyInCamera, cameraPosition - cameraTarget);
        const Vec3 r = keepDirection(DirectionFlyInReference, cameraTarget - reference.position);
        const Vec3 flyPosition = wishPosition + (c * 10.0f - r * 6.0f + Vec3(0.0f, 10.0f, 0.0f)) / 3.5f;
        const Vec3 flyTarget = wishTarget + (-r + Vec3(0.0f, 5.0f, 0.0f)) / 3.5f;
        wishPosition = wishPosition * f + flyPosition * (1.0f - f);
        wishTarget = wishTarget * f + flyTarget * (1.0f - f);
        // Low rates make the camera drift during the countdown; a short countdown gets faster ones
        // so that it can arrive in time.
        setTargetRate(quick ? 0.05f : 0.03f);
        setPositionRate(quick ? 0.09f : 0.05f);
    } else {
        setTargetRate(camera.getTargetInterpolation());
        setPositionRate(camera.getPositionInterpolation());
    }

    // 2.7 Off the walls and the ground.
    pushOffObstacles(track, state, probeDirection, wishPosition);

    // 2.8
    m_previousCameraPosition = cameraPosition;
    return reference.position;
}

void GameCameraController::probeGround(Track& track, RaceState& state, const Vec3& reference, const Vec3& base)
{
    // Stands in for a probe that hits nothing: 4 below the base point, but never under the
    // terrain.
    const Vec3 start(base.x, std::max(base.y - 4.0f, track.getTerrainHeight(base, false)), base.z);
    const Vec3 ends[3] = {base - Vec3(0.0f, 4.0f, 0.0f), base + Vec3(0.0f, 2.0f, 0.0f), base - Vec3(0.0f, 2.0f, 0.0f)};
    const uint32_t ticks = track.getRaceTicks();
    // After a reset or at tick 0 the stored probes say nothing about this place, so all three are
    // refreshed at once.
    const bool all = state.m_cameraResetPending || ticks == 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // Otherwise one ray per tick in turn, the other two keeping their last points: tick 7
        // refreshes probe 1 (7 % 3).
        if (!all && i != ticks % 3)
            continue;
        state.m_groundProbes[i] = start;
        Vec3 hit;
        Vec3 normal;
        kz::BaseObject* part = nullptr;
        if (track.rayTest(reference, ends[i], hit, normal, part, true, false, false, false, false) != nullptr)
            state.m_groundProbes[i] = hit;
    }
    // The highest probe counts, measured from the reference point, so the value is negative when
    // all the ground ahead lies lower.
    const float h = std::max({state.m_groundProbes[0].y, state.m_groundProbes[1].y, state.m_groundProbes[2].y}) -
                    reference.y;
    // Moves 2% of the way per tick: from 0 towards 1 the first step gives 0.02. A single bump
    // therefore hardly shows.
    state.m_cameraHeight = (state.m_cameraHeight - h) * 0.98f + h;
}

void GameCameraController::pushOffObstacles(Track& track, RaceState& state, const Vec3& probeDirection,
                                            Vec3& wishPosition)
{
    // With a unit horizontal heading this points ahead and about 35 degrees down.
    const Vec3 down = keepDirection(DirectionCollision, Vec3(probeDirection.x, -0.7071f, probeDirection.z));
    Vec3 push;
    Vec3 hit;
    Vec3 normal;
    kz::BaseObject* part = nullptr;
    // Above the terrain the ray looks up to 3 units ahead and down for something too close.
    if (track.getTerrainHeight(wishPosition, false) < wishPosition.y) {
        if (track.rayTest(wishPosition, wishPosition + down * 3.0f, hit, normal, part, true, false, false, false,
                          false) != nullptr &&
            (hit - wishPosition).getLengthSQ() <= 9.0f) {
            const Vec3 away = keepDirection(DirectionPush, wishPosition - hit);
            // Scaled by how squarely the ray meets the surface: 3 units head-on, less at a slant,
            // and 0 when the normal faces away.
            push = away * 3.0f * std::max(away.dotProduct(normal), 0.0f);
        }
    } else if (track.rayTest(wishPosition, wishPosition - down * 10.0f, hit, normal, part, true, false, false, false,
                             false) != nullptr) {
        // At or below the terrain the ray runs the other way, up and back for 10 units, and the
        // push aims 3 units past the hit. A head-on hit 2 units away gives 5.
        const Vec3 towards = keepDirection(DirectionPush, hit - wishPosition);
        push = (hit - wishPosition + towards * 3.0f) * std::max((-normal).dotProduct(towards), 0.0f);
    }
    // The offset closes 5% of the gap per tick, so a push of 3 starts with 0.15. Without a hit
    // push is zero and the offset fades out instead of dropping at once.
    state.m_cameraOffset += (push - state.m_cameraOffset) * 0.05f;
    wishPosition += state.m_cameraOffset;
}

void GameCameraController::applyCrashBlend(Track& track, int32_t tickFlag, RaceState& state,
                                           CameraObjectDefault& camera, Vec3& wishPosition, Vec3& wishTarget,
                                           float growth)
{
    Bike* followed = getFollowedBike();
    const int32_t character = track.getGameCharacterType();
    const bool riderView = character == 0 ||
                           (character == race_camera::kCharacterCustom && track.getGameCharacterObject() == nullptr);
    if (followed == nullptr || camera.getRelativeObjectType() != CameraObjectDefault::RelativeCharacter ||
        !riderView || !isBikeDown(*followed)) {
        // The blend starts from 0 again as soon as the bike is no longer down or this camera does
        // not show a rider.
        state.m_cameraBlend = 0.0f;
        return;
    }
    Vec3 downPosition;
    Vec3 downTarget;
    // Places the same camera a second time, now by heading, to get the view of the downed bike
    // that the wish is blended towards.
    race_camera::placeCamera(camera, tickFlag, true, downPosition, downTarget);
    const float t = state.m_cameraBlend;
    wishTarget = lerp(wishTarget, downTarget, t);
    wishPosition = lerp(wishPosition, downPosition, t);
    // Raised after use, so the first tick down leaves the wish unchanged. With a growth of 0.1 the
    // full view is reached after about ten ticks.
    state.m_cameraBlend = std::min(t + growth, 1.0f);
}

// Measures the field as the render camera shows it and corrects the framing by a smoothed zoom and
// pan. It depends on the smoothed m_cameraVelocity, which the fallback camera's update refreshes
// before calling it.
void GameCameraController::updateSplitCamera(Track& track, RaceState& state, const RenderView& view)
{
    if (m_bikeSource == nullptr || track.getCameraObjectManager() == nullptr)
        return;
    // 1. How far the racing heads spread on screen.
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    for (uint32_t i = 0; i < track.getLocalBikeCount(); ++i) {
        Bike* bike = track.getLocalBike(i);
        if (bike == nullptr || !bike->isRacing())
            continue;
        const Vec3 head = race_camera::project(view, bike->getHeadPosition());
        // The extents start at 0, so the screen centre always belongs to them: heads at 0.2 and
        // 0.6 give minX 0 and maxX 0.6.
        minX = std::min(minX, head.x);
        maxX = std::max(maxX, head.x);
        minY = std::min(minY, head.y);
        maxY = std::max(maxY, head.y);
    }
    const float m = std::max({std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY)});
    // 2. The two ends of the field; nothing to frame without them.
    Bike* leader = m_bikeSource->findLeader();
    bool found = false;
    Bike* last = m_bikeSource->findLastBike(found);
    CameraObjectDefault* fallback =
        dynamic_cast<CameraObjectDefault*>(track.getCameraObjectManager()->getFallbackCamera());
    // Leaves before any smoothing state is touched, so the last wish and the zoom and pan stay as
    // they were.
    if (leader == nullptr || last == nullptr || fallback == nullptr)
        return;
    const Vec3 lead = race_camera::project(view, leader->getHeadPosition());
    const Vec3 tail = race_camera::project(view, last->getHeadPosition());
    // 3. Zoom along the render camera's look.
    state.m_splitZoom = state.m_splitZoom * 0.7f + splitZoom(m) * 0.3f;
    const Vec3 dolly = keepDirection(DirectionDolly, view.target - view.position) * state.m_splitZoom;
    // 4. Pan towards the side the heads lean to.
    const float sx = minX + maxX;
    const float sy = minY + maxY;
    const Vec3 pan = view.right * (sx * splitPanFactor(sx, tail.x - lead.x)) +
                     view.up * (sy * splitPanFactor(sy, tail.y - lead.y));
    // Only 6% enters per call, slower than the zoom, so the picture does not swing sideways when a
    // bike drops out of the extents.
    state.m_splitPan = state.m_splitPan * 0.94f + pan * 0.06f;
    // 5. Look ahead of the leader.
    const float e = std::min(std::max(std::fabs(lead.x), std::fabs(lead.y)), 1.5f);
    const Vec3 velocity = leader->getVelocity();
    // A leader that hardly moves has no usable direction, so there is no look-ahead from it.
    const Vec3 ahead = velocity.getLengthSQ() > 0.000001f ? velocity.getNormalized() : Vec3();
    const Vec3 lookAhead = ahead * (3.5f * std::max(e - 0.88f, 0.0f)) + state.m_cameraVelocity * 0.08f;
    // 6. The wish, from the fallback camera's two objects.
    m_splitPosition = objectPosition(fallback->getSceneObject()) + dolly + state.m_splitPan;
    m_splitTarget = objectPosition(fallback->getTargetObject()) + state.m_splitPan + lookAhead;
    m_hasSplitWish = true;
}

Vec3 GameCameraController::objectPosition(kz::BaseObject* object)
{
    return object != nullptr ? object->getTransformedPosition() : Vec3();
}

bool GameCameraController::getFollowCameraFrame(Track& track, int32_t gameMode, int32_t cameraKind,
                                                Vec3& referencePoint, Quat& rotation, Vec3& lookPoint,
                                                Vec2& lineDirection, float& value1, float& value2)
{
    Bike* bike = getFollowedBike();
    const DrivingLineSet& lines = track.getDrivingLines();
    // All outputs are written after this check, so a false return leaves the caller's values
    // untouched.
    if (bike == nullptr || lines.getLineCount() <= 0)
        return false;
    // 1. Above the bike's body, turned with it, looking at the rider (or the bike).
    const Vec3 body = bike->getBikeBodyPosition();
    referencePoint = body + Vec3(0.0f, 0.5f, 0.0f);
    rotation = bike->getBodyRotation();
    lookPoint = track.getGameCharacterType() == race_camera::kCharacterBike ? referencePoint : bike->getHeadPosition();
    lineDirection = bike->getLineHeading();
    value1 = 0.0f;
    value2 = 0.0f;
    // 2. Supercross frames the lanes.
    if (gameMode != Track::kGameModeSupercross || lines.getLine(0) == nullptr)
        return true;
    int32_t hint = static_cast<int32_t>(bike->getLinePosition());
    Vec2 direction;
    Vec2 nearest;
    if (cameraKind == 2) {
        track.projectOnDrivingLine(nearest, *lines.getLine(0), hint, body, direction);
        // The side of the line on which the bike rides; the last side is kept when the bike is
        // exactly on the line.
        const Vec3 side = keepDirection(DirectionLane, Vec3(referencePoint.x - nearest.x, 0.0f, referencePoint.z - nearest.y));
        const int32_t lane = bike->getDrivingLine();
        const float k = lane == 0 || lane == 3 ? 2.0f : 1.0f;
        // The reference takes a fixed distance from the line instead of the bike's own, so weaving
        // within a lane does not sway the camera. With a line gap of 3, lanes 0 and 3 give 2 and
        // the others 1. The height stays the bike's.
        const float reach = lines.getLineGap() * k / 3.0f;
        referencePoint.x = nearest.x + side.x * reach;
        referencePoint.z = nearest.y + side.z * reach;
        return true;
    }
    // m_bikeSource cannot be null here, because the followed bike above came through it.
    Bike* leader = m_bikeSource->findLeader();
    bool found = false;
    Bike* last = m_bikeSource->findLastBike(found);
    if (leader == nullptr || last == nullptr)
        return true;
    const Vec3 middle = (leader->getBikeBodyPosition() + last->getBikeBodyPosition()) * 0.5f;
    track.projectOnDrivingLine(nearest, *lines.getLine(0), hint, middle, direction);
    referencePoint = Vec3(nearest.x, middle.y, nearest.y);
    lookPoint = referencePoint + Vec3(0.0f, 0.5f, 0.0f);
    return true;
}
