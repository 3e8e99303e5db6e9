/*
 * Exercises the cameras of a track: how they are created, which one is active, how they blend into
 * a rider's view, and how they are saved and read back. Most tests place cameras through the
 * fixture, change them through setters and then ask the manager for the active camera or the
 * resulting view. One group runs queued changes through a started game, and another writes records
 * in swapped byte order and reads old versions from hand-made bytes. The last tests check the
 * rotation conventions that the view calculations rest on, using the physics library as the
 * reference.
 */
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace camera_objects_test {

using kz::BaseObject;
using Entry = TrackObjectData::Entry;
using Vec3 = kz::Vector3<float>;
using Vec2 = kz::Vector2<float>;
using Quat = kz::Quaternion<float>;
using View = CameraObjectManager::View;

constexpr float kPi = std::numbers::pi_v<float>;

// Compares each component by itself with an absolute tolerance. Callers pass a wider one where the
// result has gone through a turn and a length of 20.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

using ListedObjects = zvtest::ListedRecordObjects;

// A track with its camera manager and default cameras (without an object library their two
// objects are missing, which the cameras accept); placed cameras are dummies with game data of
// the camera type.
class CameraObjects : public zvtest::TypedObjectsTrack {
protected:
    // The base class has set up m_track by now, so its camera manager can be asked for the default
    // cameras.
    CameraObjects() { cameras().createDefaultCameras(); }

    CameraObjectManager& cameras() { return *m_track->getCameraObjectManager(); }
    // Index 0 is the global camera, the one that new cameras copy their look from. Index 1 is the
    // second default camera, which can be chosen as the fallback.
    CameraObjectDefault& global() { return *cameras().getDefaultCamera(0); }

    // A placed camera at the point looking along +z (its object's own rotation).
    CameraObject* placed(const Vec3& at, BaseObject* source = nullptr)
    {
        // Adding an object of the camera type is what makes the camera, and the manager then finds
        // it by that object. With a source, the new camera copies the source's settings instead of
        // the global look.
        BaseObject* made = object(librarytypes::kPlacedCamera, at, source);
        CameraObject* camera = cameras().findCamera(made);
        EXPECT_NE(camera, nullptr);
        // A lens the renderer would give it.
        camera->getCamera()->setNear(0.1f);
        // The far plane at 100 lies well beyond the default range of 20, so it does not limit what
        // a test camera sees.
        camera->getCamera()->setFar(100.0f);
        camera->getCamera()->setAspectFactor(1.0f);
        // With true as the last argument the change would wait in the game's queue, as the queued
        // turn test shows. These cameras are placed before a game is started.
        camera->updateView(nullptr, false, false);
        return camera;
    }
};

TEST_F(CameraObjects, ANewCameraTakesTheGlobalLookAndACopyItsSource)
{
    CameraObjectDefault& look = global();
    look.setFov(0.5f, false);
    look.setExposure(2.0f);
    look.setColorTint(kz::Color(0.5f, 0.25f, 1.0f, 1.0f));
    look.setPostEffect(7);
    look.setDofEnabled(true);
    look.setDofFocusDistance(33.0f);
    look.setDofNearBlur(0.25f);
    look.setDofFarBlur(4.0f);
    // Range and type are changed as well, to show that they do not carry over: the fresh camera
    // below still has range 20 and TypeInterpolate.
    look.setRange(300.0f, false);
    look.setType(CameraObject::TypeCut);

    CameraObject* fresh = placed(Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(fresh->getFov(), 0.5f);
    EXPECT_FLOAT_EQ(fresh->getExposure(), 2.0f);
    EXPECT_FLOAT_EQ(fresh->getColorTint().g, 0.25f);
    EXPECT_EQ(fresh->getPostEffect(), 7u);
    EXPECT_TRUE(fresh->isDofEnabled());
    EXPECT_FLOAT_EQ(fresh->getDofFocusDistance(), 33.0f);
    EXPECT_FLOAT_EQ(fresh->getDofNearBlur(), 0.25f);
    EXPECT_FLOAT_EQ(fresh->getDofFarBlur(), 4.0f);
    // Fixed values, whatever the global camera has.
    EXPECT_EQ(fresh->getType(), CameraObject::TypeInterpolate);
    EXPECT_EQ(fresh->getTargetType(), CameraObject::TargetNone);
    EXPECT_FLOAT_EQ(fresh->getRange(), 20.0f);
    EXPECT_FLOAT_EQ(fresh->getInterpolationFactor(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->getInterpolationFactor2(), 1.0f);
    EXPECT_TRUE(fresh->isEnabled());

    // The range of 55 and the exposure of 3 match neither the global camera nor the fixed values,
    // so the copy can only have them from its source.
    fresh->setRange(55.0f, false);
    fresh->setType(CameraObject::TypeCut);
    fresh->setExposure(3.0f);
    CameraObject* copy = placed(Vec3(5, 0, 0), fresh->getSceneObject());
    ASSERT_NE(copy, fresh);
    EXPECT_FLOAT_EQ(copy->getRange(), 55.0f);
    EXPECT_EQ(copy->getType(), CameraObject::TypeCut);
    EXPECT_FLOAT_EQ(copy->getExposure(), 3.0f);
    // Only placed cameras are counted. The default cameras are not.
    EXPECT_EQ(cameras().getCameraCount(), 2);
}

TEST_F(CameraObjects, ActiveFallbackAndUserDefaultCamerasFollowDisablingAndRemoval)
{
    EXPECT_EQ(cameras().getActiveCamera(), &global());
    EXPECT_EQ(cameras().getFallbackCamera(), &global());
    // From here the fallback and the global camera differ, which tells apart the two hand-overs
    // below.
    cameras().selectFallbackCamera(1);
    EXPECT_EQ(cameras().getFallbackCamera(), cameras().getDefaultCamera(1));

    CameraObject* a = placed(Vec3(0, 0, 0));
    CameraObject* b = placed(Vec3(0, 0, 9));
    cameras().setActiveCamera(a);
    a->setEnabled(false);
    EXPECT_EQ(cameras().getActiveCamera(), cameras().getDefaultCamera(1)) << "disabling hands over at once";

    // The camera is still disabled. It is set again so that its removal has an active camera to
    // replace, and this time the global camera takes over, not the selected fallback.
    cameras().setActiveCamera(a);
    EXPECT_EQ(cameras().setUserDefaultCameraByObject(b->getSceneObject()), b);
    remove(a->getSceneObject());
    EXPECT_EQ(cameras().getActiveCamera(), &global()) << "removal hands over to the global camera";
    remove(b->getSceneObject());
    // A removed camera also stops being the user's default, so the manager keeps no pointer to it.
    EXPECT_EQ(cameras().getUserDefaultCamera(), nullptr);
    EXPECT_EQ(cameras().getCameraCount(), 0);
}

TEST_F(CameraObjects, ModificationFlag0x2000AndTheTrackClearSwitchCameras)
{
    CameraObject* camera = placed(Vec3(0, 0, 0));
    ObjectModification activate(camera->getSceneObject());
    activate.addFlags(ObjectModification::ActivateCamera);
    // The modification carries only the activation flag, and applying it to the camera's object
    // switches the camera.
    m_track->modifyObject(camera->getSceneObject(), &activate, false, true);
    EXPECT_EQ(cameras().getActiveCamera(), camera);

    // Kept across the clear, so the checks compare the camera itself and not just its settings.
    CameraObjectDefault* before = &global();
    m_track->clearTrack();
    EXPECT_EQ(cameras().getActiveCamera(), before) << "the default cameras survive a clear and take over";
    EXPECT_EQ(cameras().getDefaultCamera(0), before);
    EXPECT_EQ(cameras().getCameraCount(), 0) << "placed cameras leave with their objects";
}

TEST_F(CameraObjects, RemovedAndGluedTargetsAreLetGo)
{
    BaseObject* target = object(0x1234, Vec3(0, 0, 10));
    BaseObject* focus = object(0x1235, Vec3(0, 0, 11));
    CameraObject* camera = placed(Vec3(0, 0, 0));
    CameraObject* other = placed(Vec3(2, 0, 0));
    camera->setTargetObject(target, false);
    camera->setTargetType(CameraObject::TargetObject);
    camera->setDofFocusObject(focus);
    // A second camera on the same target. The first one moves on to the crate later, so this one
    // is left for clearTargetsOf to reach.
    other->setTargetObject(target, true);

    remove(focus);
    // Removing the focus object clears that link alone. The target is another object and stays.
    EXPECT_EQ(camera->getDofFocusObject(), nullptr);
    EXPECT_EQ(camera->getTargetObject(), target);

    // Joining a glue group lets go of it too.
    kz::BulletObject::ShapeDesc desc;
    desc.reset();
    auto* box = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    box->updateTransformMatrix();
    m_entries.push_back(std::make_unique<Entry>());
    // The game data points at this entry. Entries are held by unique_ptr, so their addresses stay
    // the same when the vector grows.
    m_entries.back()->m_id = librarytypes::kGlueObject;
    auto* data = new TrackObjectData();
    data->entry = m_entries.back().get();
    data->flags = TrackObjectData::FlagPhysicsOff;
    box->setGameData(data);
    m_kept.push_back(box);
    // The list of kept objects gets a reference of its own beside the one from creation.
    box->addRef();
    ASSERT_TRUE(m_track->addObject(box, nullptr, nullptr, true, false, true));
    // Adding an object of the glue type has made its group, which is found by that object.
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(box);
    ASSERT_NE(group, nullptr);
    BaseObject* crate = object(0x1236, Vec3(0, 1, 10));
    kz::BulletObject* body = physicstest::makeBox(Vec3(), false);
    crate->addChild(body);
    // The crate holds the body now, so the creation reference can go.
    body->release();
    crate->updateTransformMatrix();
    m_track->activateObject(crate, Track::KindTrack, false, true);
    camera->setTargetObject(crate, true);
    // The crate must be the camera's target before it joins, since joining is what has to clear
    // the link.
    BaseObject* joining[] = {crate};
    ASSERT_EQ(group->addMembers(joining, 1, true), 1);
    EXPECT_EQ(camera->getTargetObject(), nullptr) << "a glued object is no camera's target";

    cameras().clearTargetsOf(target);
    EXPECT_EQ(other->getTargetObject(), nullptr);
}

TEST_F(CameraObjects, DefaultCameraOffsetsFollowTheGameModeAndGap)
{
    struct Case {
        int32_t mode;
        float gap;
        Vec3 globalPosition;
        Vec3 globalTarget;
        Vec3 localPosition;
    } cases[] = {
        {0, 2.0f, Vec3(0.14f, 1.615f, -5.1f), Vec3(2.76f, 0, 0), Vec3(0, 0, 0)},
        {2, 2.0f, Vec3(0.32f, 2.67f, -7.8f), Vec3(1.6f * 2.3f - 0.2f, 0, 0), Vec3(4.0f, 8.5f, -12.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_track->setGameMode(c.mode);
        m_track->getDrivingLines().setLineGap(c.gap);
        // The offsets are worked out when the default cameras are created, so the mode and the gap
        // are set first and the cameras created again.
        cameras().createDefaultCameras();
        expectNear(global().getPositionOffset(), c.globalPosition);
        expectNear(global().getTargetOffset(), c.globalTarget);
        EXPECT_FLOAT_EQ(global().getReferenceDirection().x, 1.0f);
        EXPECT_FLOAT_EQ(global().getFov(), CameraObjectDefault::kDefaultFov);
        EXPECT_EQ(global().getTargetType(), CameraObject::TargetObject);
        if (c.mode == 2)
            expectNear(cameras().getDefaultCamera(1)->getPositionOffset(), c.localPosition);
    }
}

// The offset of one up and five back is applied in four ways: turned with the driving direction,
// kept as it is, turned with the target, and not at all for an unknown behaviour.
TEST_F(CameraObjects, BehavioursPlaceFromTheReference)
{
    CameraObjectDefault& camera = global();
    camera.setOffsets(Vec3(0, 1, -5), Vec3(0, 0, 0));
    camera.setReferenceDirection(Vec2(1, 0));
    const Vec3 origin(10, 0, 10);
    // The driving direction turned by 90 degrees from the recorded one.
    expectNear(camera.applyPositionBehaviour(origin, Quat(), Vec2(0, 1)), Vec3(15, 1, 10));
    // With this behaviour the driving direction has no effect: (10, 0, 10) plus (0, 1, -5) gives
    // (10, 1, 5). The turned case above ends at x = 15 because the five back became five along x.
    camera.setPositionBehaviour(CameraObjectDefault::BehaviourKeepPosition);
    expectNear(camera.applyPositionBehaviour(origin, Quat(), Vec2(0, 1)), Vec3(10, 1, 5));
    camera.setPositionBehaviour(CameraObjectDefault::BehaviourGlueToTarget);
    kz::Matrix<float> quarter;
    // The first angle turns about the vertical axis, which is why the height is expected to stay
    // at 1.
    quarter.setRotation(Vec3(kPi / 2, 0, 0));
    const Quat turned = Quat::fromMatrix(quarter);
    const Vec3 glued = camera.applyPositionBehaviour(origin, turned, Vec2(1, 0));
    // The length of (0, 1, -5) is the square root of 0 + 1 + 25 = 26, and a pure turn keeps it.
    EXPECT_NEAR((glued - origin).getLength(), std::sqrt(26.0f), 1e-4f) << "the offset is turned, not scaled";
    EXPECT_NEAR(glued.y, 1.0f, 1e-4f) << "a turn about the vertical keeps the height";
    // No behaviour has this number, so the answer is the reference point without an offset.
    camera.setPositionBehaviour(7);
    expectNear(camera.applyPositionBehaviour(origin, Quat(), Vec2(0, 1)), origin);
}

TEST_F(CameraObjects, PendingChangesAndTheLookAtPoint)
{
    CameraObject* camera = placed(Vec3(1, 2, 3));
    Vec3 plain;
    Vec3 pending;
    // The second argument asks for the value after queued changes. Nothing is queued here, so both
    // answers must agree.
    camera->getPosition(plain, false);
    camera->getPosition(pending, true);
    expectNear(pending, plain);
    expectNear(plain, Vec3(1, 2, 3));
    camera->getTarget(plain, false);
    camera->getTarget(pending, true);
    expectNear(pending, plain);
    // The look-at point lies the range ahead.
    expectNear(plain, Vec3(1, 2, 23));

    // Turned towards a target, the camera's object faces it.
    BaseObject* target = object(0x1234, Vec3(11, 2, 3));
    camera->setTargetObject(target, false);
    camera->setTargetType(CameraObject::TargetObject);
    camera->getTarget(plain, false);
    // The target is only 10 away along x, but the look-at point still lies the full range of 20
    // ahead: 1 + 20 = 21.
    expectNear(plain, Vec3(21, 2, 3), 1e-3f);
}

// The rider at z = 10 is 10 ahead of the first camera and 15 ahead of the second, both within the
// range of 20. The third stands at z = 50 and looks along +z, so the rider is behind it.
TEST_F(CameraObjects, CutCamerasSeeingTheRiderReplaceTheViewTheLaterWinning)
{
    CameraObject* first = placed(Vec3(0, 0, 0));
    CameraObject* second = placed(Vec3(0, 0, -5));
    CameraObject* blind = placed(Vec3(0, 0, 50));
    for (CameraObject* camera : {first, second, blind})
        camera->setType(CameraObject::TypeCut);
    // A field of view unlike the view's own shows that the winning camera replaces more than the
    // position.
    second->setFov(0.6f, true);
    View view;
    // This start position must be gone from the result, since a cut takes the camera's place
    // outright and does not blend.
    view.position = Vec3(7, 7, 7);
    view.fov = 1.2f;
    cameras().getActiveView(Vec3(0, 0, 10), view);
    EXPECT_EQ(view.type, CameraObject::TypeCut);
    expectNear(view.position, Vec3(0, 0, -5));
    EXPECT_FLOAT_EQ(view.fov, 0.6f);

    // With the later camera disabled, the earlier one that also sees the rider takes the view.
    second->setEnabled(false);
    View again;
    cameras().getActiveView(Vec3(0, 0, 10), again);
    expectNear(again.position, Vec3(0, 0, 0));
}

TEST_F(CameraObjects, AnInterpolatingCameraBlendsByItsDistance)
{
    CameraObject* camera = placed(Vec3(0, 0, 0));
    View view;
    view.position = Vec3(16, 0, 0);
    view.fov = 1.0f;
    view.colour = kz::Color(1, 1, 1, 1);
    camera->setFov(0.5f, true);
    // Rider 10 ahead on the axis, range 20, both factors 1: v = (1/4)^2 = 0.0625.
    cameras().getActiveView(Vec3(0, 0, 10), view);
    // The view that comes in keeps the share v and the camera gets the rest, so x = 16 * 0.0625 =
    // 1.
    expectNear(view.position, Vec3(1, 0, 0));
    // The same blend from 1.0 towards 0.5 leaves 0.5 + 0.03125 = 0.53125.
    EXPECT_NEAR(view.fov, 0.5f + 0.5f * 0.0625f, 1e-5f);
    EXPECT_EQ(view.type, CameraObject::TypeInterpolate);

    View behind;
    behind.position = Vec3(16, 0, 0);
    cameras().getActiveView(Vec3(0, 0, -10), behind);
    // A rider behind the camera leaves the view alone.
    expectNear(behind.position, Vec3(16, 0, 0));
}

TEST_F(CameraObjects, AnActivePlacedCameraOwnsTheView)
{
    CameraObject* camera = placed(Vec3(3, 0, 0));
    camera->setPostEffect(5);
    camera->setExposure(2.0f);
    camera->setColorTint(kz::Color(0.5f, 0.5f, 0.5f, 1.0f));
    cameras().setActiveCamera(camera);
    View view;
    // The rider is 97 away, beyond the range and not in front of the camera. An active placed
    // camera needs no sight of the rider.
    cameras().getActiveView(Vec3(100, 0, 0), view);
    expectNear(view.position, Vec3(3, 0, 0));
    // The tint is multiplied by the exposure, 0.5 * 2 = 1, and the alpha comes out as 2.
    EXPECT_FLOAT_EQ(view.colour.r, 1.0f);
    EXPECT_FLOAT_EQ(view.colour.a, 2.0f);
    EXPECT_FLOAT_EQ(view.nearBlur, 0.0f) << "no blur without depth of field";
}

TEST_F(CameraObjects, OffScreenSceneObjectsAnimateInSlicesOfTheDefaultCamerasView)
{
    // The default camera in use, with the lens the renderer would give it, looking along +z.
    kz::graphics::engine::Camera* lens = cameras().getFallbackCamera()->getCamera();
    lens->setNear(0.1f);
    lens->setFar(1000.0f);
    lens->setAspectFactor(1.0f);
    lens->setPosition(Vec3(0, 0, 0));
    lens->lookAt(Vec3(0, 0, 10));
    // The matrices are refreshed last, after lens, position and direction are set, so the
    // visibility test sees all of them.
    lens->updateMatrices();
    TrackObjectData seenData;
    TrackObjectData hiddenData;
    // Both objects are playing and differ only in where they stand, so any difference in their
    // steps comes from visibility.
    seenData.animationFlags = hiddenData.animationFlags = TrackObjectData::AnimationPlaying;
    BaseObject* seen = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    BaseObject* hidden = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    // One stands 20 in front of the lens, the other 20 behind it.
    seen->setPosition(Vec3(0, 0, 20));
    hidden->setPosition(Vec3(0, 0, -20));
    for (BaseObject* made : {seen, hidden})
        made->updateTransformMatrix();
    TrackTestAccess::addSceneObject(*m_track, seen, &seenData);
    TrackTestAccess::addSceneObject(*m_track, hidden, &hiddenData);

    const float tick = 1.0f / 60.0f;
    int hiddenSteps = 0;
    // 32 ticks are two full rounds of 16 slices, so the hidden object gets two turns whichever
    // slice it is in.
    for (int i = 1; i <= 32; ++i) {
        const float before = hiddenData.runtimeValue;
        m_track->stepSceneAnimations(false, false);
        // A visible object advances on every tick, so its time is the tick count divided by 60.
        EXPECT_NEAR(seenData.runtimeValue, static_cast<float>(i) * tick, 1e-5f);
        if (hiddenData.runtimeValue != before) {
            ++hiddenSteps;
            // A turn makes up for the whole round at once: 16 / 60, about 0.267 seconds. The
            // hidden object thus keeps pace overall, in coarser steps.
            EXPECT_NEAR(hiddenData.runtimeValue - before, 16.0f * tick, 1e-5f);
        }
    }
    EXPECT_EQ(hiddenSteps, 2) << "every 16th tick in its slice";
    // The track was given the two objects and the addresses of their local data, so it goes before
    // either of them.
    m_track.reset();
    seen->release();
    hidden->release();
}

TEST_F(CameraObjects, AQueuedTurnIsPendingUntilTheFrameAndTheReusedOperationRunsTheLatest)
{
    CameraObject* camera = placed(Vec3(0, 0, 0));
    BaseObject* target = object(0x1234, Vec3(10, 0, 0));
    camera->setTargetObject(target, false);
    camera->setTargetType(CameraObject::TargetObject);
    // Started only after the camera has turned to its first target. From here on, updates with a
    // true last argument go to the game's queue.
    auto game = std::make_unique<zvtest::StartedGame>(*m_track);
    target->setPosition(Vec3(0, 10, 0));
    target->updateTransformMatrix();
    // Queued while the target is above the camera. The next update, with the target behind, reuses
    // the same operation, so this direction is never seen.
    camera->updateView(nullptr, false, true);
    target->setPosition(Vec3(0, 0, -10));
    target->updateTransformMatrix();
    camera->updateView(nullptr, false, true);
    ASSERT_EQ(game->queue().getCount(0), 2u) << "one operation, queued twice";
    EXPECT_EQ(game->queue().getOperation(0, 0), game->queue().getOperation(0, 1));

    Vec3 pending;
    camera->getTarget(pending, true);
    // The pending look-at point already follows the latest update: the range of 20 along -z.
    expectNear(pending, Vec3(0, 0, -20), 1e-3f);
    kz::Matrix<float> before;
    // Vectors are rows here, so row 2 of the matrix is where the rotation takes +z, the viewing
    // direction. A 1 in its x component means that the object faces the target's old place at (10,
    // 0, 0).
    before.setRotation(camera->getSceneObject()->getRotation());
    EXPECT_NEAR(before.m[2][0], 1.0f, 1e-4f) << "the object still faces the first target";

    // Preparing a tick runs the queue. Both entries are the same operation with the latest turn,
    // so running it twice ends in the same place.
    game->game->prepareTick(false);
    EXPECT_EQ(game->queue().getCount(0), 0u);
    kz::Matrix<float> after;
    after.setRotation(camera->getSceneObject()->getRotation());
    expectNear(Vec3(after.m[2][0], after.m[2][1], after.m[2][2]), Vec3(0, 0, -1));
    // Never deleted: it serves the next queueing.
    camera->updateView(nullptr, false, true);
    EXPECT_EQ(game->queue().getCount(0), 1u);
    // Empties the queue before the game is destroyed.
    game->game->prepareTick(false);
    game.reset();
}

// ---- Records ----

std::vector<uint8_t> bytesOf(const std::function<void(kz::ByteWriter&)>& write)
{
    // The buffer is larger than the records written here and is cut to the written length, so its
    // size can be checked as the record length. The writer swaps the byte order, and the readers
    // below must do the same.
    std::vector<uint8_t> buffer(512);
    kz::ByteWriter out(buffer.data(), static_cast<int>(buffer.size()), kz::ByteOrder::Swapped);
    write(out);
    EXPECT_TRUE(out.ok());
    buffer.resize(static_cast<size_t>(out.position()));
    return buffer;
}

TEST_F(CameraObjects, ATrackWithoutPlacedCamerasWritesNoCameraRecords)
{
    ListedObjects objects;
    // The result is entirely empty: not even a count of zero is written.
    EXPECT_TRUE(bytesOf([&](kz::ByteWriter& out) { cameras().writeCameras(out, objects); }).empty());
}

TEST_F(CameraObjects, CameraRecordsRoundTripAndOldVersionsHaveTheirLengths)
{
    BaseObject* target = object(0x1234, Vec3(0, 0, 10));
    CameraObject* camera = placed(Vec3(0, 0, 0));
    camera->setTargetObject(target, false);
    camera->setTargetType(CameraObject::TargetObject);
    camera->setType(CameraObject::TypeCutAndInterpolate);
    camera->setPostEffect(9);
    camera->setExposure(1.5f);
    camera->setColorTint(kz::Color(1.0f, 0.5f, 0.0f, 1.0f));
    camera->setInterpolationFactor(0.25f);
    camera->setDofEnabled(true);
    camera->setDofFocusDistance(12.0f);
    camera->setDofFarBlur(3.0f);
    camera->setShowVisualizationAlways(true);
    ListedObjects objects;
    // References are written as codes by place in this list, so the target in front has code 0.
    // Reading needs the same list in the same order.
    objects.objects = {target, camera->getSceneObject()};
    const std::vector<uint8_t> record = bytesOf([&](kz::ByteWriter& out) { cameras().writeCameras(out, objects); });
    ASSERT_EQ(record.size(), 46u);

    // Gives the camera other settings, which reading the record has to replace.
    camera->resetToDefaults();
    kz::ByteReader in(record.data(), static_cast<int>(record.size()), kz::ByteOrder::Swapped);
    cameras().readCameras(in, objects, 9);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(camera->getTargetObject(), target);
    EXPECT_EQ(camera->getType(), CameraObject::TypeCutAndInterpolate);
    EXPECT_EQ(camera->getPostEffect(), 9u);
    // Colours are stored as bytes: 0.5 * 255 = 127.5 is cut to 127 and reads back as about 0.498,
    // not 0.5.
    EXPECT_FLOAT_EQ(camera->getColorTint().g, 127.0f * 0.003921569f);
    EXPECT_FLOAT_EQ(camera->getInterpolationFactor(), 0.25f);
    EXPECT_TRUE(camera->isDofEnabled());
    EXPECT_FLOAT_EQ(camera->getDofFarBlur(), 3.0f);
    EXPECT_TRUE(camera->getShowVisualizationAlways());

    // Bytes of one record by version, with target type 0 and with 1 (reference or code).
    struct Case {
        // Up to version 7 the two-byte reference is present only when the target type needs one,
        // hence the difference of 2. Version 8 has it either way, so both lengths are 30.
        int32_t version;
        size_t noTarget;
        size_t withTarget;
    } cases[] = {{0, 11, 13}, {1, 11, 13}, {2, 11, 13}, {3, 12, 14}, {4, 13, 15}, {5, 21, 23},
                 {6, 22, 24}, {7, 28, 30}, {8, 30, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        for (const bool withTarget : {false, true}) {
            std::vector<uint8_t> bytes(64, 0);
            const size_t length = withTarget ? c.withTarget : c.noTarget;
            // The target type sits just before the reference (or last).
            const size_t typeAt = (withTarget || c.version >= 8) ? length - 3 : length - 1;
            // For version 5 this is byte 20 in both forms: 21 - 1 without a reference and 23 - 3
            // with one. The other bytes stay zero, which makes the reference code 0.
            bytes[typeAt] = withTarget ? 1 : 0;
            kz::ByteReader old(bytes.data(), static_cast<int>(length), kz::ByteOrder::Swapped);
            camera->read(old, objects, c.version);
            EXPECT_TRUE(old.ok());
            // Nothing left over means that the version's length was read exactly. A wrong length
            // would shift everything that follows in a real file.
            EXPECT_EQ(old.remaining(), 0);
            if (withTarget) {
                EXPECT_EQ(camera->getTargetObject(), target) << "code 0 names the first loaded object";
            }
        }
    }
}

TEST_F(CameraObjects, APostEffectPastTheTableReadsAsTheDefault)
{
    CameraObject* camera = placed(Vec3(0, 0, 0));
    // 21 bytes is the length of a version 5 record without a target.
    std::vector<uint8_t> bytes(21, 0);
    // The four fields in front take 1 + 1 + 4 + 4 bytes, so the post effect is at index 10.
    bytes[10] = 200; // version 5: enabled, type, fov, range, post effect
    zvtest::LogCapture log;
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
    // Set to something other than 0, so the 0 below must come from the read. The bad number is
    // logged and the record still counts as read.
    camera->setPostEffect(3);
    camera->read(in, ListedObjects(), 5);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(camera->getPostEffect(), 0u);
    EXPECT_NE(log.finish().find("post effect 200"), std::string::npos);
    EXPECT_EQ(CameraObject::getPostEffectMaterial(200), CameraObject::getDefaultPostEffectMaterial());
}

TEST_F(CameraObjects, DefaultRecordsRoundTripAndOldVersionsHaveTheirLengths)
{
    CameraObjectDefault& camera = global();
    BaseObject* relative = object(0x1234, Vec3(0, 0, 10));
    ListedObjects objects;
    // Both object links of this record, focus and relative object, name this one listed object.
    objects.objects = {relative};
    camera.setFov(1.2f, false);
    camera.setRange(50.0f, false);
    camera.setPostEffect(4);
    camera.setExposure(0.5f);
    camera.setDofEnabled(true);
    camera.setDofFocusObject(relative);
    camera.setPositionBehaviour(CameraObjectDefault::BehaviourStatic);
    camera.setRelativeObjectType(CameraObjectDefault::RelativeObject);
    camera.setRelativeObject(relative);
    camera.setOffsets(Vec3(1, 2, 3), Vec3(4, 5, 6));
    camera.setPositionInterpolation(0.5f);
    const std::vector<uint8_t> record = bytesOf([&](kz::ByteWriter& out) { camera.writeDefaultRecord(out, objects); });
    ASSERT_EQ(record.size(), 123u);

    kz::ByteReader in(record.data(), static_cast<int>(record.size()), kz::ByteOrder::Swapped);
    // The read answers 0 for success and 1025 for a record it refuses.
    ASSERT_EQ(camera.readDefaultRecord(in, objects, 8, false), 0);
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_FLOAT_EQ(camera.getFov(), 1.2f);
    EXPECT_FLOAT_EQ(camera.getRange(), 50.0f);
    EXPECT_EQ(camera.getPostEffect(), 4u);
    EXPECT_FLOAT_EQ(camera.getExposure(), 0.5f);
    EXPECT_EQ(camera.getDofFocusObject(), relative);
    EXPECT_EQ(camera.getPositionBehaviour(), CameraObjectDefault::BehaviourStatic);
    EXPECT_EQ(camera.getRelativeObject(), relative);
    expectNear(camera.getPositionOffset(), Vec3(1, 2, 3));
    expectNear(camera.getTargetOffset(), Vec3(4, 5, 6));
    EXPECT_FLOAT_EQ(camera.getPositionInterpolation(), 0.5f);

    // A dry run of version 8 stores nothing.
    camera.resetToDefaults();
    kz::ByteReader dry(record.data(), static_cast<int>(record.size()), kz::ByteOrder::Swapped);
    ASSERT_EQ(camera.readDefaultRecord(dry, objects, 8, true), 0);
    EXPECT_EQ(dry.remaining(), 0);
    // The record holds 1.2, so finding the default shows that the values were read past and not
    // stored.
    EXPECT_FLOAT_EQ(camera.getFov(), CameraObjectDefault::kDefaultFov);

    // Lengths of zero-filled records with valid values; version 7 gets a field of view in range.
    struct Case {
        int32_t version;
        size_t length;
    } cases[] = {{0, 39}, {1, 63}, {2, 65}, {3, 90}, {4, 98}, {5, 99}, {6, 105}, {7, 107}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> bytes(c.length, 0);
        // Versions 0 to 6 are accepted with nothing but zeros. Version 7 checks its field of view,
        // so the first 10 bytes are replaced with two flags, 1.0 and 10.0.
        if (c.version == 7) {
            const float fov = 1.0f;
            const float range = 10.0f;
            std::vector<uint8_t> head = bytesOf([&](kz::ByteWriter& out) { out.u8(0).u8(1).f32(fov).f32(range); });
            std::copy(head.begin(), head.end(), bytes.begin());
            // Left at zero, the two bytes would be code 0 and name the first listed object.
            bytes[29] = 0xff; // the relative object reference: none
            bytes[30] = 0xff;
        }
        kz::ByteReader old(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        EXPECT_EQ(camera.readDefaultRecord(old, objects, c.version, false), 0);
        EXPECT_TRUE(old.ok());
        EXPECT_EQ(old.remaining(), 0);
    }
    // 60 of the 123 bytes end the record in the middle.
    kz::ByteReader shortRecord(record.data(), 60, kz::ByteOrder::Swapped);
    EXPECT_EQ(camera.readDefaultRecord(shortRecord, objects, 8, false), 1025) << "a record that ends early";
}

TEST_F(CameraObjects, ANewestDefaultRecordOutOfRangeFailsKeepingWhatCameBefore)
{
    CameraObjectDefault& camera = global();
    // The two flags are fine but a field of view of 0.1 is too small. Fields are stored as they
    // are read, so a refused record has already changed the flags, while the field of view keeps
    // its default.
    const std::vector<uint8_t> bytes =
        bytesOf([](kz::ByteWriter& out) { out.boolean(true).boolean(false).f32(0.1f).f32(20.0f); });
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
    EXPECT_EQ(camera.readDefaultRecord(in, ListedObjects(), 8, false), 1025);
    EXPECT_TRUE(camera.getShowVisualizationAlways());
    EXPECT_FALSE(camera.isAssisted());
    EXPECT_FLOAT_EQ(camera.getFov(), CameraObjectDefault::kDefaultFov);

    // NaN compares false with everything, so a range check that only asks for too small or too
    // large would let it through.
    const std::vector<uint8_t> nan =
        bytesOf([](kz::ByteWriter& out) { out.boolean(false).boolean(true).f32(std::nanf("")).f32(20.0f); });
    kz::ByteReader notANumber(nan.data(), static_cast<int>(nan.size()), kz::ByteOrder::Swapped);
    EXPECT_EQ(camera.readDefaultRecord(notANumber, ListedObjects(), 7, false), 1025);
}

// ---- Math ----

TEST(CameraMath, RotationsAgreeWithThePhysicsLibraryOnRowVectors)
{
    // Each rotation mixes several angles, so a wrong order of turns or a wrong sign cannot cancel
    // out.
    const Quat rotations[] = {Quat(0.3f, -0.7f, 1.1f), Quat(2.0f, 0.2f, -0.4f), Quat(-1.0f, 1.2f, 0.0f)};
    const Vec3 p(1.0f, -2.0f, 0.5f);
    for (const Quat& q : rotations) {
        kz::Matrix<float> m;
        m.setRotation(q);
        // Bullet multiplies a matrix by a column vector and this engine a row vector by a matrix.
        // The stored matrices differ by a transpose, but the turned point must be the same.
        const btVector3 expected = quatRotate(kz::toBullet(q), kz::toBullet(p));
        expectNear(m.transformVector3x3(p), kz::fromBullet(expected));
        const btMatrix3x3 basis(kz::toBullet(q));
        expectNear(m.transformVector3x3(p), kz::fromBullet(basis * kz::toBullet(p)));
        Quat back = Quat::fromMatrix(m);
        // A quaternion and its negative are the same rotation, so the sign is matched before
        // components are compared.
        if (back.dotProduct(q) < 0.0f)
            back = -back;
        EXPECT_NEAR(back.x, q.x, 1e-5f);
        EXPECT_NEAR(back.w, q.w, 1e-5f);
        // The Euler angles of the conjugate give the rotation back (the cameras store their
        // turn so).
        Quat conjugate = q;
        // For a unit quaternion the conjugate is the inverse rotation. Taking the angles from q
        // itself would not rebuild q.
        conjugate.conjugate();
        const Vec3 euler = conjugate.toEuler();
        Quat rebuilt(euler.x, euler.y, euler.z);
        if (rebuilt.dotProduct(q) < 0.0f)
            rebuilt = -rebuilt;
        EXPECT_NEAR(rebuilt.y, q.y, 1e-4f);
        EXPECT_NEAR(rebuilt.z, q.z, 1e-4f);
    }
}

TEST(CameraMath, LookAtFacesTheTargetAndTurnsAboutTheViewingDirection)
{
    // The way to the target is (3, 4, 0) with length 5, so the direction is (0.6, 0.8, 0).
    const Vec3 from(1, 2, 3);
    const Vec3 to(4, 6, 3);
    // The angle only rolls the camera about its viewing direction, so both values must give the
    // same forward vector.
    for (const float angle : {0.0f, 0.8f}) {
        SCOPED_TRACE(angle);
        const Quat q = GameUtils::lookAt(from, to, angle);
        const btVector3 forward = quatRotate(kz::toBullet(q), btVector3(0, 0, 1));
        expectNear(kz::fromBullet(forward), Vec3(0.6f, 0.8f, 0.0f));
    }
    // Without a roll, up stays up. The forward vector cannot show this, so the up vector is
    // checked here and for the rolled case.
    const Quat level = GameUtils::lookAt(Vec3(), Vec3(0, 0, 5), 0.0f);
    expectNear(kz::fromBullet(quatRotate(kz::toBullet(level), btVector3(0, 1, 0))), Vec3(0, 1, 0));
    const Quat rolled = GameUtils::lookAt(Vec3(), Vec3(0, 0, 5), kPi / 2);
    // The turn of the Euler rotation (0, angle, 0): up goes over to +x.
    expectNear(kz::fromBullet(quatRotate(kz::toBullet(rolled), btVector3(0, 1, 0))), Vec3(1, 0, 0));
}

TEST(CameraMath, ThePostEffectTableHasItsNames)
{
    EXPECT_EQ(CameraObject::postEffectMaterialName(0), 2474804180u);
    EXPECT_EQ(CameraObject::postEffectMaterialName(17), 69488173u);
    EXPECT_EQ(CameraObject::postEffectMaterialName(23), 2298399245u);
    // The last name is at index 23, and an index past it answers 0.
    EXPECT_EQ(CameraObject::postEffectMaterialName(24), 0u);
}

} // namespace camera_objects_test
