// The events that recolour objects, switch effect objects and switch and recolour lights, on a
// headless track whose trigger system makes the game's own nodes.
#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/logic/Events/tEventColor.h"
#include "Source/gameplay/logic/Events/tEventEffect.h"
#include "Source/gameplay/logic/Events/tEventLight.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "tests/Source/gameplay/GameEventsFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"

#include <functional>
#include <initializer_list>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_look_events_test {

using namespace triggertest;
using TriggerSystem::ChunkReferences;
using TriggerSystem::EventColor;
using TriggerSystem::EventEffect;
using TriggerSystem::EventLight;
using kz::graphics::engine::LightObject;

// Events are built with their target objects, fired through onImpulse() and judged by what the
// targets look like afterwards. Colour and effect changes normally wait in the operation queue
// until frame() runs it, while light changes are written straight into the lights. Start states
// are captured before the impulse, because a restart puts back what was captured. The record tests
// push byte records through load() and save() and compare both the event's values and the bytes.
constexpr uint16_t kActive = TrackObjectData::FlagEffectOn;

// The tolerance lets colours that went through bytes be compared with rounded decimals: 127 / 255
// is 0.49804 and passes as 0.498.
void expectColour(const kz::Color& actual, const kz::Color& expected)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-3f);
    EXPECT_NEAR(actual.g, expected.g, 1e-3f);
    EXPECT_NEAR(actual.b, expected.b, 1e-3f);
    EXPECT_NEAR(actual.a, expected.a, 1e-3f);
}

class LookEvents : public GameEventsTest {
protected:
    // Placing an object with the particle effect definition gives it a record in the track's
    // effect manager, which effectOf() looks up. The same object also carries the flag that
    // active() reads.
    kz::BaseObject* effectObject() { return placed(ParticleEffectManager::kEffectDefinition, 0x6EF0B1E1u); }
    // Valid for objects from effectObject(), since the looked-up record is dereferenced at once.
    ParticleEffectRecord& effectOf(kz::BaseObject* target)
    {
        return *m_track->getParticleEffectManager()->findParticleEffect(target);
    }
    // Reads the flag word on the object itself, so a change that still waits in the queue does not
    // show here until frame() has run.
    bool active(kz::BaseObject* target) const { return (TrackObjectData::of(target)->flags & kActive) != 0; }
    // A placed object with one light per level, each of the colour.
    kz::BaseObject* lamp(std::initializer_list<float> levels, const kz::Color& colour = kz::Color(1, 1, 0, 1))
    {
        kz::BaseObject* made = placed(0, 0x1001);
        for (const float level : levels) {
            // The parent holds the light once it is added as a child, so the reference from the
            // creation is released here.
            auto* light = new LightObject();
            // The level is a float and not a switch: 0.3 counts as on when an event toggles the
            // light.
            light->m_enabled = level;
            light->setColor(0, colour);
            made->addChild(light);
            light->release();
        }
        return made;
    }
    // The index counts children, which for a lamp() object are its lights in the order of the
    // given levels. The cast is unchecked, so the child must be a light.
    static LightObject& lightOf(kz::BaseObject* target, int index)
    {
        return *static_cast<LightObject*>(target->getChild(index));
    }
    // Targets are added in the order given. The order matters where a test compares positions in
    // an operation or mixes targets with and without a state.
    template <typename E>
    E& withTargets(uint32_t id, std::initializer_list<kz::BaseObject*> targets)
    {
        E& event = newEvent<E>(id);
        for (kz::BaseObject* target : targets)
            event.addTarget(target);
        return event;
    }
};

// ---- Records ----

// The sender record with no outputs, in the form of the version.
void senderRecord(kz::ByteWriter& out, int32_t version)
{
    // From version 7 on a byte comes before the output count, so the empty sender record is 3
    // bytes long there and 2 bytes before.
    if (version >= 7)
        out.u8(1);
    out.u16(0);
}

// Each case is loaded in its old form, checked, saved in the newest form, loaded again and saved
// once more. Every shorter piece of the old record is then tried as well.
TEST_F(LookEvents, RecordsReadEveryVersionBandAndWriteWhatTheyRead)
{
    kz::BaseObject* target = placed(0, 0x1001);
    TableReferences refs;
    // Index 0 in a record read by load() resolves through this table to the target; the second
    // list serves save() in the same way.
    refs.table = {target};
    refs.saved = {target};
    // A target list is a 16-bit count followed by one 16-bit index per target, here one target
    // with index 0.
    const auto targets = [](kz::ByteWriter& out) { out.u16(1).i16(0); };
    struct Case {
        const char* name;
        uint32_t id;
        int32_t version;
        std::function<void(kz::ByteWriter&)> body; // after the sender record
        // The flag matters where a value differs after a round trip, as the alpha of the light's
        // untouched colour does.
        std::function<void(TriggerSystem::Event&, bool)> check; // the event, and whether it was read back
    };
    const Case cases[] = {
        {"colour 36", librarytypes::kEventColor, 36,
         [&](kz::ByteWriter& out) {
             // Version 36 has three colour bytes and no respawn flag, so the event keeps its
             // default of resetting on respawn. No alpha is stored either, which leaves the fresh
             // event's 0.
             out.u8(255).u8(127).u8(63);
             targets(out);
         },
         [](TriggerSystem::Event& e, bool) {
             expectColour(static_cast<EventColor&>(e).getEventColor(), kz::Color(1.0f, 0.498f, 0.247f, 0.0f));
             EXPECT_TRUE(e.getResetOnRespawn());
         }},
        {"colour 37", librarytypes::kEventColor, 37,
         [&](kz::ByteWriter& out) {
             // Version 37 puts the respawn flag between the colour and the targets. The middle
             // byte gives 51 / 255 = 0.2.
             out.u8(0).u8(51).u8(255).boolean(false);
             targets(out);
         },
         [](TriggerSystem::Event& e, bool) {
             expectColour(static_cast<EventColor&>(e).getEventColor(), kz::Color(0.0f, 0.2f, 1.0f, 0.0f));
             EXPECT_FALSE(e.getResetOnRespawn());
         }},
        // The effect's first records keep the plain target list.
        {"effect 0", librarytypes::kEventEffect, 0,
         [&](kz::ByteWriter& out) {
             // The mode byte comes before the targets, and this early version has no respawn flag.
             out.u8(2);
             targets(out);
         },
         [](TriggerSystem::Event& e, bool) { EXPECT_EQ(static_cast<EventEffect&>(e).getType(), 2); }},
        {"effect 37", librarytypes::kEventEffect, 37,
         [&](kz::ByteWriter& out) {
             // From this version the respawn flag follows the mode, as it follows the colour in
             // the colour event's record.
             out.u8(0).boolean(false);
             targets(out);
         },
         [](TriggerSystem::Event& e, bool) {
             EXPECT_EQ(static_cast<EventEffect&>(e).getType(), 0);
             EXPECT_FALSE(e.getResetOnRespawn());
         }},
        // White as after reset; written and read back, the colour bytes give alpha 1.
        {"light 15", librarytypes::kEventLight, 15,
         [&](kz::ByteWriter& out) {
             // A light record begins with its targets and has the mode after them, the reverse of
             // the colour and effect records. Version 15 ends with the mode and stores nothing
             // about colour.
             targets(out);
             out.u8(2);
         },
         [](TriggerSystem::Event& e, bool reread) {
             auto& light = static_cast<EventLight&>(e);
             EXPECT_EQ(light.getType(), 2);
             EXPECT_FALSE(light.getChangeColor());
             expectColour(light.getLightColor(), kz::Color(1, 1, 1, reread ? 1.0f : 0.0f));
         }},
        {"light 16", librarytypes::kEventLight, 16,
         [&](kz::ByteWriter& out) {
             targets(out);
             // Version 16 adds the switch for recolouring and three colour bytes. Unlike the
             // colour event, reading them sets alpha to 1.
             out.u8(0).boolean(true).u8(255).u8(0).u8(0);
         },
         [](TriggerSystem::Event& e, bool) {
             auto& light = static_cast<EventLight&>(e);
             EXPECT_EQ(light.getType(), 0);
             EXPECT_TRUE(light.getChangeColor());
             EXPECT_TRUE(light.getResetOnRespawn());
             expectColour(light.getLightColor(), kz::Color(1, 0, 0, 1));
         }},
        {"light 37", librarytypes::kEventLight, 37,
         [&](kz::ByteWriter& out) {
             targets(out);
             // Version 37 has two booleans, one for recolouring and one for the respawn reset. The
             // colour bytes are present and read even though recolouring is off.
             out.u8(1).boolean(false).boolean(false).u8(0).u8(255).u8(0);
         },
         [](TriggerSystem::Event& e, bool) {
             auto& light = static_cast<EventLight&>(e);
             EXPECT_FALSE(light.getChangeColor());
             EXPECT_FALSE(light.getResetOnRespawn());
             expectColour(light.getLightColor(), kz::Color(0, 1, 0, 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = written([&](kz::ByteWriter& out) {
            senderRecord(out, c.version);
            c.body(out);
        });
        // Placing an object with an event definition makes the trigger system create the event. A
        // new one is taken for every load, so no value can be left over from an earlier one.
        TriggerSystem::Event& event = *manager().findEvent(placed(kEventFlags, c.id));
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        ASSERT_EQ(event.load(in, refs, c.version), ChunkReferences::kOk);
        // The reader must stop exactly at the end; a field read too short or too long would
        // otherwise go unnoticed when the values happen to match.
        EXPECT_EQ(in.position(), static_cast<int>(body.size()));
        EXPECT_TRUE(event.hasTarget(target));
        c.check(event, false);

        // The newest form holds what was read.
        const Bytes saved = written([&](kz::ByteWriter& out) { event.save(out, refs); });
        TriggerSystem::Event& copy = *manager().findEvent(placed(kEventFlags, c.id));
        kz::ByteReader again(saved.data(), static_cast<int>(saved.size()));
        // The saved bytes are in the newest layout, so they are read as version 42 and not as the
        // case's own version.
        ASSERT_EQ(copy.load(again, refs, 42), ChunkReferences::kOk);
        c.check(copy, true);
        // Saving the reread event must give identical bytes, which also covers fields that the
        // case's check does not look at.
        EXPECT_EQ(written([&](kz::ByteWriter& out) { copy.save(out, refs); }), saved);

        // Cut short anywhere, the record fails the load.
        for (size_t size = 0; size < body.size(); ++size) {
            // The colour record of version 36 has 3 + 3 + 4 = 10 bytes, so it is tried with
            // lengths 0 to 9. Even a record that lacks just the last byte of its target index must
            // be refused.
            TriggerSystem::Event& cut = *manager().findEvent(placed(kEventFlags, c.id));
            kz::ByteReader shortIn(body.data(), static_cast<int>(size));
            EXPECT_EQ(cut.load(shortIn, refs, c.version), ChunkReferences::kFormatError) << size;
        }
    }
}

TEST_F(LookEvents, AColourIsSavedAsTheIntegerPartOfEachComponentTimes255)
{
    auto& event = newEvent<EventColor>(librarytypes::kEventColor);
    // The components are picked so that rounding would show: 0.5 * 255 = 127.5 gives 127 and 0.25
    // * 255 = 63.75 gives 63.
    event.setEventColor(kz::Color(1.0f, 0.5f, 0.25f, 0.75f));
    TableReferences refs;
    const Bytes saved = written([&](kz::ByteWriter& out) { event.save(out, refs); });
    // After the sender record: enabled, one output, no listener.
    ASSERT_GE(saved.size(), 8u);
    // The sender part takes 1 + 2 + 2 = 5 bytes, so the colour lies in bytes 5 to 7. The alpha of
    // 0.75 is not written.
    EXPECT_EQ(Bytes(saved.begin() + 5, saved.begin() + 8), (Bytes{255, 127, 63}));

    auto& loaded = newEvent<EventColor>(librarytypes::kEventColor);
    // Alpha is set before the load to show that loading replaces red, green and blue and leaves
    // alpha as it was.
    loaded.setEventColor(kz::Color(0, 0, 0, 0.75f));
    kz::ByteReader in(saved.data(), static_cast<int>(saved.size()));
    ASSERT_EQ(loaded.load(in, refs, 42), ChunkReferences::kOk);
    expectColour(loaded.getEventColor(), kz::Color(1.0f, 0.498f, 0.247f, 0.75f));
}

TEST_F(LookEvents, TheSwitchEventsLabelTheirModes)
{
    auto& effect = newEvent<EventEffect>(librarytypes::kEventEffect);
    auto& light = newEvent<EventLight>(librarytypes::kEventLight);
    // Both events are handled through their common base, which supplies the labels and the mode.
    for (TriggerSystem::EventFlagSwitch* event : {static_cast<TriggerSystem::EventFlagSwitch*>(&effect),
                                                  static_cast<TriggerSystem::EventFlagSwitch*>(&light)}) {
        EXPECT_STREQ(event->labelOf(0), "EP_OFF");
        EXPECT_STREQ(event->labelOf(1), "EP_ON");
        EXPECT_STREQ(event->labelOf(2), "EP_TOGGLE");
        EXPECT_EQ(event->getType(), 1) << "on after reset";
    }
}

// ---- Colour ----

TEST_F(LookEvents, TwentyColourTargetsTravelInOneOperationAndAnEffectObjectTakesTheColour)
{
    std::vector<kz::BaseObject*> targets{effectObject()};
    // The list starts with the one effect object, and 19 plain objects bring it to 20.
    for (int i = 1; i < 20; ++i)
        targets.push_back(placed(0, 0x1001));
    auto& event = newEvent<EventColor>(librarytypes::kEventColor);
    for (kz::BaseObject* target : targets)
        event.addTarget(target);
    event.setEventColor(kz::Color(0.2f, 0.4f, 0.6f, 1.0f));
    const uint32_t before = queued();
    const uint32_t complexity = manager().getComplexity();
    event.onImpulse();
    // One unit for the impulse and one for each of the 20 targets.
    EXPECT_EQ(manager().getComplexity() - complexity, 21u);
    ASSERT_EQ(queued(), before + 1);
    // The row is read at the count from before the impulse, which is the index of the operation
    // just added.
    const auto* operation =
        dynamic_cast<const DOObjectModify*>(m_game->queue().getOperation(TriggerSystem::Event::kObjectChangeRow, before));
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->getSingle().getTarget(), targets[0]);
    // The flags must hold the colour change and nothing else, so that the other targets are not
    // modified in a further way.
    EXPECT_EQ(operation->getSingle().getFlags(), ObjectModification::EffectColour);
    ASSERT_EQ(operation->getExtraTargetCount(), 19);
    // The first target is the operation's own, so extra target i is target i + 1 of the event.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(operation->getExtraTarget(i), targets[static_cast<size_t>(i) + 1]);
    EXPECT_EQ(manager().getPendingModifications().getCount(), 0) << "the colour event keeps out of the pending table";

    // The colour reaches the effect when the frame runs the queue. This also empties the row,
    // which the check for zero below relies on.
    frame();
    expectColour(effectOf(targets[0]).getColor(), kz::Color(0.2f, 0.4f, 0.6f, 1.0f));

    auto& none = newEvent<EventColor>(librarytypes::kEventColor);
    none.onImpulse();
    EXPECT_EQ(queued(), 0u) << "no targets, nothing queued";
}

TEST_F(LookEvents, OnTheResetTickColoursAndEffectsChangeAtOnce)
{
    kz::BaseObject* coloured = effectObject();
    kz::BaseObject* switched = effectObject();
    auto& colour = withTargets<EventColor>(librarytypes::kEventColor, {coloured});
    colour.setEventColor(kz::Color(1, 0, 0, 1));
    auto& effect = withTargets<EventEffect>(librarytypes::kEventEffect, {switched});
    effect.setType(TriggerSystem::EventFlagSwitch::kTypeToggle);
    // Remembered before the impulse, so that the toggle is judged against the state the object
    // really had.
    const bool wasActive = active(switched);
    // Ticking with true makes the manager apply changes at once until the mark is cleared below.
    // No frame() follows, so what the checks find was written by the impulses themselves.
    manager().tick(true);
    ASSERT_TRUE(manager().isApplyImmediately());
    colour.onImpulse();
    effect.onImpulse();
    manager().clearApplyImmediately();
    EXPECT_EQ(queued(), 0u);
    expectColour(effectOf(coloured).getColor(), kz::Color(1, 0, 0, 1));
    EXPECT_NE(active(switched), wasActive);
}

// ---- Effect ----

TEST_F(LookEvents, EffectEventsInOneTickContinueFromThePendingFlagWord)
{
    using F = TriggerSystem::EventFlagSwitch;
    struct Case {
        const char* name;
        bool startActive;
        // One event is made and fired for each mode, all within the same tick.
        std::vector<int32_t> modes;
        bool endActive;
    };
    // For two toggles from inactive, the first leaves "on" pending and the second turns that into
    // "off". Reading the object's own flag instead would find "off" both times and end active.
    const Case cases[] = {
        {"toggle twice", false, {F::kTypeToggle, F::kTypeToggle}, false},
        {"toggle twice, active", true, {F::kTypeToggle, F::kTypeToggle}, true},
        {"on then off", false, {F::kTypeOn, F::kTypeOff}, false},
        {"off then on", true, {F::kTypeOff, F::kTypeOn}, true},
        {"one toggle", false, {F::kTypeToggle}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kz::BaseObject* target = effectObject();
        // Written directly on the object before any impulse, so that it is the state the first
        // event starts from.
        if (c.startActive)
            TrackObjectData::of(target)->flags |= kActive;
        const uint32_t before = queued();
        for (const int32_t mode : c.modes) {
            // A separate event per mode means the running state can only be carried on by the
            // manager's pending table, not by the event.
            auto& event = withTargets<EventEffect>(librarytypes::kEventEffect, {target});
            event.setType(mode);
            event.onImpulse();
        }
        EXPECT_EQ(queued(), before + 1) << "one record per object and tick";
        const ObjectModification* record = manager().getPendingModifications().find(target);
        ASSERT_NE(record, nullptr);
        // The record is looked up before the frame, while it is still pending.
        EXPECT_NE(record->getFlags() & ObjectModification::GameActivity, 0u);
        frame();
        EXPECT_EQ(active(target), c.endActive);
    }
}

// ---- Light ----

TEST_F(LookEvents, LightModesSetEveryLightAndToggleFlipsEachByItsOwnLevel)
{
    struct Case {
        int32_t mode;
        float first;
        float second;
    };
    // Starting from levels 0.3 and 0.0, off gives 0 and 0, on gives 1 and 1, and toggle gives 0
    // and 1. A light that is switched on gets the full level, not its earlier one.
    for (const Case& c : {Case{0, 0.0f, 0.0f}, Case{1, 1.0f, 1.0f}, Case{2, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.mode);
        kz::BaseObject* target = lamp({0.3f, 0.0f});
        auto& event = withTargets<EventLight>(librarytypes::kEventLight, {target});
        event.setType(c.mode);
        event.onImpulse();
        EXPECT_EQ(queued(), 0u) << "lights are written directly";
        EXPECT_EQ(lightOf(target, 0).m_enabled, c.first);
        EXPECT_EQ(lightOf(target, 1).m_enabled, c.second);
    }
}

TEST_F(LookEvents, ALightEventRecoloursOnlyWithChangeColorButItsRestartAlwaysPutsTheColourBack)
{
    const kz::Color yellow(1, 1, 0, 1);
    const kz::Color blue(0, 0, 1, 0.5f);
    kz::BaseObject* target = lamp({1.0f}, yellow);
    auto& keeps = withTargets<EventLight>(librarytypes::kEventLight, {target});
    // Yellow is captured here, before any event has painted the lamp. The second event captures
    // nothing, so the restored colour can only come from this one.
    keeps.captureInitialState();
    keeps.onImpulse();
    expectColour(lightOf(target, 0).getColor(0), yellow);

    auto& paints = withTargets<EventLight>(librarytypes::kEventLight, {target});
    paints.setChangeColor(true);
    paints.setLightColor(blue);
    paints.onImpulse();
    expectColour(lightOf(target, 0).getColor(0), blue);

    // The event is restarted directly and not through the manager, so its mark for having been
    // restored in this reset is cleared by hand first.
    keeps.setRestoredThisReset(false);
    keeps.restart(false);
    expectColour(lightOf(target, 0).getColor(0), yellow);
}

TEST_F(LookEvents, ALightEventOffersItsColourOnlyWhileItRecolours)
{
    auto& event = newEvent<EventLight>(librarytypes::kEventLight);
    // A lambda, so that the support is asked anew after the event has changed.
    const auto colourSupport = [&] {
        return ObjectPropertySupport::getPropertySupport(event.getObject(), OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR);
    };
    EXPECT_NE(colourSupport(), ObjectPropertySupport::Supported);
    // The switch itself is offered even while recolouring is off; otherwise there would be no way
    // to turn it on through the properties.
    EXPECT_EQ(ObjectPropertySupport::getPropertySupport(event.getObject(), OBJECT_PROPERTY_ID_LIGHT_EVENT_CHANGE_COLOR),
              ObjectPropertySupport::Supported);
    event.setChangeColor(true);
    EXPECT_EQ(colourSupport(), ObjectPropertySupport::Supported);
}

// ---- Restart ----

TEST_F(LookEvents, ARestartRestoresColoursEffectsAndLightsOnlyFromTheStartOrWithResetOnRespawn)
{
    struct Case {
        bool fromCheckpoint;
        bool resetOnRespawn;
        bool restored;
    };
    // A restart from the start restores whatever the flag says. From a checkpoint the flag
    // decides.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.fromCheckpoint << c.resetOnRespawn);
        kz::BaseObject* coloured = effectObject();
        // Set before the capture and different from the event's red, so a restored colour can be
        // told from a kept one.
        effectOf(coloured).setColor(0.5f, 0.5f, 0.5f);
        kz::BaseObject* switched = effectObject();
        kz::BaseObject* lit = lamp({1.0f}, kz::Color(1, 1, 1, 1));
        auto& colour = withTargets<EventColor>(librarytypes::kEventColor, {coloured});
        colour.setEventColor(kz::Color(1, 0, 0, 1));
        auto& effect = withTargets<EventEffect>(librarytypes::kEventEffect, {switched});
        effect.setType(TriggerSystem::EventFlagSwitch::kTypeOn);
        auto& light = withTargets<EventLight>(librarytypes::kEventLight, {lit});
        light.setType(TriggerSystem::EventFlagSwitch::kTypeOff);
        light.setChangeColor(true);
        light.setLightColor(kz::Color(0, 1, 0, 1));
        // The capture has to come before the impulse, or the event would remember its own result
        // as the start state.
        for (TriggerSystem::Event* event : std::initializer_list<TriggerSystem::Event*>{&colour, &effect, &light}) {
            event->setResetOnRespawn(c.resetOnRespawn);
            event->captureInitialState();
            event->onImpulse();
        }
        // The colour and effect changes are still queued at this point and must be carried out
        // before the restart.
        frame();
        ASSERT_TRUE(active(switched));
        restartAll(c.fromCheckpoint);
        expectColour(effectOf(coloured).getColor(), c.restored ? kz::Color(0.5f, 0.5f, 0.5f, 1) : kz::Color(1, 0, 0, 1));
        EXPECT_EQ(active(switched), !c.restored);
        // The lamp starts on and the event switches it off, so being on again means it was
        // restored.
        EXPECT_EQ(lightOf(lit, 0).isOn(), c.restored);
        expectColour(lightOf(lit, 0).getColor(0), c.restored ? kz::Color(1, 1, 1, 1) : kz::Color(0, 1, 0, 1));
    }
}

TEST_F(LookEvents, StartStatesBelongToTheirTargetsSoARemovedTargetTakesItsOwnAlong)
{
    kz::BaseObject* gone = lamp({1.0f}, kz::Color(1, 0, 0, 1));
    kz::BaseObject* dark = placed(0, 0x1001);
    kz::BaseObject* kept = lamp({0.0f}, kz::Color(0, 0, 1, 1));
    // The object without a light stands between the two lamps. If states were matched by position,
    // removing the first lamp would shift them and give the last one a wrong state.
    auto& light = withTargets<EventLight>(librarytypes::kEventLight, {gone, dark, kept});
    light.setChangeColor(true);
    light.setLightColor(kz::Color(1, 1, 1, 1));
    kz::BaseObject* goneEffect = effectObject();
    kz::BaseObject* keptEffect = effectObject();
    // The effect to be removed starts active and red, the other inactive and blue, so a mixed-up
    // state would be visible after the restart.
    TrackObjectData::of(goneEffect)->flags |= kActive;
    effectOf(goneEffect).setColor(1, 0, 0);
    effectOf(keptEffect).setColor(0, 0, 1);
    auto& effect = withTargets<EventEffect>(librarytypes::kEventEffect, {goneEffect, dark, keptEffect});
    auto& colour = withTargets<EventColor>(librarytypes::kEventColor, {goneEffect, dark, keptEffect});
    colour.setEventColor(kz::Color(0, 1, 0, 1));
    for (TriggerSystem::Event* event : std::initializer_list<TriggerSystem::Event*>{&light, &effect, &colour}) {
        event->captureInitialState();
        event->onImpulse();
    }
    frame();
    EXPECT_TRUE(light.hasStartState(dark)) << "a target without a light keeps an empty entry";
    ASSERT_NE(colour.findSnapshot(dark), nullptr);
    EXPECT_EQ(colour.findSnapshot(dark)->getCount(), 0) << "a target without colours keeps an empty list";

    // Removing the objects from the track must also drop their entries in all three events.
    for (kz::BaseObject* removed : {gone, goneEffect})
        m_track->removeObject(removed, false, true);
    EXPECT_FALSE(light.hasStartState(gone));
    EXPECT_FALSE(effect.hasStartState(goneEffect));
    EXPECT_EQ(colour.findSnapshot(goneEffect), nullptr);
    restartAll(false);
    EXPECT_FALSE(lightOf(kept, 0).isOn()) << "the removed target's state stays with it";
    expectColour(lightOf(kept, 0).getColor(0), kz::Color(0, 0, 1, 1));
    // The impulse had switched this effect on. Off is its own start state, whereas the removed one
    // had started active.
    EXPECT_FALSE(active(keptEffect));
    expectColour(effectOf(keptEffect).getColor(), kz::Color(0, 0, 1, 1));
}

} // namespace trigger_look_events_test
