/*
 * Drives a sound object through its updates against a scripted sound service that logs each call
 * as a line of text, then checks both the object's getters and the log. A source is created, given
 * its event and started inside the object's update, so a test first sets the state, then updates,
 * then looks. Log lines begin with the number of the source they concern, as in "1 play", and new
 * sources get rising numbers. The last two tests hang sound objects under physics bodies, which
 * needs another service registry with the sound service registered again.
 */
#include "tests/support/SoundDoubles.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

using kz::HashKey;
using kz::MemoryStream;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SoundObject;
using zvtest::ScriptedEvent;
using zvtest::ScriptedSoundSystem;

constexpr const char* kEvent = "Zone/Ambience/Wind";

// The log names a parameter by the decimal hash of its name, so expected "setParameter" lines must
// be built from the same number.
std::string hashText(const char* name)
{
    return std::to_string(kz::hashString(name));
}

// Service 36 holds a scripted sound service; one sound object sits in the scene, near the
// listener at the origin unless a test moves it.
class SoundObjectTest : public ::testing::Test {
protected:
    // The event is added before the object can update, since the first near update looks the name
    // up. Its returned id is kept to check the logged "setEvent" line. The start position is 10
    // units from the listener, well inside the limit of 250.
    SoundObjectTest()
    {
        eventId = sound.addEvent(kEvent);
        kz::registerService(&sound, kz::ServiceSoundSystem);
        object->setEventName(kEvent);
        moveTo(Vector3<float>(10.0f, 0.0f, 0.0f));
    }
    // The object goes first, while the service that made its source is still registered.
    ~SoundObjectTest() override
    {
        object->release();
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Position and transform matrix are changed as a pair, so that the next update measures the
    // distance from the new place.
    void moveTo(const Vector3<float>& position)
    {
        object->setPosition(position);
        object->updateTransformMatrix();
    }
    // One step is a sixtieth of a second. Repeated steps show that work done at the start is not
    // done again by later updates.
    void update(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            object->update(1.0f / 60.0f);
    }
    // Counts the starts of one source. A source that is stopped and started again keeps its
    // number, while one made after a return into range gets the next number and has to be asked
    // for as such.
    int plays(int source = 1) { return sound.log().count(std::to_string(source) + " play"); }

    // Declared first, so it exists before the constructor body registers the service and, as
    // members are destroyed in reverse order, outlives the service.
    kz::ServiceRegistry registry;
    ScriptedSoundSystem sound;
    int32_t eventId = 0;
    // A raw pointer, because the object is given up through release and not delete. The fixture's
    // destructor drops this reference, so tests that add the object to a parent must not release
    // it themselves.
    SoundObject* object = new SoundObject();
};

TEST_F(SoundObjectTest, NearMeansStrictlyWithinTheLimitOrAlwaysActive)
{
    // The last member is the number of sources expected after one update; it also tells whether
    // the object should be playing.
    struct Case {
        float distance;
        bool alwaysActive;
        int sources;
    };
    // The comparison is strict: 249.99 starts a source and exactly 250 does not. At 1000 the
    // always-active flag alone makes the object start.
    const Case cases[] = {{249.99f, false, 1}, {250.0f, false, 0}, {1000.0f, true, 1}};
    for (const Case& c : cases) {
        // Each case uses a new object, so no source is left over from the case before. The
        // fixture's own object is never updated here.
        SoundObject* probe = new SoundObject();
        probe->setEventName(kEvent);
        probe->setAlwaysActive(c.alwaysActive);
        probe->setPosition(Vector3<float>(0.0f, c.distance, 0.0f));
        probe->updateTransformMatrix();
        probe->update(0.0f);
        EXPECT_EQ(probe->getSourceCount(), c.sources) << c.distance;
        EXPECT_EQ(probe->isPlaying(), c.sources == 1) << c.distance;
        probe->release();
    }
}

// Five updates must give one look-up, one source, one event assignment and one start, so each step
// is tied to a change of state and not repeated per frame.
TEST_F(SoundObjectTest, ANewObjectStartsItsEventOnceWhileNear)
{
    update(5);
    EXPECT_EQ(sound.log().count("loadEvent " + std::string(kEvent)), 1);
    EXPECT_EQ(sound.log().count("create 1"), 1);
    EXPECT_EQ(sound.log().count("1 setEvent " + std::to_string(eventId)), 1);
    EXPECT_EQ(plays(), 1);
    EXPECT_TRUE(object->isPlaying());
    EXPECT_EQ(object->getPlayState(), 1.0f);
    EXPECT_EQ(object->getEventId(), eventId);
    // Flag 2: the service may give the event back to this source when another one is farther.
    EXPECT_EQ(sound.source(1)->getFlags(), kz::soundsystem::Source::FlagReacquireByDistance);
    // Updates are counted even when they start nothing: five calls give 5 although only the first
    // one started the event.
    EXPECT_EQ(object->getUpdateCount(), 5);
}

// The play state shows what the last update applied: the play value while playing, 0 when stopped
// by value or by hiding, and -1 once there is no source.
TEST_F(SoundObjectTest, PlayValueAndHidingStopAndRestartTheEvent)
{
    update();
    object->setPlayValue(0.0f);
    update();
    EXPECT_EQ(sound.log().count("1 stop"), 1);
    EXPECT_FALSE(object->isPlaying());
    EXPECT_EQ(object->getPlayState(), 0.0f);
    // A second update at play value 0 changes nothing, so the count of starts stays at the one
    // from the beginning.
    update();
    EXPECT_EQ(plays(), 1);

    // A play value other than 1 starts the event too, and the play state takes the value itself:
    // 2, not a plain on or off. The log still says source 1, so the stop kept the source.
    object->setPlayValue(2.0f);
    update();
    EXPECT_EQ(plays(), 2);
    EXPECT_EQ(object->getPlayState(), 2.0f);

    // Hiding stops the event without touching the play value, which is still 2. Removing the flag
    // is therefore enough for the third start.
    object->addFlag(kz::OBJECT_FLAG_HIDE);
    update();
    EXPECT_FALSE(object->isPlaying());
    EXPECT_EQ(object->getPlayState(), 0.0f);
    object->removeFlag(kz::OBJECT_FLAG_HIDE);
    update();
    EXPECT_TRUE(object->isPlaying());
    EXPECT_EQ(plays(), 3);
}

TEST_F(SoundObjectTest, LeavingTheRangeDeletesTheSourceAndComingBackRestarts)
{
    update();
    // 300 lies beyond the limit of 250. Unlike a stop by play value, leaving the range also
    // deletes the source, so the source count falls to 0 and the play state to -1.
    moveTo(Vector3<float>(300.0f, 0.0f, 0.0f));
    update();
    EXPECT_EQ(sound.log().count("1 stop"), 1);
    EXPECT_EQ(sound.log().count("1 delete"), 1);
    EXPECT_EQ(object->getSourceCount(), 0);
    EXPECT_EQ(object->getPlayState(), -1.0f);

    // The distance counts, not the axis: 20 units along y is near again. The old source is gone,
    // so a second one is created and its start is logged under number 2.
    moveTo(Vector3<float>(0.0f, 20.0f, 0.0f));
    update();
    EXPECT_EQ(sound.log().count("create 2"), 1);
    EXPECT_EQ(plays(2), 1);
    EXPECT_EQ(object->getPlayState(), 1.0f);
    // The event was already known: no second look-up.
    EXPECT_EQ(sound.log().countPrefix("loadEvent"), 1);
}

// Before the first start and before a restart of the same event.
TEST_F(SoundObjectTest, KeptParametersAreAppliedAtTheStart)
{
    // The event brings one parameter of its own, "load" at 0.5. The others set below are unknown
    // to it and live only in the object.
    ScriptedEvent engine;
    engine.m_parameters = {{"load", 0.5f}};
    sound.addEvent("Bike/Engine", engine);
    object->setEventName("Bike/Engine");
    // Set before any update, so there is no source yet to pass the value to. It has to be kept and
    // handed over when the first update starts the event.
    object->setParameter("gear", 2.0f);
    update();
    const auto& first = sound.log().m_lines;
    const auto gearAt = std::find(first.begin(), first.end(), "1 setParameter " + hashText("gear") + " 2");
    ASSERT_NE(gearAt, first.end());
    // Both iterators point into the same list, so a smaller one means an earlier call: the source
    // gets the parameter before it plays, and the first sound already has the right value.
    EXPECT_LT(gearAt, std::find(first.begin(), first.end(), "1 play"));
    EXPECT_EQ(object->getParameter("gear"), 2.0f);
    EXPECT_EQ(object->getParameter("load"), 0.5f);

    // At 400 the update deletes source 1, which sets up the restart of the same event.
    moveTo(Vector3<float>(400.0f, 0.0f, 0.0f));
    update();
    // No source while far: the value is only kept.
    object->setParameter("rpm", 0.75f);
    EXPECT_EQ(object->getParameter("rpm"), 0.75f);
    // A name that neither the event nor a caller has set reads as 0.
    EXPECT_EQ(object->getParameter("unknown"), 0.0f);

    moveTo(Vector3<float>(5.0f, 0.0f, 0.0f));
    // Cleared so that only the restart's calls are searched. Source numbers do not start again
    // with the log, hence the "2" in the expected lines.
    sound.log().clear();
    update();
    const auto& lines = sound.log().m_lines;
    const std::string applied = "2 setParameter " + hashText("rpm") + " 0.75";
    const auto appliedAt = std::find(lines.begin(), lines.end(), applied);
    const auto playAt = std::find(lines.begin(), lines.end(), "2 play");
    ASSERT_NE(appliedAt, lines.end());
    ASSERT_NE(playAt, lines.end());
    EXPECT_LT(appliedAt, playAt);
}

// Kept values belong to an event: a restart of the same event applies them again, as the test
// above shows, while a change of event drops them for the new event's own parameters.
TEST_F(SoundObjectTest, ParametersAreReloadedWhenTheEventChanges)
{
    ScriptedEvent engine;
    engine.m_parameters = {{"load", 0.5f}};
    ScriptedEvent horn;
    horn.m_parameters = {{"tone", 0.25f}};
    sound.addEvent("Bike/Engine", engine);
    sound.addEvent("Bike/Horn", horn);

    object->setEventName("Bike/Engine");
    update();
    EXPECT_EQ(object->getParameterCount(), 1);
    EXPECT_EQ(object->getParameter("load"), 0.5f);

    // Moves "load" off its initial 0.5, so the check after the change can tell a dropped value
    // from one that was never set.
    object->setParameter("load", 0.9f);
    object->setEventName("Bike/Horn");
    update();
    // The scripted service uses the hash of an event's name as its id.
    EXPECT_EQ(object->getEventId(), static_cast<int32_t>(kz::hashString("Bike/Horn")));
    // Both starts are on source 1: the change of event reuses the source.
    EXPECT_EQ(plays(), 2);
    EXPECT_EQ(object->getParameterCount(), 1);
    // Neither the 0.9 set above nor the old event's 0.5 is left; "load" now reads 0, like any
    // unknown name.
    EXPECT_EQ(object->getParameter("load"), 0.0f);
    EXPECT_EQ(object->getParameter("tone"), 0.25f);
}

TEST_F(SoundObjectTest, PositionJitterAlternatesAndMovesTheSound)
{
    // The jitter starts at 0 and each update switches it between 0.01 and 0.
    const float expected[] = {0.01f, 0.0f, 0.01f, 0.0f};
    for (float jitter : expected) {
        update();
        EXPECT_FLOAT_EQ(object->getPositionJitter(), jitter);
    }
    // The fifth update places the playing source with the jitter of 0 before it and moves on.
    update();
    zvtest::expectVectorNear(sound.source(1)->getPosition(), Vector3<float>(10.0f, 0.0f, 0.0f), 1e-6f);
    // The sixth update places the sound with the 0.01 that the fifth left behind. It is added on
    // all three axes, so (10, 0, 0) becomes (10.01, 0.01, 0.01).
    update();
    zvtest::expectVectorNear(sound.source(1)->getPosition(), Vector3<float>(10.01f, 0.01f, 0.01f), 1e-6f);

    // An always-active sound is placed by the listener's first orientation vector, here (0, 0, 2),
    // and not by its own position at x = 10. Six updates have left the jitter at 0, so it cannot
    // shift the expected point.
    object->setAlwaysActive(true);
    sound.setListenerOrientation(Vector3<float>(0.0f, 0.0f, 2.0f), Vector3<float>(0.0f, 1.0f, 0.0f));
    update();
    zvtest::expectVectorNear(sound.source(1)->getPosition(), Vector3<float>(0.0f, 0.0f, 2.0f), 1e-6f);
}

TEST_F(SoundObjectTest, WithoutAnInitialisedServiceUpdatesStartNothing)
{
    // First no service is registered at all, then one that is registered but not initialised. The
    // second pass registers it again, so the fixture's destructor finds it in place.
    for (bool registered : {false, true}) {
        sound.log().clear();
        if (registered) {
            kz::registerService(&sound, kz::ServiceSoundSystem);
            sound.setInitialised(false);
        } else {
            kz::unregisterService(kz::ServiceSoundSystem);
        }
        update(3);
        EXPECT_TRUE(sound.log().m_lines.empty()) << registered;
        EXPECT_EQ(object->getSourceCount(), 0);
        // Such updates are not even counted, so they end before any of the object's own work.
        EXPECT_EQ(object->getUpdateCount(), 0);
    }
}

TEST_F(SoundObjectTest, PropertiesBindTheirFields)
{
    kz::graphics::engine::AnimationValueLink link;
    object->setVolume(0.5f);
    // Each hash must make the link point at the object's float with the given value. The 0.5 set
    // above shows that the last hash reaches the volume; the other values are those of a new
    // object.
    const struct {
        uint32_t hash;
        float value;
    } cases[] = {{0x302E933E, 1.0f}, {0x6BC97C97, 0.0f}, {kz::hashString("m_radius"), 10.0f},
                 {0xCC4D961D, 0.0f}, {0xEE98805A, 0.5f}};
    for (const auto& c : cases) {
        // The one link is used for all cases and has to be prepared again before each look-up.
        link.prepare();
        ASSERT_TRUE(object->findProperty(c.hash, link, 0)) << c.hash;
        EXPECT_EQ(*static_cast<float*>(link.m_data), c.value) << c.hash;
    }
    link.prepare();
    EXPECT_FALSE(object->findProperty(kz::hashString("m_value"), link, 0));
}

// Builds a record the way an independent writer would: a graphics object's records, then the
// sound object's part.
MemoryStream* soundRecord(const char* path, uint8_t unknownBlock = 0)
{
    // The caller owns the returned stream and deletes it.
    auto* stream = new MemoryStream(0, true, kz::BaseStream::FLAG_BINARY);
    DummyObject* base = new DummyObject();
    EXPECT_TRUE(base->write(*stream));
    base->release();
    kz::ByteWriter out(*stream);
    // The fixed part comes first: event name, path, volume 0.5 and pitch offset 0.25. A wrong
    // order here would shift everything read after it.
    HashKey(kEvent, true).save(out);
    HashKey(path, true).save(out);
    out.f32(0.5f).f32(0.25f);
    // From here on each block is a number byte followed by its value: 4 the rotation speed mode, 2
    // the play value, 1 the stream flag, 3 the physics value. They are written out of numerical
    // order on purpose of the check that a reader goes by the number and not by the position.
    out.u8(4).boolean(false);
    out.u8(2).f32(3.0f);
    // The unknown block sits between known ones, so a reader meets it before the end.
    if (unknownBlock != 0)
        out.u8(unknownBlock).f32(1.0f);
    out.u8(1).boolean(true);
    out.u8(3).f32(0.125f);
    // The number 0 has no value and ends the record.
    out.u8(0);
    return stream;
}

TEST_F(SoundObjectTest, RecordRoundTripNormalisesThePath)
{
    MemoryStream* stored = soundRecord("\\a\\b");
    SoundObject* read = new SoundObject();
    ASSERT_TRUE(read->read(*stored));
    // Reading turns backslashes into slashes and drops the leading one, so "\a\b" becomes "a/b".
    // The hash must be that of the cleaned path, or look-ups by hash would miss it.
    EXPECT_STREQ(read->getPath().getName().getData(), "a/b");
    EXPECT_EQ(read->getPath().getHash(), kz::hashString("a/b"));
    EXPECT_EQ(read->getEventName().getHash(), kz::hashString(kEvent));

    MemoryStream again(0, true, kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(read->write(again));
    SoundObject* copy = new SoundObject();
    ASSERT_TRUE(copy->read(again));
    // The same checks on the first reading and on the copy show that writing loses nothing. They
    // run before the copy's update.
    for (SoundObject* o : {read, copy}) {
        EXPECT_STREQ(o->getPath().getName().getData(), "a/b");
        EXPECT_EQ(o->getVolume(), 0.5f);
        EXPECT_EQ(o->getPitchOffset(), 0.25f);
        EXPECT_EQ(o->getPlayValue(), 3.0f);
        EXPECT_EQ(o->getPhysicsValue(), 0.125f);
        EXPECT_TRUE(o->getStreamFlag());
        EXPECT_FALSE(o->isRotationSpeedMode());
    }
    // The read event name is looked up and started at the next near update.
    copy->update(0.0f);
    // The copy was never moved, so it is at the origin with the listener and near enough to start.
    EXPECT_TRUE(copy->isPlaying());
    copy->release();
    read->release();
    delete stored;

    // A block of unknown size cannot be passed over: the record is refused.
    MemoryStream* unknown = soundRecord("/x", 9);
    SoundObject* refused = new SoundObject();
    EXPECT_FALSE(refused->read(*unknown));
    refused->release();
    delete unknown;
}

TEST_F(SoundObjectTest, VelocitiesOfBodyAncestorsAreSummed)
{
    // The physics services bring a registry of their own.
    physicstest::PhysicsServices physics;
    // The fixture registered the service in its own registry; the object looks in the one now in
    // force.
    kz::registerService(&sound, kz::ServiceSoundSystem);
    kz::BulletObject* outer = physicstest::makeBox(Vector3<float>(0, 0, 0), true);
    kz::BulletObject* inner = physicstest::makeBox(Vector3<float>(0, 0, 0), true);
    for (kz::BulletObject* body : {outer, inner}) {
        // The matrix is computed before the body is created, and the body exists before it is
        // added to the world and given a velocity.
        body->updateTransformMatrix();
        ASSERT_TRUE(body->createBody());
        body->addToWorld();
    }
    outer->setLinearVelocity(Vector3<float>(1.0f, 0.0f, 0.0f));
    inner->setLinearVelocity(Vector3<float>(0.0f, 2.0f, 0.0f));
    for (kz::BulletObject* body : {outer, inner})
        body->syncBodyTransform(false, true);

    // Body, plain node, body, sound: the walk passes the node that is no body.
    DummyObject* node = new DummyObject();
    // Builds outer, node, inner, sound from the bottom up.
    inner->addChild(object);
    node->addChild(inner);
    outer->addChild(node);
    object->setPosition(Vector3<float>(0, 0, 0));
    const Vector3<float> point = object->getTransformedPosition();
    const Vector3<float> fromOuter = outer->getVelocityAtPoint(point);
    const Vector3<float> fromInner = inner->getVelocityAtPoint(point);
    // Both parts must be non-zero, or a walk that stopped at the first body would give the same
    // sum.
    ASSERT_GT(fromOuter.getLength(), 0.0f);
    ASSERT_GT(fromInner.getLength(), 0.0f);
    const Vector3<float> expected = fromOuter + fromInner;
    // The first update starts the sound; the second one, with the source already playing, gives
    // the velocity to check.
    update();
    ASSERT_TRUE(object->isPlaying());
    update();
    zvtest::expectVectorNear(sound.source(1)->getVelocity(), expected, 1e-5f);
    // Takes the tree apart and drops the references made in this test. The sound object's own is
    // left to the fixture's destructor.
    outer->removeChild(node);
    node->release();
    inner->release();
    outer->release();
}

} // namespace

namespace {

TEST_F(SoundObjectTest, AParentBodyDrivesThePhysicsValue)
{
    physicstest::PhysicsServices physics;
    kz::registerService(&sound, kz::ServiceSoundSystem);
    const Vector3<float> linear(3.0f, 4.0f, 0.0f);
    const Vector3<float> angular(0.0f, 2.0f, 0.0f);
    // A moving body gives a target of radius times angular speed in rotation speed mode, and
    // otherwise its linear speed: (3, 4, 0) has length 5. A body that is not dynamic gives 0, even
    // in rotation speed mode.
    const struct {
        bool dynamic;
        bool rotationSpeedMode;
        float target; // < 0: the radius times the angular speed
    } cases[] = {{true, true, -1.0f}, {true, false, 5.0f}, {false, true, 0.0f}};
    for (const auto& c : cases) {
        kz::BulletObject* body = physicstest::makeBox(Vector3<float>(0, 0, 0), c.dynamic);
        body->updateTransformMatrix();
        ASSERT_TRUE(body->createBody());
        body->addToWorld();
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
        SoundObject* child = new SoundObject();
        child->setEventName(kEvent);
        child->setRotationSpeedMode(c.rotationSpeedMode);
        // Starts at 1 so that both a rise towards a target and a decay towards 0 can be seen.
        child->setPhysicsValue(1.0f);
        body->addChild(child);
        // No time passes in this update, yet the value changes: the smoothing goes by update, not
        // by seconds.
        child->update(0.0f);
        // The angular velocity (0, 2, 0) has length 2, hence the factor.
        const float target = c.target < 0.0f ? body->getRadius() * 2.0f : c.target;
        // Without a moving body the value only decays.
        const float expected = c.dynamic ? target + (1.0f - target) * 0.8f : 0.8f;
        // One update keeps 0.8 of the distance to the target. For the linear case, 5 + (1 - 5) *
        // 0.8 = 1.8; with the static body, 1 falls to 0.8.
        EXPECT_NEAR(child->getPhysicsValue(), expected, 1e-5f) << c.dynamic << c.rotationSpeedMode;
        child->release();
        body->release();
    }
}

} // namespace
