#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class Bike;
class CameraObject;
class CameraObjectDefault;
class Track;

namespace kz {
class BaseObject;
namespace graphics {
class Material;
}
} // namespace kz

// The game-wide gameplay camera: the current camera and the wish that the race (or the editor)
// sets once per tick; update, once per frame on the main thread, moves the current camera a
// fraction of the way towards the wish, and the track renderer copies the result.
//
// The race's camera computation lives here too: updateCamera decides the wish from the track's
// camera objects, the followed bike and, in same-screen races, every local bike; the race keeps
// its smoothing state (RaceState) and tells the camera which bikes it follows (BikeSource).
class GameCameraController {
public:
    using Vec2 = kz::Vector2<float>;
    using Vec3 = kz::Vector3<float>;
    using Quat = kz::Quaternion<float>;

    static constexpr float kDefaultFov = 0.9948377f;
    // A wish further than this (squared) is taken at once while jump snapping is on.
    static constexpr float kJumpSnapDistanceSq = 2500.0f;

    // The race's view of its bikes: the bike the camera follows, the race leader and the
    // hindmost bike still racing (both fall back to the followed bike).
    class BikeSource {
    public:
        virtual ~BikeSource() = default;
        virtual Bike* getFollowedBike() const = 0;
        virtual Bike* findLeader() = 0;
        virtual Bike* findLastBike(bool& found) = 0;
    };

    // The race's smoothing state of the camera, zeroed on every track reset by the race.
    struct RaceState {
        float m_cameraHeight = 0.0f;
        Vec3 m_cameraOffset;
        Vec3 m_cameraVelocity;
        bool m_cameraResetPending = true;
        float m_cameraBlend = 0.0f;
        bool m_cameraCut = false;
        Vec3 m_groundProbes[3];
        float m_splitZoom = 0.0f;
        Vec3 m_splitPan;
    };

    // The renderer's camera as the same-screen framing and the replay look read it.
    struct RenderView {
        kz::Matrix<float> viewProjection;
        Vec3 position;
        Vec3 target;
        Vec3 right{1.0f, 0.0f, 0.0f};
        Vec3 up{0.0f, 1.0f, 0.0f};
    };

    GameCameraController();

    // ---- The controller ----
    void setWantedPosition(const Vec3& position) { m_wantedPosition = position; }
    void setWantedTarget(const Vec3& target) { m_wantedTarget = target; }
    void setWantedUp(const Vec3& up) { m_wantedUp = up; }
    void setWantedFov(float fov) { m_wantedFov = fov; }
    // Current = wish for position, target, up and field of view.
    void snap();
    // One frame of smoothing towards the wish.
    void update();

    void setSnapOnJump(bool on) { m_snapOnJump = on; }
    bool getSnapOnJump() const { return m_snapOnJump; }
    void setTargetRate(float rate) { m_targetRate = rate; }
    void setPositionRate(float rate) { m_positionRate = rate; }
    float getTargetRate() const { return m_targetRate; }
    float getPositionRate() const { return m_positionRate; }

    const Vec3& getPosition() const { return m_position; }
    const Vec3& getTarget() const { return m_target; }
    const Vec3& getUp() const { return m_up; }
    float getFov() const { return m_fov; }
    const Vec3& getWantedPosition() const { return m_wantedPosition; }
    const Vec3& getWantedTarget() const { return m_wantedTarget; }
    const Vec3& getWantedUp() const { return m_wantedUp; }
    float getWantedFov() const { return m_wantedFov; }

    // ---- The race's camera (tGameCameraRace.cpp) ----
    // The race registers itself here once (null: no race); the camera objects reach the followed
    // bike through it.
    void setBikeSource(BikeSource* source) { m_bikeSource = source; }
    BikeSource* getBikeSource() const { return m_bikeSource; }
    Bike* getFollowedBike() const;

    // The race tick's camera (tickFlag 1), or the prepare step's and the reset's (0).
    void updateCamera(Track& track, int32_t tickFlag, RaceState& state);
    // The same-screen framing of every racing local bike as the render camera sees them; its
    // wish is kept for the next updateCamera. Nothing changes without a leader or hindmost bike.
    void updateSplitCamera(Track& track, RaceState& state, const RenderView& view);
    // The default cameras' reference when they follow the bike (cameraKind 2 for the global
    // default camera, 1 for the others); false, nothing written, without a followed bike or
    // without driving lines.
    bool getFollowCameraFrame(Track& track, int32_t gameMode, int32_t cameraKind, Vec3& referencePoint,
                              Quat& rotation, Vec3& lookPoint, Vec2& lineDirection, float& value1,
                              float& value2);

    // ---- The camera's arithmetic, free of the world ----
    // The same-screen zoom for the largest head extent m on screen: 0.16 within 0.74, never
    // below -60.
    static float splitZoom(float m);
    // One axis of the same-screen pan: the extent sum s and the distance between leader and
    // hindmost bike on screen.
    static float splitPanFactor(float sum, float spread);
    // The start fly-in weight of the computed wish (1: no fly-in).
    static float flyInWeight(int32_t startTicks, bool quickStart);
    // from x (1 - t) + to x t.
    static Vec3 lerp(const Vec3& from, const Vec3& to, float t);
    // The unit vector of v, or fallback when v has no length.
    static Vec3 unitOr(const Vec3& v, const Vec3& fallback);
    // Keeps a wish at least 1 above the terrain; the target sinks by a fifth of the rise.
    static void clearTerrain(Vec3& position, Vec3& target, float terrainHeight);
    // The replay's look: controls beyond the dead zone shift the target along the render
    // camera's right and up axes.
    static Vec3 replayLookShift(int32_t sideways, int32_t upwards, const Vec3& right, const Vec3& up);
    // The riding controls (the lean stick's two axes) that look around a replay.
    static constexpr uint32_t kReplayLookSidewaysControl = 16;
    static constexpr uint32_t kReplayLookUpwardsControl = 17;
    // While the input recorder plays back: controller 0's riding controls 16 and 17; false when
    // nothing plays.
    bool replayLookControls(int32_t& sideways, int32_t& upwards) const;

    // The game's track renderer's post effect, colour tint, depth of field and, on its main camera,
    // the focus values (the race's camera and the editor's camera preview).
    void setRendererValues(kz::graphics::Material* postEffect, const kz::Color& tint, bool dof, float focusDistance,
                           float nearBlur, float farBlur, float focusScale = 1.0f);

private:
    // The directions whose last value is kept.
    enum Direction {
        DirectionLook,
        DirectionFlyInCamera,
        DirectionFlyInReference,
        DirectionProbe,
        DirectionCollision,
        DirectionPush,
        DirectionDolly,
        DirectionLane,
        DirectionCount
    };
    // The unit vector of v, or the direction's last one when v has no length.
    Vec3 keepDirection(Direction slot, const Vec3& v);

    // Whether the followed bike is down: crashed, its body joint broken or its race over.
    static bool isBikeDown(Bike& bike);
    static Vec3 objectPosition(kz::BaseObject* object);

    // The fallback camera's wish (steps 2 and 3 of the update); returns the reference point.
    Vec3 followFallbackCamera(Track& track, int32_t tickFlag, RaceState& state, CameraObjectDefault& camera,
                              Vec3& wishPosition, Vec3& wishTarget);
    // The three ground probes ahead of the camera and the camera height they give.
    void probeGround(Track& track, RaceState& state, const Vec3& reference, const Vec3& base);
    // The smoothed push of the wish off what lies below and ahead of it.
    void pushOffObstacles(Track& track, RaceState& state, const Vec3& probeDirection, Vec3& wishPosition);
    // The blend towards the view of a downed followed bike, growing by growth per tick.
    void applyCrashBlend(Track& track, int32_t tickFlag, RaceState& state, CameraObjectDefault& camera,
                         Vec3& wishPosition, Vec3& wishTarget, float growth);

    // The renderer's camera (view-projection, position, look-at point and axes); false without a
    // renderer.
    bool renderView(RenderView& out) const;
    // Tells the renderer of a camera cut.
    void notifyRendererCut();

    // Members in declaration order.
    Vec3 m_position;
    Vec3 m_target{0.0f, 0.0f, 1.0f};
    Vec3 m_up{0.0f, 1.0f, 0.0f};
    float m_fov = kDefaultFov;
    Vec3 m_wantedPosition;
    Vec3 m_wantedTarget{0.0f, 0.0f, 1.0f};
    Vec3 m_wantedUp{0.0f, 1.0f, 0.0f};
    float m_wantedFov = kDefaultFov;
    bool m_snapOnJump = false;
    float m_targetRate = 0.15f;
    float m_positionRate = 0.07f;

    // The race's side.
    BikeSource* m_bikeSource = nullptr;
    // The follow camera's position of the previous tick, taken from the first one computed.
    Vec3 m_previousCameraPosition;
    bool m_hasPreviousCameraPosition = false;
    // The same-screen framing's last wish, kept while it has nothing to frame.
    Vec3 m_splitPosition;
    Vec3 m_splitTarget;
    bool m_hasSplitWish = false;
    // The last unit vector of each direction of the camera's arithmetic, kept when two of its
    // points meet and the direction has no length.
    Vec3 m_lastDirections[DirectionCount];
};
