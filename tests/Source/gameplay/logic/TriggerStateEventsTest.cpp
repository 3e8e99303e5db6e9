// The events that switch other track components on and off and start and stop sound objects, on
// a headless track whose trigger system makes the game's own nodes and whose sound objects play
// through the scripted sound service.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/Events/tEventSound.h"
#include "Source/gameplay/logic/Events/tEventState.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "tests/Source/gameplay/GameEventsFixture.h"
#include "tests/Source/gameplay/SoundServicesFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_state_events_test {

using namespace triggertest;
using TriggerSystem::ChunkReferences;
using TriggerSystem::DataSourceCurve;
using TriggerSystem::EventSound;
using TriggerSystem::EventState;
using F = TriggerSystem::EventFlagSwitch;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::SoundObject;

// The time step handed to a sound object's update when a test drives it by hand.
constexpr float kStep = 1.0f / 60.0f;

// Joins the scripted sound services to the game events track. The sound base is listed first and
// so is constructed before the track fixture and destroyed after it. The helpers make placed
// objects, look up their records and drive time by race ticks.
class StateEvents : public soundtest::SoundServices, public GameEventsTest {
protected:
    // The services are registered here rather than in SetUp, because googletest runs the
    // constructor before SetUp and the destructor after TearDown; they are therefore present for
    // as long as the track is.
    StateEvents() : SoundServices(soundtest::kCollection)
    {
        GameUtils::initObjectKeys();
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    ~StateEvents() override
    {
        // Unregisters in the reverse order of the constructor.
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Targets are added in list order, on which the comparisons by index rely. The returned
    // reference lets a test fire the event at once or change its type later. A target may itself
    // be the object of an event or a data source.
    template <typename E>
    E& withTargets(uint32_t id, int32_t type, std::initializer_list<kz::BaseObject*> targets)
    {
        E& event = newEvent<E>(id);
        event.setType(type);
        for (kz::BaseObject* target : targets)
            event.addTarget(target);
        return event;
    }
    // Builds an object with one light child per level, in the order given, so that index i in
    // lightOf is the i-th level. An object placed with the same type but no children serves
    // elsewhere as the one without lights.
    kz::BaseObject* lamp(std::initializer_list<float> levels)
    {
        kz::BaseObject* made = placed(0, 0x1001);
        for (const float level : levels) {
            auto* light = new LightObject();
            // The enabled state is a number rather than a flag; the tests use 1 for a lit light
            // and 0 for a dark one.
            light->m_enabled = level;
            made->addChild(light);
            // Gives up the creator's reference; from here on the light lives through its parent.
            light->release();
        }
        return made;
    }
    // The cast is unchecked, so this is only for objects made by lamp() and for an index below the
    // number of levels.
    static LightObject& lightOf(kz::BaseObject* target, int index)
    {
        return *static_cast<LightObject*>(target->getChild(index));
    }
    kz::BaseObject* soundObject(uint32_t type) { return placed(0, type, new SoundObject()); }
    // Dereferences the lookup, so the object must have a sound record at that moment. A removed
    // object must not be passed here.
    SoundObjectRecord& soundOf(kz::BaseObject* made) { return *m_track->getSoundObjectManager()->findSound(made); }
    // The hide flag is how these tests see a start or stop immediately, before any update of the
    // sound object has run.
    static bool hidden(const SoundObjectRecord& sound)
    {
        return (sound.getSoundObject()->getFlags() & kz::OBJECT_FLAG_HIDE) != 0;
    }
    // The cast relies on the manager making a DataSourceCurve for this library type. Each call
    // places a new object, so two calls never share a curve.
    DataSourceCurve& curve()
    {
        return *static_cast<DataSourceCurve*>(
            manager().findDataSource(placed(kDataSourceFlags, librarytypes::kDataSourceCurve)));
    }
    void setTick(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }
    // The tick has to be set before the update, because the value read is the one the update
    // leaves behind. The curves here gain 100 over 60 ticks, so a curve running since tick 0 gives
    // about 33.3 at tick 20.
    float valueAt(DataSourceCurve& source, uint32_t tick)
    {
        setTick(tick);
        manager().updateDataSources();
        return source.getValue();
    }
};

// ---- State ----

// One target of each kind the state event switches, with its own reading of the state.
struct Row {
    const char* name;
    kz::BaseObject* target;
    // Looks the component up again on each call, so it reads the present state and not one
    // remembered when the row was built.
    std::function<bool()> isOn;
};

// Takes one target of each kind through the same sequence: on, capture, off, toggle back on, off,
// then two restarts. Each kind keeps its state in a different manager, which is why the reading of
// it is left to the row.
TEST_F(StateEvents, EveryKindOfTargetIsSwitchedOffOverAndBackByItsOwnState)
{
    const Track& track = *m_track;
    kz::BaseObject* camera = placed(0, librarytypes::kPlacedCamera);
    kz::BaseObject* zone =
        placed(0, librarytypes::kAreaCondition, new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY));
    kz::BaseObject* area = placed(0, librarytypes::kAreaForce, new kz::graphics::engine::ParticleEffectorObject());
    kz::BaseObject* force = placed(0, librarytypes::kForceObject);
    kz::BaseObject* joint = placed(0, librarytypes::kPhysicsConnection);
    kz::BaseObject* sound = soundObject(librarytypes::kLoopingSound);
    kz::BaseObject* vibration = placed(0, librarytypes::kVibration);
    kz::BaseObject* lights = lamp({1.0f, 1.0f});
    // Itself an event, so that the node row covers one part of the trigger system switching
    // another.
    kz::BaseObject* other = placed(kEventFlags, librarytypes::kEventVisibility);
    // The lambdas capture the locals above by reference, so the rows are usable only within this
    // test.
    const std::vector<Row> rows = {
        {"node", other, [&] { return manager().findSender(other)->isEnabled(); }},
        {"camera", camera, [&] { return track.getCameraObjectManager()->findCamera(camera)->isEnabled(); }},
        {"zone", zone, [&] { return track.getAreaConditionManager()->findAreaCondition(zone)->isEnabled(); }},
        {"area force", area, [&] { return track.getAreaForceManager()->findAreaForce(area)->isEnabled(); }},
        {"force object", force, [&] { return track.getForceObjectManager()->findForce(force)->isEnabled(); }},
        {"connection", joint, [&] { return track.getPhysicsConnectionManager()->findConnection(joint)->isEnabled(); }},
        {"sound", sound, [&] { return track.getSoundObjectManager()->findSound(sound)->isEnabled(); }},
        {"vibration", vibration, [&] { return track.getVibrationObjectManager()->findVibration(vibration)->isEnabled(); }},
        {"lights", lights, [&] { return lightOf(lights, 0).isOn() && lightOf(lights, 1).isOn(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& event = withTargets<EventState>(librarytypes::kEventState, F::kTypeOn, {row.target});
        // Must be off for the checkpoint restart below to leave the target alone.
        event.setResetOnRespawn(false);
        // Brings the target to a known on state before the capture, whatever its kind starts with.
        event.onImpulse();
        ASSERT_TRUE(row.isOn());
        event.captureInitialState();
        EXPECT_TRUE(event.hasStartState(row.target));
        event.setType(F::kTypeOff);
        event.onImpulse();
        EXPECT_FALSE(row.isOn());
        EXPECT_EQ(queued(), 0u) << "changes act at once";
        event.setType(F::kTypeToggle);
        event.onImpulse();
        EXPECT_TRUE(row.isOn());
        // Leaves the target in the opposite of its captured state, so that a restore can be told
        // from doing nothing.
        event.setType(F::kTypeOff);
        event.onImpulse();
        restartAll(true);
        EXPECT_FALSE(row.isOn()) << "a checkpoint restart without resetOnRespawn restores nothing";
        restartAll(false);
        EXPECT_TRUE(row.isOn()) << "the restart from the start puts the captured state back";
    }
}

// The second event switches off the first by taking its object as a target. The first then gets an
// impulse at tick 25 and must note it without acting on its lamp.
TEST_F(StateEvents, ADisabledEventOnlyRecordsItsImpulseAndStillPassesItOn)
{
    kz::BaseObject* lit = lamp({1.0f});
    auto& target = withTargets<EventState>(librarytypes::kEventState, F::kTypeOff, {lit});
    auto& disables = withTargets<EventState>(librarytypes::kEventState, F::kTypeOff, {target.getObject()});
    disables.onImpulse();
    ASSERT_FALSE(target.isEnabled());

    setTick(25);
    const uint32_t before = manager().getComplexity();
    // The return value is still 1 although the event is disabled.
    EXPECT_EQ(target.onImpulse(), 1);
    EXPECT_EQ(target.getLastImpulseTick(), 25);
    EXPECT_EQ(target.getLastActionTick(), TriggerSystem::kNever);
    // Only the event's own unit is charged; its one target would have added a second if the action
    // had run.
    EXPECT_EQ(manager().getComplexity() - before, 1u);
    EXPECT_TRUE(lightOf(lit, 0).isOn());
}

// Starting from 1 and 0, the lights must end as off and on. Deciding the toggle once for the whole
// object would leave both alike.
TEST_F(StateEvents, ToggledLightsFlipEachByItsOwnLevel)
{
    kz::BaseObject* target = lamp({1.0f, 0.0f});
    withTargets<EventState>(librarytypes::kEventState, F::kTypeToggle, {target}).onImpulse();
    EXPECT_FALSE(lightOf(target, 0).isOn());
    EXPECT_TRUE(lightOf(target, 1).isOn());
}

TEST_F(StateEvents, AVariableDataSourceAndAnObjectWithoutLightsAreLeftAlone)
{
    kz::BaseObject* variable = placed(kDataSourceFlags, librarytypes::kDataSourceVariable);
    kz::BaseObject* plain = placed(0, 0x1001);
    auto& event = withTargets<EventState>(librarytypes::kEventState, F::kTypeToggle, {variable, plain});
    event.captureInitialState();
    // Neither target has a state this event can switch, so the capture keeps no entry for them.
    EXPECT_FALSE(event.hasStartState(variable));
    EXPECT_FALSE(event.hasStartState(plain));
    const uint32_t before = manager().getComplexity();
    event.onImpulse();
    // One unit for the event and one for each of the two targets gives 3.
    EXPECT_EQ(manager().getComplexity() - before, 3u) << "each target still costs its unit";
    EXPECT_TRUE(manager().findDataSource(variable) != nullptr);
}

// Both passes stop the curve at tick 20, read it at 40, start it at 50 and read it at 56. They
// differ only in what the curve keeps while stopped.
TEST_F(StateEvents, AStoppedCurveContinuesWhereItStoppedOrRewindsAndTheRestartPutsItsRunningStateBack)
{
    for (const bool resetWhenDisabled : {false, true}) {
        SCOPED_TRACE(resetWhenDisabled);
        DataSourceCurve& source = curve();
        source.setResetWhenDisabled(resetWhenDisabled, false);
        // The tick goes back to 0 before the restart, so the curve of the second pass also begins
        // its run at tick 0.
        setTick(0);
        restartAll(false);
        auto& stop = withTargets<EventState>(librarytypes::kEventState, F::kTypeOff, {source.getObject()});
        auto& start = withTargets<EventState>(librarytypes::kEventState, F::kTypeOn, {source.getObject()});
        // Captured while the curve is running, which is the state the last restart has to bring
        // back.
        stop.captureInitialState();
        EXPECT_TRUE(stop.hasStartState(source.getObject()));
        setTick(20);
        stop.onImpulse();
        EXPECT_FALSE(source.isRunning());
        // At the stop the curve stands at 20 / 60 * 100, about 33.3; with the reset it falls to 0
        // instead. The reading at tick 40 must still give this value, since stopped time does not
        // count.
        const float held = resetWhenDisabled ? 0.0f : 20.0f / 60.0f * 100.0f;
        EXPECT_FLOAT_EQ(valueAt(source, 40), held);
        setTick(50);
        start.onImpulse();
        EXPECT_TRUE(source.isRunning());
        // Six ticks after the start at 50 the curve has gained 6 / 60 * 100 = 10 on top of the
        // held value: about 43.3 when it continues, 10 when it rewound.
        EXPECT_FLOAT_EQ(valueAt(source, 56), held + 10.0f);

        // Stops the curve again, as a restart with it still running could not show that the state
        // was restored.
        setTick(60);
        stop.onImpulse();
        restartAll(false);
        EXPECT_TRUE(source.isRunning()) << "running at the capture";
    }
}

// ---- Sound ----

TEST_F(StateEvents, ASoundToggleStartsASilentObjectAndStopsAPlayingOne)
{
    kz::BaseObject* silent = soundObject(librarytypes::kOneShotSound);
    kz::BaseObject* playing = soundObject(librarytypes::kOneShotSound);
    soundOf(playing).start();
    // The object is stepped once after the start, before it is asserted to be playing.
    soundOf(playing).getSoundObject()->update(kStep);
    ASSERT_TRUE(soundOf(playing).isPlaying());
    ASSERT_TRUE(hidden(soundOf(silent)));
    const bool silentEnabled = soundOf(silent).isEnabled();
    // Forgets the lines logged while setting up the playing object, so that a "create" found later
    // belongs to the toggled one.
    m_sound.log().clear();

    // The third target has no sound at all; it must do no harm and still be charged.
    auto& event =
        withTargets<EventSound>(librarytypes::kEventSound, F::kTypeToggle, {silent, playing, placed(0, 0x1001)});
    const uint32_t before = manager().getComplexity();
    event.onImpulse();
    // One unit for the event plus one for each of the three targets, the soundless one included.
    EXPECT_EQ(manager().getComplexity() - before, 4u);
    EXPECT_FALSE(hidden(soundOf(silent)));
    EXPECT_TRUE(hidden(soundOf(playing)));
    // The impulse only clears the hide flag; the sound is created and playing once the object has
    // been updated.
    soundOf(silent).getSoundObject()->update(kStep);
    EXPECT_TRUE(soundOf(silent).isPlaying());
    EXPECT_GT(m_sound.log().countPrefix("create"), 0) << ::testing::PrintToString(m_sound.log().m_lines);
    EXPECT_EQ(soundOf(silent).isEnabled(), silentEnabled) << "the sound event leaves the enabled flag alone";
}

TEST_F(StateEvents, SoundEventsStartAndStopByTypeAndRestoreTheEnabledFlagsByTheRestartRules)
{
    // One restart rule: the kind of restart, the event's setting, and whether the captured state
    // is expected back.
    struct Case {
        bool fromCheckpoint;
        bool resetOnRespawn;
        bool restored;
    };
    // A restart from the start restores even with resetOnRespawn off, while a checkpoint restart
    // restores only with it on.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.fromCheckpoint << c.resetOnRespawn);
        kz::BaseObject* target = soundObject(librarytypes::kLoopingSound);
        SoundObjectRecord& sound = soundOf(target);
        // The captured state must be enabled, because the final check compares isEnabled()
        // directly with c.restored.
        ASSERT_TRUE(sound.isEnabled());
        auto& event = withTargets<EventSound>(librarytypes::kEventSound, F::kTypeOff, {target});
        event.setResetOnRespawn(c.resetOnRespawn);
        event.captureInitialState();
        // The flag is changed by hand and the event never fires, so the outcome depends on the
        // capture and the restart alone.
        sound.setEnabled(false, false);
        restartAll(c.fromCheckpoint);
        EXPECT_EQ(sound.isEnabled(), c.restored);
    }
}

// ---- Per-target start states ----

TEST_F(StateEvents, ATargetRemovedBetweenCaptureAndRestartLeavesTheOthersTheirOwnStates)
{
    // The levels alternate so that neighbours differ; a start state handed to the wrong lamp then
    // shows.
    kz::BaseObject* lamps[3] = {lamp({1.0f}), lamp({0.0f}), lamp({1.0f})};
    kz::BaseObject* sounds[3] = {soundObject(librarytypes::kLoopingSound), soundObject(librarytypes::kLoopingSound),
                                 soundObject(librarytypes::kLoopingSound)};
    // With the middle sound left enabled, the captured flags are off, on, off, the mirror image of
    // the lamps.
    soundOf(sounds[0]).setEnabled(false, false);
    soundOf(sounds[2]).setEnabled(false, false);
    auto& state = withTargets<EventState>(librarytypes::kEventState, F::kTypeToggle, {lamps[0], lamps[1], lamps[2]});
    auto& sound = withTargets<EventSound>(librarytypes::kEventSound, F::kTypeOn, {sounds[0], sounds[1], sounds[2]});
    state.captureInitialState();
    sound.captureInitialState();
    state.onImpulse();
    // The sound event is not fired; setting the flags directly moves sounds[2] away from its
    // captured state.
    for (kz::BaseObject* made : sounds)
        soundOf(made).setEnabled(true, false);

    // The first target is the one removed, because that would shift the rest if states were
    // matched by position: lamps[1] would get the on of lamps[0], and lamps[2] the off of
    // lamps[1].
    m_track->removeObject(lamps[0], false, true);
    m_track->removeObject(sounds[0], false, true);
    EXPECT_FALSE(state.hasStartState(lamps[0]));
    EXPECT_FALSE(sound.hasStartState(sounds[0]));
    restartAll(false);
    // Each remaining target gets the state captured for it: off and on for the lamps, on and off
    // for the sounds.
    EXPECT_FALSE(lightOf(lamps[1], 0).isOn());
    EXPECT_TRUE(lightOf(lamps[2], 0).isOn());
    EXPECT_TRUE(soundOf(sounds[1]).isEnabled());
    EXPECT_FALSE(soundOf(sounds[2]).isEnabled());
}

// ---- Records ----

TEST_F(StateEvents, RecordsReadEveryVersionBandAndWriteWhatTheyRead)
{
    kz::BaseObject* target = placed(0, 0x1001);
    kz::BaseObject* byId = placed(0, 0x1001);
    // Filed under 77 so that a record can name the object by id. Nothing is filed under 78, which
    // the first case also names.
    m_track->fileWorldObject(77, byId, 0);
    TableReferences refs;
    // Index 0 in a record stands for target, both when reading and when writing.
    refs.table = {target};
    refs.saved = {target};
    // One stored layout and what must come out of it. The body holds only the event's own part, as
    // the loop writes the common start.
    struct Case {
        const char* name;
        uint32_t id;
        int32_t version;
        std::function<void(kz::ByteWriter&)> body; // after the sender record
        int32_t type;
        bool resetOnRespawn;
        std::vector<kz::BaseObject*> targets;
    };
    // State version 0 gives each target a flag: true is followed by a table index, false by a
    // world id. Of its three targets the id 78 resolves to nothing and is dropped, leaving two.
    // From 36 on the targets are plain indices, and 37 adds the respawn flag after the type. Sound
    // events store the targets first; 17 has no type and reads as 1, 18 appends the type, and 37
    // the respawn flag. Where the flag is absent it reads as true.
    const Case cases[] = {
        {"state 0",
         librarytypes::kEventState,
         0,
         [](kz::ByteWriter& out) {
             out.u8(2).u16(3).boolean(true).i16(0).boolean(false).u32(77).boolean(false).u32(78);
         },
         2,
         true,
         {target, byId}},
        {"state 36",
         librarytypes::kEventState,
         36,
         [](kz::ByteWriter& out) { out.u8(1).u16(1).i16(0); },
         1,
         true,
         {target}},
        {"state 37",
         librarytypes::kEventState,
         37,
         [](kz::ByteWriter& out) { out.u8(2).boolean(false).u16(1).i16(0); },
         2,
         false,
         {target}},
        {"sound 17", librarytypes::kEventSound, 17, [](kz::ByteWriter& out) { out.u16(1).i16(0); }, 1, true, {target}},
        {"sound 18",
         librarytypes::kEventSound,
         18,
         [](kz::ByteWriter& out) { out.u16(1).i16(0).u8(0); },
         0,
         true,
         {target}},
        {"sound 37",
         librarytypes::kEventSound,
         37,
         [](kz::ByteWriter& out) { out.u16(1).i16(0).u8(2).boolean(false); },
         2,
         false,
         {target}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = written([&](kz::ByteWriter& out) {
            // From version 7 on the sender record begins with one more byte, so the version 0 case
            // must leave it out.
            if (c.version >= 7)
                out.u8(1);
            out.u16(0);
            c.body(out);
        });
        // EventFlagSwitch is the common base of both event kinds and offers the type, respawn flag
        // and targets, so one loop serves them both.
        auto* event = static_cast<F*>(manager().findEvent(placed(kEventFlags, c.id)));
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        ASSERT_EQ(event->load(in, refs, c.version), ChunkReferences::kOk);
        // The load must consume the record exactly; stopping early would put whatever follows it
        // out of step.
        EXPECT_EQ(in.position(), static_cast<int>(body.size()));
        EXPECT_EQ(event->getType(), c.type);
        EXPECT_EQ(event->getResetOnRespawn(), c.resetOnRespawn);
        EXPECT_EQ(std::vector<kz::BaseObject*>(event->getTargets().begin(), event->getTargets().end()), c.targets);

        const Bytes saved = written([&](kz::ByteWriter& out) { event->save(out, refs); });
        auto* copy = static_cast<F*>(manager().findEvent(placed(kEventFlags, c.id)));
        kz::ByteReader again(saved.data(), static_cast<int>(saved.size()));
        // Whatever version was read, the event is saved in the one layout that loads as version
        // 42.
        ASSERT_EQ(copy->load(again, refs, 42), ChunkReferences::kOk);
        EXPECT_EQ(copy->getType(), c.type);
        // Saving the copy must reproduce the same bytes, which also covers the targets that are
        // not compared one by one here.
        EXPECT_EQ(written([&](kz::ByteWriter& out) { copy->save(out, refs); }), saved);

        // Tries each proper prefix of the record, from empty to one byte short. The "state 36"
        // record has 8 bytes, so its prefixes run from 0 to 7 bytes, and each has to be refused.
        for (size_t size = 0; size < body.size(); ++size) {
            // A new event for each length, so that nothing left by a partial load reaches the next
            // try.
            auto* cut = manager().findEvent(placed(kEventFlags, c.id));
            kz::ByteReader shortIn(body.data(), static_cast<int>(size));
            EXPECT_EQ(cut->load(shortIn, refs, c.version), ChunkReferences::kFormatError) << size;
        }
    }
}

} // namespace trigger_state_events_test
