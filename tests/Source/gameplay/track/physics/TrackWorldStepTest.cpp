/*
 * Drives the per-tick work of a Track one call at a time and compares the results with values
 * worked out by hand: clip times, forces on bodies, group bounds, posted poses, emptied tables,
 * pad vibration. The fixture's helpers build small objects with their game data, hand them to the
 * track and keep them alive for the test, which then makes a single track call and reads the
 * objects back. The track reads those objects and their library entries while it goes away, so the
 * fixture drops it before it lets go of them. One test runs the step and a reader on two threads
 * at once; the last one runs the whole step in one race state after another.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/input/kzXboxPads.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/pad/padState.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/AnimationScene.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <deque>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_world_step_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;
using kz::Vector3;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::ParticleEffectorObject;
using kz::graphics::engine::SceneObject;
using Entry = TrackObjectData::Entry;

// One tick in seconds. The sound and state tests compare steps with it exactly, so it has to be
// the same float the track steps with.
constexpr float kTick = 1.0f / 60.0f;

// A scene object whose clip moves its child "wheel" along x at 30 units a second: 61 frames at 30
// frames a second (2 s), with the game data of the track object owning it.
struct AnimatedScene {
    // Declared first because members are initialised in this order: the clip below is asked of
    // this root's animation control.
    SceneObject* root = zvtest::namedObject<SceneObject>("scene");
    DummyObject* wheel = zvtest::namedObject("wheel");
    AnimationContainer* clip = root->getAnimationControl()->addContainer(kz::HashKey("clip", true));
    TrackObjectData data;

    // Takes the place of the root and whether the clip loops. The clip starts out playing at time
    // 0, so a test that wants it still clears animationFlags afterwards.
    AnimatedScene(const Vector3<float>& at, bool loops)
    {
        root->setPosition(at);
        root->addChild(wheel);
        // The root holds the child from here on, so the creation reference goes. The wheel pointer
        // stays good as long as the root lives.
        wheel->release();
        clip->setFramesPerSecond(30.0f);
        clip->setStartFrame(0.0f);
        // Frames 0 to 60 are 61 frames but 60 intervals, so the clip lasts 60 / 30 = 2 s.
        clip->setEndFrame(60.0f);
        Animation* animation = zvtest::objectClip(clip, wheel, "spin");
        animation->getChannel(0) = AnimationChannel();
        zvtest::line(animation->getChannel(0), 0.0f, 60.0f, 2.0f);
        root->updateTransformMatrix();
        data.animationFlags = TrackObjectData::AnimationPlaying;
        data.flags = loops ? TrackObjectData::FlagLooping : 0;
    }
    ~AnimatedScene() { root->release(); }
    // The destructor releases the root, so a copy would release the same object a second time.
    AnimatedScene(const AnimatedScene&) = delete;
    AnimatedScene& operator=(const AnimatedScene&) = delete;

    bool playing() const { return (data.animationFlags & TrackObjectData::AnimationPlaying) != 0; }
};

class TrackWorldStep : public testing::Test {
protected:
    TrackWorldStep()
    {
        GameUtils::initObjectKeys();
        TrackTestAccess::makeSceneObjectTable(*track, 4096.0f);
    }
    // Runs before the members are destroyed, so entries, scenes and the physics services are still
    // there while the track removes its objects.
    ~TrackWorldStep() override
    {
        track.reset();
        for (BaseObject* object : kept) {
            // Game data of kept objects was made with new and has to go while the object still
            // points at it. Animated scenes hold theirs as a member, which is why they live in
            // their own list and not in this one.
            freeGameDataRecursive(object);
            object->release();
        }
    }

    AnimatedScene& scene(const Vector3<float>& at, bool loops = false)
    {
        // Each scene sits behind its own pointer, so the returned reference and the data address
        // given to the track stay valid when the list grows.
        scenes.push_back(std::make_unique<AnimatedScene>(at, loops));
        TrackTestAccess::addSceneObject(*track, scenes.back()->root, &scenes.back()->data);
        return *scenes.back();
    }
    // A track object (graphics root with game data) holding one dynamic body with a rigid body,
    // registered with the track.
    BulletObject* body(const Vector3<float>& at, uint16_t flags = 0, float sphereRadius = 0.0f)
    {
        auto* root = new DummyObject();
        auto* data = new TrackObjectData();
        data->flags = flags;
        root->setGameData(data);
        // The list takes over the creation reference, which the destructor releases.
        kept.push_back(root);
        BulletObject* made = sphereRadius > 0.0f ? physicstest::makeSphere(at, sphereRadius, true)
                                                 : physicstest::makeBox(at, true);
        root->addChild(made);
        made->release();
        root->updateTransformMatrix();
        EXPECT_TRUE(made->createBody());
        // Only the root is passed in; the check below shows that registering it files the body
        // beneath it too.
        track->registerObject(root, false, true);
        EXPECT_TRUE(track->getDynamicObjects().contains(made));
        return made;
    }
    // An effector of the radius at the origin, registered with the track.
    ParticleEffectorObject* effector(float radius)
    {
        auto* made = new ParticleEffectorObject();
        made->setRadius(radius);
        made->updateTransformMatrix();
        kept.push_back(made);
        track->registerObject(made, false, true);
        return made;
    }
    // A breakable library object with a dynamic box, added and activated (so in a scene group).
    BaseObject* breakable(const Vector3<float>& at, float hitpoints)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        auto* data = new TrackObjectData();
        data->defaultHitpoints = hitpoints;
        // Current hitpoints start equal to the default ones, so the object begins undamaged.
        data->hitpoints = hitpoints;
        made->setGameData(data);
        kept.push_back(made);
        BulletObject* box = physicstest::makeBox(at, true);
        made->addChild(box);
        box->release();
        EXPECT_TRUE(box->createBody());
        // One more reference before the object is handed to the track, because the one it was
        // created with belongs to the kept list and is released by the destructor.
        made->addRef();
        EXPECT_TRUE(track->addAndActivateObject(made, nullptr, nullptr, true, false));
        // Filed as the track files moving bodies.
        track->registerObject(made, false, true);
        EXPECT_TRUE(track->getDynamicObjects().contains(box));
        return made;
    }
    static btRigidBody& rigid(BulletObject* body) { return *body->getRigidBody(); }
    // Bullet stores the inverse mass, which is 0 for a static body, so this is for dynamic bodies
    // only.
    static float mass(BulletObject* body) { return 1.0f / rigid(body).getInvMass(); }
    // Returns a reference so that a test can set the sum before a step as well as read it after.
    static float& impactSum(BulletObject* body) { return kz::BulletRigidBody::fromBody(body->getRigidBody())->m_impactSums[0]; }
    // Bullet adds forces up until they are cleared. A test that applies forces twice to one body
    // has to call clearForces in between or it reads the sum of both.
    static Vector3<float> totalForce(BulletObject* body)
    {
        const btVector3 f = rigid(body).getTotalForce();
        return Vector3<float>(f.x(), f.y(), f.z());
    }
    static Vector3<float> totalTorque(BulletObject* body)
    {
        const btVector3 t = rigid(body).getTotalTorque();
        return Vector3<float>(t.x(), t.y(), t.z());
    }

    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    std::vector<BaseObject*> kept;
    // Library entries the objects point at: they must outlive the track, which reads them while it
    // removes its objects.
    std::deque<Entry> entries;
    // A deque does not move its elements when one is added at the end, so references handed out
    // earlier, and the pointers kept in game data, stay valid.
    Entry& newEntry() { return entries.emplace_back(); }
    std::vector<std::unique_ptr<AnimatedScene>> scenes;
    // Declared last, so the track is made after the services and physics it is used with.
    std::unique_ptr<Track> track = std::make_unique<Track>();
};

// A tolerance of 0 asks for exact equality, which the tests use for bodies that must not have been
// touched at all.
void expectNear(const Vector3<float>& actual, const Vector3<float>& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// ---- Scene animations ----

TEST_F(TrackWorldStep, AClipThatDoesNotLoopHoldsItsLastFrameAndStopsWhileALoopingOneRunsOn)
{
    AnimatedScene& once = scene(Vector3<float>(0, 0, 0), false);
    AnimatedScene& looping = scene(Vector3<float>(3, 0, 0), true);
    // A step poses the clip at its current time and then advances it. The hundredth call therefore
    // shows 99/60 s, which puts the wheel at 30 * 1.65 = 49.5.
    for (int tick = 0; tick < 100; ++tick)
        track->stepSceneAnimations(false, false);
    EXPECT_TRUE(once.playing());
    EXPECT_NEAR(once.wheel->getPosition().x, 30.0f * 99.0f / 60.0f, 1e-3f) << "played at 99/60 s";

    // Thirty more calls carry the time past the 2 s end, so the two clips part ways: one is held
    // at its end, the other wraps.
    for (int tick = 100; tick < 130; ++tick)
        track->stepSceneAnimations(false, false);
    EXPECT_FALSE(once.playing()) << "(61 - 1) / 30 / 1 = 2 s is over";
    EXPECT_NEAR(once.wheel->getPosition().x, 60.0f, 1e-3f) << "held at 2.0 s, not wrapped to the start";
    EXPECT_TRUE(looping.playing());
    // The last of 130 calls poses at 129/60 = 2.15 s, which wraps to 0.15 s and puts the wheel at
    // 4.5.
    EXPECT_NEAR(looping.wheel->getPosition().x, 30.0f * std::fmod(129.0f / 60.0f, 2.0f), 1e-3f);
    EXPECT_EQ(track->getAnimationTicks(), 130u);

    // Once stopped the clip is left alone.
    const float stoppedAt = once.data.runtimeValue;
    track->stepSceneAnimations(false, false);
    EXPECT_EQ(once.data.runtimeValue, stoppedAt);
}

TEST_F(TrackWorldStep, WithoutACameraEveryObjectNearTheCentreAdvancesEachTick)
{
    AnimatedScene& near = scene(Vector3<float>(100, 0, 0));
    // One unit inside the 512 limit, on the other axis, so the pair of edge and far brackets the
    // distance at which stepping ends.
    AnimatedScene& edge = scene(Vector3<float>(0, 0, 511));
    AnimatedScene& far = scene(Vector3<float>(600, 0, 0));
    AnimatedScene& still = scene(Vector3<float>(1, 0, 0));
    // Close to the centre but without the playing flag, so distance cannot be what leaves it
    // unstepped.
    still.data.animationFlags = 0;
    for (int tick = 0; tick < 5; ++tick)
        track->stepSceneAnimations(false, false);
    EXPECT_NEAR(near.data.runtimeValue, 5.0f * kTick, 1e-6f);
    EXPECT_NEAR(edge.data.runtimeValue, 5.0f * kTick, 1e-6f);
    EXPECT_EQ(far.data.runtimeValue, 0.0f) << "more than 512 from the centre";
    EXPECT_EQ(still.data.runtimeValue, 0.0f) << "not playing";

    // Forced: every object takes the pose of its current time, which stays where it is.
    still.data.runtimeValue = 1.0f;
    far.data.runtimeValue = 0.5f;
    // The first argument forces the poses. At 30 units a second, time 1.0 gives x = 30 and time
    // 0.5 gives x = 15, for a clip that is not playing and for one out of range.
    track->stepSceneAnimations(true, false);
    EXPECT_NEAR(still.wheel->getPosition().x, 30.0f, 1e-3f);
    EXPECT_NEAR(far.wheel->getPosition().x, 15.0f, 1e-3f);
    EXPECT_EQ(still.data.runtimeValue, 1.0f);
    // Taking a forced pose does not set a stopped clip playing.
    EXPECT_EQ(still.data.animationFlags, 0);
}

TEST_F(TrackWorldStep, CheckpointModeAnimatesOnlyCheckpointDefinitions)
{
    Entry& checkpointEntry = newEntry();
    auto* node = new kz::DBNode("object");
    // The mark is looked for in the entry's definition, as the value "checkpoint" of an "object"
    // node, and not in the object's own flags.
    node->addValue("checkpoint", "1");
    checkpointEntry.m_definition.addChild(node);
    Entry& plainEntry = newEntry();
    AnimatedScene& checkpoint = scene(Vector3<float>(0, 0, 0));
    checkpoint.data.entry = &checkpointEntry;
    // Same place and same playing state as the other scene, so the definition is the only
    // difference between them.
    AnimatedScene& plain = scene(Vector3<float>(0, 0, 0));
    plain.data.entry = &plainEntry;

    track->stepSceneAnimations(false, true);
    EXPECT_NEAR(checkpoint.data.runtimeValue, kTick, 1e-6f);
    EXPECT_EQ(plain.data.runtimeValue, 0.0f);
}

// ---- Sound objects ----

// A sound object that counts its updates.
class CountingSound : public BaseObject {
public:
    // The sound kind is what gets it filed among the objects that updateAnimatedObjects steps;
    // with another kind the counter would prove nothing.
    CountingSound() : BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SOUND) {}
    void update(float seconds) override
    {
        ++steps;
        step = seconds;
    }
    int steps = 0;
    float step = 0.0f;
};

TEST_F(TrackWorldStep, SoundObjectsOfEffectsStepOnlyWhileTheEffectIsOnAndNotGhosted)
{
    Entry& effect = newEntry();
    // The group flag on the library entry makes the object an effect. FlagEffectOn on the object
    // itself then says whether that effect is running.
    effect.gameGroupFlags = Track::kEffectGroup;
    Entry& plain = newEntry();
    struct Case {
        const char* what;
        const Entry* entry;
        uint16_t flags;
        // Whether the root is also added and activated, or just registered. The last case shows
        // that the on flag holds back sounds only for effects that were added.
        bool inMainTable;
        bool steps;
    };
    const Case cases[] = {
        {"plain object", &plain, 0, true, true},
        {"effect off", &effect, 0, true, false},
        {"effect on", &effect, TrackObjectData::FlagEffectOn, true, true},
        {"effect on, ghosted", &effect, TrackObjectData::FlagEffectOn | TrackObjectData::FlagGhosted, true, false},
        {"effect outside the main table", &effect, 0, false, true},
    };
    std::vector<CountingSound*> sounds;
    for (const Case& c : cases) {
        auto* root = new DummyObject();
        auto* data = new TrackObjectData();
        data->entry = c.entry;
        data->flags = c.flags;
        root->setGameData(data);
        kept.push_back(root);
        auto* sound = new CountingSound();
        // The sound hangs two levels below the object with the game data, so the step has to find
        // the effect through the parents and not on the sound's direct parent.
        auto* holder = new DummyObject();
        root->addChild(holder);
        holder->addChild(sound);
        holder->release();
        sound->release();
        if (c.inMainTable) {
            // As in breakable, the added object needs a reference beyond the one the kept list
            // will release.
            root->addRef();
            ASSERT_TRUE(track->addAndActivateObject(root, nullptr, nullptr, true, false));
        }
        track->registerObject(root, false, true);
        sounds.push_back(sound);
    }
    track->updateAnimatedObjects();
    for (size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(sounds[i]->steps, cases[i].steps ? 1 : 0);
        if (cases[i].steps) {
            // The step is handed on unchanged, hence the exact comparison. Sounds that were not
            // stepped keep 0 here and are not compared.
            EXPECT_EQ(sounds[i]->step, kTick);
        }
    }
}

// ---- Pull onto the driving line ----

TEST_F(TrackWorldStep, ALineFollowingBodyMovesATenthOfTheWayAndIsPulledByItsMass)
{
    DrivingLineSet& lines = track->getDrivingLines();
    lines.setLineCount(1);
    zvtest::addLinePoints(lines, {zvtest::Vec2(0, 0), zvtest::Vec2(500, 0), zvtest::Vec2(1000, 0)});
    lines.update();
    const Vector3<float> start(300.0f, 2.0f, 10.0f);
    // Two bodies on opposite sides of the line, of which one has the flag, so a pull that ignored
    // the flag would show on the other.
    BulletObject* follower = body(start, TrackObjectData::FlagFollowLine);
    BulletObject* other = body(Vector3<float>(300.0f, 2.0f, -10.0f));
    int32_t hint = 0;
    kz::Vector2<float> onLine;
    kz::Vector2<float> direction;
    // Asks the track for the same projection the pull works from, so the expected target does not
    // depend on how the line is drawn between its points.
    track->projectOnNearestDrivingLine(onLine, hint, start, direction);
    // Line points are flat: their second coordinate is the world's z. The height is the body's
    // own, so the pull is purely sideways.
    const Vector3<float> target(onLine.x, start.y, onLine.y);
    // Guards the checks below: with the body almost on the line, a tenth of the way and a zero
    // move would look alike.
    ASSERT_GT(std::fabs(start.z - target.z), 5.0f);

    track->pullObjectsToDrivingLines();
    // The force grows with the distance and the mass. For a line at z = 0 the body at z = 10 would
    // get 2000 times its mass towards the line and be moved to z = 9.
    expectNear(totalForce(follower), (target - start) * (mass(follower) * 200.0f), 1e-2f, "force");
    expectNear(follower->getPosition(), target + (start - target) * 0.9f, 1e-4f, "moved");
    EXPECT_EQ(follower->getPosition().y, start.y);
    expectNear(totalForce(other), Vector3<float>(), 0.0f, "not flagged");
    expectNear(other->getPosition(), Vector3<float>(300.0f, 2.0f, -10.0f), 0.0f, "not flagged");

    // Without a lane in use the projection has no line: nothing is pulled.
    rigid(follower).clearForces();
    const Vector3<float> before = follower->getPosition();
    // With a count of 0 the points are still there but no lane is in use, so the projection fails
    // and the flagged body has to be left where it is.
    lines.setLineCount(0);
    track->pullObjectsToDrivingLines();
    expectNear(totalForce(follower), Vector3<float>(), 0.0f, "no lane");
    expectNear(follower->getPosition(), before, 0.0f, "no lane");
}

// ---- Effectors ----

TEST_F(TrackWorldStep, SphereEffectorWeighsItsPushByTheFalloffWithinRadiusPlusBodySize)
{
    ParticleEffectorObject* push = effector(5.0f);
    push->m_velocity = Vector3<float>(0, 1, 0);
    // The fade is the share of the push lost at the edge: at full reach half of it is left, at the
    // centre the whole.
    push->m_effectFade = 0.5f;
    push->m_applyDamage = 0;
    // Its centre lies outside the effector's radius of 5, but inside 5 plus its own radius of 1.
    // The other body, at 6.5, is past that sum.
    BulletObject* inside = body(Vector3<float>(5.5f, 0, 0), 0, 1.0f);
    BulletObject* outside = body(Vector3<float>(0, 0, 6.5f), 0, 1.0f);

    track->applyEffectorForces(kTick);
    // Squared distance over squared reach, weighed by the fade: 1 - 0.8403 * 0.5 = 0.5799, which
    // makes the upward force about 9.66.
    const float w0 = 1.0f - (30.25f / 36.0f) * 0.5f; // R = 5 + 1
    expectNear(totalForce(inside), Vector3<float>(0, w0 * kTick * 1000.0f, 0), 1e-3f, "inside");
    expectNear(totalForce(outside), Vector3<float>(), 0.0f, "beyond R");
    EXPECT_EQ(impactSum(inside), 0.0f) << "not a damaging effector";

    // Reversed, with the object factor of the effector's track object and a radial push.
    rigid(inside).clearForces();
    auto* data = new TrackObjectData();
    data->objectFactor = 2.0f;
    push->setGameData(data);
    // Inverting turns the velocity push around but not the radial one, which still points away
    // from the centre, here along +x.
    push->m_inverted = 1.0f;
    push->m_reject = 3.0f;
    track->applyEffectorForces(kTick);
    // The object factor of 2 scales both parts: h is about 0.01933, so the force is about 58 along
    // x and -19.3 along y.
    const float h = w0 * 2.0f * kTick;
    expectNear(totalForce(inside), Vector3<float>(3.0f * h, -h, 0) * 1000.0f, 1e-3f, "reversed and radial");
}

TEST_F(TrackWorldStep, BoxEffectorReachesTheFaceAlongTheRayInItsOwnFrame)
{
    struct Case {
        float turn; // about y, radians
        float reach;
    };
    // A ray leaving the centre at 45 degrees meets the face later than one at right angles to it:
    // 2 / cos 45 = 2.83.
    const float diagonal = 2.0f * std::sqrt(2.0f); // the face at 2 crossed at 45 degrees
    for (const Case& c : {Case{0.0f, 2.0f + 1.0f}, Case{0.78539816f, diagonal + 1.0f}}) {
        SCOPED_TRACE(c.turn);
        ParticleEffectorObject* box = effector(5.0f);
        box->m_shape = ParticleEffectorObject::kShapeBox;
        box->m_velocity = Vector3<float>(0, 1, 0);
        box->m_applyDamage = 0;
        // The scale gives the box its size. The radius of 5 passed to effector() plays no part in
        // the expected reach.
        box->setScale(Vector3<float>(2, 2, 2));
        box->setRotation(kz::Quaternion<float>(Vector3<float>(0, 1, 0), c.turn));
        box->updateTransformMatrix();
        // Half a unit outside the unturned face, so it is reached only because its radius of 1 is
        // added.
        BulletObject* pushed = body(Vector3<float>(2.5f, 0, 0), 0, 1.0f);
        track->applyEffectorForces(kTick);
        // Half extent 2 (the largest scale); the push (0, 1, 0) turned and scaled by the world
        // matrix and times the largest scale again.
        const float w0 = 1.0f - 6.25f / (c.reach * c.reach);
        // Unturned, the weight is 1 - 6.25 / 9 = 0.306 and the force about 20.4. Turned, the reach
        // is 3.83, the weight 0.574 and the force about 38.2, so the same body is pushed harder.
        EXPECT_NEAR(totalForce(pushed).y, 4.0f * w0 * kTick * 1000.0f, 1e-2f);
        // Both leave the track before the next turn; otherwise the old box would push the new body
        // as well and the forces would add up.
        track->unregisterObject(box);
        track->unregisterObject(pushed);
    }
}

TEST_F(TrackWorldStep, EffectorSwitchesMasksDragAndDamage)
{
    // A zero push with drag still damps a body in range.
    ParticleEffectorObject* drag = effector(5.0f);
    drag->m_damping = 0.5f;
    drag->m_applyDamage = 0;
    BulletObject* moving = body(Vector3<float>(0, 0, 0), 0, 1.0f);
    rigid(moving).setLinearVelocity(btVector3(2, 0, 0));
    rigid(moving).setAngularVelocity(btVector3(0, 1, 0));
    track->applyEffectorForces(kTick);
    expectNear(totalForce(moving), Vector3<float>(-2.0f * mass(moving) * 0.5f, 0, 0), 1e-4f, "drag");
    // Angular drag is scaled by the mass, not by the inertia, and like the linear one it has no
    // tick length in it.
    expectNear(totalTorque(moving), Vector3<float>(0, -mass(moving) * 0.5f, 0), 1e-4f, "angular drag");
    // Taken out so that its drag does not mix with the pushes measured below.
    track->unregisterObject(drag);

    struct Case {
        const char* what;
        float enabled;
        uint16_t objectFlags;
        uint32_t collisionMask;
        uint8_t damaging;
        float radius;
        bool pushes;
    };
    const Case cases[] = {
        {"plain push", 1.0f, 0, 0xFFFFFFFFu, 0, 5.0f, true},
        {"switched off", 0.0f, 0, 0xFFFFFFFFu, 0, 5.0f, false},
        {"object flag 0x20", 1.0f, kz::OBJECT_FLAG_HIDE, 0xFFFFFFFFu, 0, 5.0f, false},
        {"mask without the body's group", 1.0f, 0, 0x2u, 0, 5.0f, false},
        {"mask with the body's group", 1.0f, 0, 0x1u, 0, 5.0f, true},
        {"damaging", 1.0f, 0, 0xFFFFFFFFu, 1, 5.0f, true},
        // A body of size 0 at the centre of an effector of radius 0: no reach, no division by 0.
        {"reach 0", 1.0f, 0, 0xFFFFFFFFu, 1, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleEffectorObject* push = effector(c.radius);
        push->m_velocity = Vector3<float>(0, 1, 0);
        push->m_enabled = c.enabled;
        push->addFlag(c.objectFlags);
        push->m_collisionMask = c.collisionMask;
        push->m_applyDamage = c.damaging;
        BulletObject* target = body(Vector3<float>(0, 0.5f, 0), 0, 1.0f);
        // The shape radius is zeroed after the body was created, because the body's size is read
        // from this description. Distance, effector radius and body size are then all 0.
        if (c.radius == 0.0f) {
            target->setPosition(Vector3<float>());
            target->getBulletData()->m_shapeDesc.m_radius = 0.0f;
            target->setWorldTransform(Vector3<float>(), kz::Quaternion<float>());
        }
        // The mask cases rest on this: 0x1 shares a bit with group 1 and 0x2 does not.
        ASSERT_EQ(target->getGroup(), 1);
        // Starts above 0 so that damage which replaced the sum, instead of adding to it, would be
        // noticed.
        impactSum(target) = 0.25f;
        track->applyEffectorForces(kTick);
        const Vector3<float> force = totalForce(target);
        EXPECT_EQ(force.y > 0.0f, c.pushes);
        // A falloff of 0 / 0 would give a NaN, and since NaN > 0 is false the check above would
        // pass it as "no push".
        EXPECT_TRUE(std::isfinite(force.y));
        // A damaging effector adds a tenth of the force it applied: a force of 16 would add 1.6.
        // One that does not push adds nothing, even when it damages.
        EXPECT_NEAR(impactSum(target), 0.25f + (c.damaging && c.pushes ? force.getLength() * 0.1f : 0.0f), 1e-4f);
        track->unregisterObject(push);
        track->unregisterObject(target);
    }
}

// ---- Scene-group bounds ----

TEST_F(TrackWorldStep, GroupBoundsFollowTheirBodiesOnStaggeredTicksOnlyWhenMoved)
{
    struct Group {
        uint32_t flags;
        BaseObject* object = nullptr;
    };
    // One group that moved and waits for its turn, one that moved and has the every-tick bit
    // 0x2000, and one that did not move.
    Group groups[] = {{0x40}, {0x40 | 0x2000}, {0}};
    std::vector<BulletObject*> bodies;
    for (Group& g : groups) {
        g.object = breakable(Vector3<float>(static_cast<float>(bodies.size()) * 10.0f, 0, 0), 5.0f);
        auto* made = static_cast<BulletObject*>(g.object->getChild(0));
        ASSERT_NE(made->getOctreeItem(), nullptr);
        // The body's octree item and the object's scene group are the same thing, so flags set
        // through one are seen through the other.
        ASSERT_EQ(made->getOctreeItem(), TrackObjectData::of(g.object)->sceneGroup);
        TrackTestAccess::markActivated(*track, made);
        bodies.push_back(made);
    }
    const auto groupOf = [&](int i) { return TrackObjectData::of(groups[i].object)->sceneGroup; };
    const auto moveAll = [&](float x) {
        for (int i = 0; i < 3; ++i) {
            bodies[i]->setWorldTransform(Vector3<float>(x + static_cast<float>(i), 7, 0), kz::Quaternion<float>());
            // Set after the move, so that each group has exactly the flags of its case whatever
            // the move itself did to them.
            groupOf(i)->removeFlag(0x40 | 0x2000);
            groupOf(i)->addFlag(groups[i].flags);
        }
    };
    moveAll(100.0f);
    // Group 0 is due when the tick's low three bits are 0; group 1 every tick; group 2 never.
    TrackTestAccess::setRaceTicks(*track, 3);
    // The low three bits of 3 are not 0, so group 0 is passed over and has to keep its moved bit;
    // if that were cleared here, its bounds would stay stale.
    track->updateSceneGroupBounds(false);
    EXPECT_NE(groupOf(0)->getPosition().x, 100.0f);
    EXPECT_NE(groupOf(0)->getFlags() & 0x40, 0u) << "waits for its tick";
    EXPECT_EQ(groupOf(1)->getPosition(), Vector3<float>(101, 7, 0));
    // The radius is refreshed along with the centre, from the body's own bounding radius.
    EXPECT_NEAR(groupOf(1)->getRadius(), bodies[1]->getBoundingRadius(false), 1e-5f);
    EXPECT_EQ(groupOf(1)->getFlags() & 0x40, 0u);
    EXPECT_NE(groupOf(2)->getPosition().x, 102.0f) << "did not move";

    // 8 is the next tick whose low three bits are 0.
    TrackTestAccess::setRaceTicks(*track, 8);
    track->updateSceneGroupBounds(false);
    EXPECT_EQ(groupOf(0)->getPosition(), Vector3<float>(100, 7, 0));
    EXPECT_EQ(groupOf(0)->getFlags() & 0x40, 0u);

    moveAll(200.0f);
    // Tick 5 is again not group 0's turn, so its update can only come from the argument that asks
    // for all groups.
    TrackTestAccess::setRaceTicks(*track, 5);
    track->updateSceneGroupBounds(true);
    EXPECT_EQ(groupOf(0)->getPosition(), Vector3<float>(200, 7, 0)) << "all: every moved group";
    EXPECT_NE(groupOf(2)->getPosition().x, 202.0f) << "never without 0x40";
}

// ---- The poses handed to the render side ----

// The physics step moves the bodies; the tick leaves the scene as it stood and posts the poses;
// the hand-over between frames (or the next tick, when no frame came) puts every object and its
// group where its body is. A paused tick posts nothing.
TEST_F(TrackWorldStep, TheTicksPosesReachTheSceneAtTheHandOverNotDuringTheTick)
{
    std::vector<BulletObject*> bodies;
    for (int i = 0; i < 3; ++i) {
        BaseObject* made = breakable(Vector3<float>(static_cast<float>(i) * 10.0f, 0, 0), 5.0f);
        auto* box = static_cast<BulletObject*>(made->getChild(0));
        TrackTestAccess::markActivated(*track, box);
        box->getOctreeItem()->addFlag(0x2000); // bounds every tick
        bodies.push_back(box);
    }
    // The origin taken through the world matrix. This is what drawing reads, and it can lag behind
    // the body's position.
    const auto world = [](const BaseObject* object) { return object->getTransformMatrix().transformVector(Vector3<float>()); };
    // Stands in for a physics step: it moves the rigid bodies only and leaves the scene objects as
    // they are.
    const auto stepPhysics = [&](float y) {
        for (size_t i = 0; i < bodies.size(); ++i)
            rigid(bodies[i]).setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(static_cast<float>(i) * 10.0f, y, 0)));
    };
    // Checks the object and its group together, since a hand-over that moved just one of them
    // would leave bounds that do not fit the object.
    const auto expectAt = [&](float y, const char* when) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            expectNear(world(bodies[i]), Vector3<float>(static_cast<float>(i) * 10.0f, y, 0), 1e-5f, when);
            expectNear(bodies[i]->getOctreeItem()->getPosition(), Vector3<float>(static_cast<float>(i) * 10.0f, y, 0), 1e-5f, when);
        }
    };
    track->setState(Track::StateLoaded);
    FrameHandOver& handOver = track->getFrameHandOver();
    // A first round trip brings scene and bodies to the same known height before anything is
    // compared.
    stepPhysics(0.0f);
    track->updateWorld();
    handOver.applyPosted();
    expectAt(0.0f, "placed");

    stepPhysics(-3.0f);
    track->updateWorld();
    expectAt(0.0f, "the tick writes nothing the rows read");
    // The result tells whether a posted set of poses was waiting: 1 when it was applied, 0 when
    // there was nothing left to take.
    EXPECT_EQ(handOver.applyPosted(), 1);
    expectAt(-3.0f, "the hand-over");
    EXPECT_EQ(handOver.applyPosted(), 0) << "once per post";

    // Two ticks with no frame between: the second starts from the first's poses (its physics step
    // comes after).
    stepPhysics(-5.0f);
    track->updateWorld();
    // The start of the next tick takes the waiting poses itself. Without that, the poses at -5
    // would be lost once the following post replaces them.
    track->runTickLogic();
    expectAt(-5.0f, "the next tick takes what no frame took");
    stepPhysics(-8.0f);
    track->updateWorld();
    expectAt(-5.0f, "and posts its own");
    EXPECT_EQ(handOver.applyPosted(), 1);
    expectAt(-8.0f, "the hand-over");

    // The body is moved to -9 all the same, so poses posted during the pause would show up in both
    // checks.
    TrackTestAccess::setPaused(*track, true);
    stepPhysics(-9.0f);
    track->updateWorld();
    EXPECT_EQ(handOver.applyPosted(), 0) << "a paused tick moves nothing";
    expectAt(-8.0f, "paused");
}

// Thirty boxes fall in three columns onto a floor and onto each other: a Logic thread steps the
// physics and the world step while a Render thread reads every box's world matrix and its group's
// bounds over and over, and the main thread hands the poses over between the frames. Every read of
// a frame is the pose the hand-over put there before it: one tick's, never a half-written one.
TEST_F(TrackWorldStep, TheRenderSideReadsOnePoseOfTheWorldPerFrameWhileTheLogicSteps)
{
    // Centre at -1 with a half height of 1 puts the top face at y = 0.
    BulletObject* floor = physicstest::makeBox(Vector3<float>(0, -1, 0), false, Vector3<float>(50, 1, 50));
    ASSERT_TRUE(floor->createBody());
    floor->addToWorld();
    std::vector<BulletObject*> boxes;
    for (int i = 0; i < 30; ++i) {
        // Box 29, the last, is in column 2 and row 9 and starts at y = 1 + 9 * 1.2 = 11.8. Every
        // second box is shifted by 0.1 in z so that the columns do not stand perfectly straight.
        BaseObject* made = breakable(Vector3<float>(float(i % 3) * 3.0f, 1.0f + float(i / 3) * 1.2f, 0.1f * float(i % 2)), 5.0f);
        auto* box = static_cast<BulletObject*>(made->getChild(0));
        if (!physicstest::inWorld(box))
            box->addToWorld();
        TrackTestAccess::markActivated(*track, box);
        box->getOctreeItem()->addFlag(0x2000); // bounds every tick
        boxes.push_back(box);
    }
    track->setState(Track::StateLoaded);
    FrameHandOver& handOver = track->getFrameHandOver();
    struct Pose {
        kz::Matrix<float> world;
        Vector3<float> groupCentre;
    };
    std::vector<Pose> shown(boxes.size());
    const float firstTop = boxes.back()->getPosition().y;
    // A plain int is enough: only the Render thread writes it, and the main thread reads it after
    // the joins.
    int torn = 0;
    for (int frame = 0; frame < 60; ++frame) {
        // Between frames, on the main thread.
        handOver.applyPosted();
        // Copied after the hand-over and before either thread starts, so it is exactly what the
        // readers have to see for the whole frame.
        for (size_t i = 0; i < boxes.size(); ++i)
            shown[i] = {boxes[i]->getTransformMatrix(), boxes[i]->getOctreeItem()->getPosition()};
        std::thread logic([&] {
            physics.step(1);
            track->updateWorld();
        });
        std::thread render([&] {
            // Many sweeps, so that the reading overlaps as much of the tick as it can. The
            // matrices are compared byte by byte, so even a change in the last bit counts.
            for (int sweep = 0; sweep < 200; ++sweep)
                for (size_t i = 0; i < boxes.size(); ++i)
                    if (std::memcmp(&boxes[i]->getTransformMatrix(), &shown[i].world, sizeof(kz::Matrix<float>)) != 0 ||
                        !(boxes[i]->getOctreeItem()->getPosition() == shown[i].groupCentre))
                        ++torn;
        });
        // Both threads must be done before the next hand-over, which writes the very matrices and
        // bounds the Render thread reads.
        logic.join();
        render.join();
    }
    EXPECT_EQ(torn, 0);
    // The last tick's poses are still waiting, since the loop hands over at the start of a frame.
    handOver.applyPosted();
    // Proves that the physics really ran; with boxes at rest, the count of torn reads would be 0
    // for no good reason.
    EXPECT_LT(boxes.back()->getPosition().y, firstTop - 0.5f) << "the boxes fell";
    // The floor is neither registered with the track nor on the kept list, so the test has to take
    // it out of the world and release it itself.
    floor->removeFromWorld();
    floor->release();
}

// ---- Physics reset ----

TEST_F(TrackWorldStep, ResetPlacesTheBodiesKeepsFlaggedVelocitiesOnlyWhenAskedAndEmptiesTheTables)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        BulletObject* keeper = body(Vector3<float>(0, 1, 0), TrackObjectData::FlagKeepVelocities);
        BulletObject* plain = body(Vector3<float>(5, 1, 0));
        // Lives for one pass only. The reset empties the table of active roots before this goes
        // out of scope, so no pointer to it is left behind.
        OctreeItem root;
        TrackTestAccess::markActiveRoot(*track, &root);
        for (BulletObject* each : {keeper, plain}) {
            rigid(each).setLinearVelocity(btVector3(1, 2, 3));
            rigid(each).setAngularVelocity(btVector3(0, 4, 0));
            // Moves the body away from where its parent puts it, so the reset has something to
            // undo.
            each->setWorldTransform(Vector3<float>(50, 50, 50), kz::Quaternion<float>());
            TrackTestAccess::markActivated(*track, each);
        }
        // A burst of pending objects grows that table well beyond its small size classes.
        std::vector<std::unique_ptr<DummyObject, void (*)(DummyObject*)>> pending;
        for (int i = 0; i < 100; ++i) {
            pending.emplace_back(new DummyObject(), [](DummyObject* o) { o->release(); });
            TrackTestAccess::markPending(*track, pending.back().get());
        }
        // Makes sure the table has grown, as the check for size class 0 after the reset would
        // otherwise hold without any shrinking.
        ASSERT_GE(track->getPendingActivation().getIndex().getSizeClass(), 3);

        track->resetActivatedPhysics(keep);
        expectNear(keeper->getPosition(), Vector3<float>(0, 1, 0), 1e-5f, "placed at its object");
        expectNear(plain->getPosition(), Vector3<float>(5, 1, 0), 1e-5f, "placed at its object");
        // The flag and the argument are both needed: without keep even the flagged body stops, and
        // the plain one stops in both passes.
        expectNear(keeper->getLinearVelocity(), keep ? Vector3<float>(1, 2, 3) : Vector3<float>(), 1e-5f, "keeper");
        expectNear(keeper->getAngularVelocity(), keep ? Vector3<float>(0, 4, 0) : Vector3<float>(), 1e-5f, "keeper");
        expectNear(plain->getLinearVelocity(), Vector3<float>(), 0.0f, "plain");
        EXPECT_TRUE(track->getActivatedObjects().isEmpty());
        EXPECT_TRUE(track->getActiveRoots().isEmpty());
        EXPECT_TRUE(track->getPendingActivation().isEmpty());
        EXPECT_EQ(track->getPendingActivation().getIndex().getSizeClass(), 0) << "a large table starts small again";
        // The next pass puts two new bodies in the same places, so the old objects leave the track
        // first.
        track->unregisterObject(keeper->getParent());
        track->unregisterObject(plain->getParent());
    }
}

// ---- The world step by race state ----

class TrackWorldStepStates : public TrackWorldStep {
protected:
    TrackWorldStepStates()
    {
        sound.addEvent("Zone/Horn");
        kz::registerService(&sound, kz::ServiceSoundSystem);
        kz::event::resetXboxPads();
        // The scripted pads replace the process-wide source. The old one is remembered and put
        // back, so other tests find it unchanged.
        previousPads = platform::pad::setPadSource(&pads);
        for (unsigned pad = 0; pad < platform::pad::kMaxPads; ++pad)
            pads.setState(pad, platform::pad::PadState());
        for (uint32_t pad = 0; pad < kz::event::kXboxPadCount; ++pad)
            kz::event::setXboxPadConnected(pad, pad == 0);
    }
    // The track is dropped here and not left to the base class, whose destructor runs only after
    // the sound system and pads below are already destroyed. The service and the pad source are
    // then taken back before those members go.
    ~TrackWorldStepStates() override
    {
        track.reset();
        kz::unregisterService(kz::ServiceSoundSystem);
        platform::pad::setPadSource(previousPads);
        kz::event::resetXboxPads();
    }

    zvtest::ScriptedSoundSystem sound;
    platform::pad::ScriptedPadSource pads;
    platform::pad::PadSource* previousPads = nullptr;
};

TEST_F(TrackWorldStepStates, EachStateRunsItsShareOfTheStep)
{
    auto* sounding = new DummyObject();
    kept.push_back(sounding);
    // The step moves the sounds attached to objects, so one has to be playing for the position
    // count to mean anything.
    ASSERT_NE(track->playObjectSound("Zone", kz::HashKey("Zone/Horn", true), sounding, 0.0f, 1.0f, 0), nullptr);
    Entry& checkpointEntry = newEntry();
    auto* node = new kz::DBNode("object");
    node->addValue("checkpoint", "1");
    checkpointEntry.m_definition.addChild(node);
    AnimatedScene& animated = scene(Vector3<float>(0, 0, 0));
    AnimatedScene& checkpoint = scene(Vector3<float>(0, 0, 0));
    checkpoint.data.entry = &checkpointEntry;
    BaseObject* crate = breakable(Vector3<float>(20, 0, 0), 100.0f);
    auto* crateBody = static_cast<BulletObject*>(crate->getChild(0));

    // The flags are what one updateWorld call is expected to do, for a state with its pause and
    // countdown.
    struct Case {
        Track::State state;
        bool paused;
        bool countdown;
        bool vibrates;
        bool race;           // animations, "GameSpeed", the damage pass
        bool checkpointOnly; // only the checkpoint's animation
    };
    // The starting state appears twice because the countdown decides there: while it shows, the
    // checkpoint alone is animated, and without it nothing is. The paused case has the state of a
    // running race, so only the pause can hold its work back.
    const Case cases[] = {
        {Track::StateNone, false, true, false, false, false},
        {Track::StateInited, false, false, true, true, false},
        {Track::StateLoaded, false, false, true, false, false},
        {Track::StateStarting, false, true, true, false, true},
        {Track::StateStarting, false, false, true, false, false},
        {Track::StateStarted, false, false, true, true, false},
        {Track::StateStarted, true, true, false, false, false},
        {Track::StateLocallyFinished, false, false, true, false, false},
        {Track::StateRaceFinished, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Track::getStateName(c.state) << (c.paused ? " paused" : "")
                                        << (c.countdown ? " countdown" : ""));
        track->setState(c.state);
        TrackTestAccess::setPaused(*track, c.paused);
        TrackTestAccess::setCountdownVisible(*track, c.countdown);
        // Times, hitpoints and impact are set anew for each case, so what is read afterwards comes
        // from this one call.
        animated.data.runtimeValue = 0.0f;
        checkpoint.data.runtimeValue = 0.0f;
        TrackObjectData::of(crate)->hitpoints = 100.0f;
        impactSum(crateBody) = 3.0f;
        // A marker value: if the step does not drive the motors, the pad still reads 7 instead of
        // the 1000 asked for next.
        pads.setVibration(0, 7, 7);
        track->addVibration(0, 1000.0f, 500.0f);
        sound.log().clear();
        // The count keeps running over the cases, so each one compares with the value just before
        // its own step.
        const int followed = sound.source(1)->positionCount();

        track->updateWorld();
        EXPECT_EQ(sound.source(1)->positionCount(), followed + 1) << "attached sounds follow in every state";
        uint16_t left = 0;
        uint16_t right = 0;
        pads.getVibration(0, left, right);
        EXPECT_EQ(left, c.vibrates ? 1000 : 7);
        EXPECT_EQ(animated.data.runtimeValue, c.race ? kTick : 0.0f);
        EXPECT_EQ(checkpoint.data.runtimeValue, c.race || c.checkpointOnly ? kTick : 0.0f);
        EXPECT_EQ(sound.log().count("setMusicParameter GameSpeed 1"), c.race ? 1 : 0);
        // The damage pass takes 1 off the impact of 3 and the remaining 2 off the hitpoints: 100 -
        // 2 = 98.
        EXPECT_EQ(TrackObjectData::of(crate)->hitpoints, c.race ? 98.0f : 100.0f) << "impact 3 - 1";
        // Ends the vibration asked for above, so that it cannot carry over into the next case.
        track->stopVibration(false);
    }
}

} // namespace track_world_step_test
