// The events that act on the player's bike, the race and the player's values, on a headless track
// with the sample bike whose trigger system makes the game's own events.
#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventAfterburner.h"
#include "Source/gameplay/logic/Events/tEventBikeControl.h"
#include "Source/gameplay/logic/Events/tEventCamera.h"
#include "Source/gameplay/logic/Events/tEventDetachBikePart.h"
#include "Source/gameplay/logic/Events/tEventDeveloper.h"
#include "Source/gameplay/logic/Events/tEventEnd.h"
#include "Source/gameplay/logic/Events/tEventFire.h"
#include "Source/gameplay/logic/Events/tEventGame.h"
#include "Source/gameplay/logic/Events/tEventPlayerState.h"
#include "Source/gameplay/logic/Events/tEventSetPermanentVariable.h"
#include "Source/gameplay/logic/Events/tEventSetValue.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/debug/kzLogger.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzStubAchievementManager.h"
#include "kz/system/kzSystem.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_player_events_test {

using namespace TriggerSystem;
using triggertest::Bytes;
using triggertest::TableReferences;
using zvtest::LogCapture;

// Group flags for objects whose entry stands for an event. The manager reads them through the
// object's game data, and findEvent then returns the event for that object.
constexpr uint32_t kEventFlags = 0x4;
// Group flags for objects that stand for a data source, which findDataSource looks up.
constexpr uint32_t kVariableFlags = 0x8;
// Queue row where the detach, end and camera events put their operations. frame() runs it, so
// counts in this row are taken before frame() is called.
constexpr int32_t kRowZero = 0;

// The event records of chunk_fixtures.py, each for an event whose object is table entry 0.
const Bytes& eventFixture(const char* name)
{
    // The cases name fixtures without the common prefix: "fire_v12" loads "event_fire_v12".
    return triggertest::fixture(std::string("event_") + name);
}
// Queue row searched for track resets and the bike placement that goes with them. The tests look
// at it straight after the impulse, because running a frame would process the row.
constexpr int32_t kResetRow = 3;

// Keeps the ids the system's achievement manager was asked to award.
class RecordingAchievements : public kz::system::StubAchievementManager {
public:
    // Only records the id. Nothing is passed on to the base class, so the list is the whole effect
    // of an award.
    void awardAchievement(kz::system::Profile* profile, uint32_t id) override
    {
        (void)profile;
        awarded.push_back(id);
    }
    // Ids in the order of the calls, repeats included, so a test can tell one award from two.
    std::vector<uint32_t> awarded;
};

// Gives each test a track with a bike and a live trigger manager. Tests create events through
// event(), fire them directly with onImpulse() or costOf(), and call frame() when a queued
// operation has to run.
class PlayerEvents : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the lines below need its game, track and bike.
        BikeTrackFixture::SetUp();
        // The game holds a raw pointer, so this fixture owns the manager and deletes it in
        // TearDown.
        m_game->game->m_pTriggerSystemManager = new TriggerSystemManager(*m_track);
        bike = &localBike(0, 1);
    }
    void TearDown() override
    {
        // The manager goes before the objects registered with it, so it never holds pointers to
        // objects that are already released.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        for (kz::BaseObject* object : m_nodes) {
            // The data is reached through the object, so it has to be deleted before the object is
            // released.
            delete TrackObjectData::of(object);
            object->release();
        }
        m_nodes.clear();
        // The base fixture comes last, because the steps above still reach the manager through
        // m_game.
        BikeTrackFixture::TearDown();
    }

    TriggerSystemManager& triggers() { return *m_game->game->m_pTriggerSystemManager; }
    // Builds an object with its own track entry and registers it with the manager. Flags and id
    // choose what the manager makes of it; with flags 0 and id 0 the tests use it as a plain
    // target, such as a crate or a camera.
    kz::BaseObject* nodeObject(uint32_t flags, uint32_t id)
    {
        // Each entry has its own allocation, so the pointer stored in the object's data stays
        // valid when the vector grows.
        m_entries.push_back(std::make_unique<TrackObjectData::Entry>());
        m_entries.back()->m_id = id;
        m_entries.back()->gameGroupFlags = flags;
        auto* made = new kz::graphics::engine::DummyObject();
        auto* data = new TrackObjectData();
        data->entry = m_entries.back().get();
        made->setGameData(data);
        m_nodes.push_back(made);
        // The game data must be set by now: addObject gets only the object, so the flags and id
        // can reach the manager no other way.
        triggers().addObject(made, nullptr);
        return made;
    }
    template <typename E>
    E& event(uint32_t id)
    {
        // Every call registers a new object, so a loop that calls this gets an untouched event in
        // each round. The cast fails if the id yields an event of another class.
        auto* made = dynamic_cast<E*>(triggers().findEvent(nodeObject(kEventFlags, id)));
        EXPECT_NE(made, nullptr);
        return *made;
    }
    DataSourceVariable& variable(float value)
    {
        // Works like event(), but for a variable. Two calls give two independent variables, which
        // the binding test relies on.
        auto* made = dynamic_cast<DataSourceVariable*>(
            triggers().findDataSource(nodeObject(kVariableFlags, librarytypes::kDataSourceVariable)));
        EXPECT_NE(made, nullptr);
        made->setValue(value);
        return *made;
    }
    // Fires the event once and returns the complexity it added. The impulse has its full effect,
    // so calling this twice means two impulses.
    uint32_t costOf(Event& event)
    {
        const uint32_t before = triggers().getComplexity();
        event.onImpulse();
        return triggers().getComplexity() - before;
    }
    // Between frames: rows 0 to 5 run.
    std::string frame()
    {
        // Capture starts before the tick, so the returned text holds what the queued operations
        // log while they run.
        LogCapture log;
        m_game->game->prepareTick(false);
        return log.finish();
    }
    // The record read back at the version, then written at the newest.
    template <typename E>
    Bytes reread(E& event, const Bytes& record, int32_t version)
    {
        TableReferences references;
        // The event's own object is the only table entry, so index 0 in a record resolves to it.
        // The same object is listed as saved, so writing can turn it back into index 0.
        references.table = {event.getObject()};
        references.saved = {event.getObject()};
        kz::ByteReader in(record.data(), static_cast<int>(record.size()), kz::ByteOrder::Little);
        EXPECT_EQ(event.load(in, references, version), ChunkReferences::kOk);
        // Nothing may be left over. A loader that skips a field of an old version would still
        // return kOk but fail here.
        EXPECT_EQ(in.remaining(), 0);
        return triggertest::written([&](kz::ByteWriter& out) { event.save(out, references); });
    }

    // Borrowed from the base fixture. The same bike serves all cases of a test, so loops reset the
    // values they check.
    Bike* bike = nullptr;
    // Not cleared in TearDown: the entries live until the fixture is destroyed, after the objects
    // pointing at them are gone.
    std::vector<std::unique_ptr<TrackObjectData::Entry>> m_entries;
    // Objects made by nodeObject, each holding one reference that TearDown releases.
    std::vector<kz::BaseObject*> m_nodes;
};

// ---- Bike events ----

TEST_F(PlayerEvents, TheAfterburnerAddsClearsAndAlwaysHandsOverItsForce)
{
    struct Case {
        const char* name;
        int32_t mode;
        int impulses;
        float time;
    };
    // One impulse that adds is worth 600, so two with mode on give 1200. Toggle looks at the time
    // left: the first impulse goes from 0 to 600, the second finds 600 and clears it to 0.
    const Case cases[] = {
        {"on adds", EventAfterburner::kModeOn, 2, 1200.0f},
        {"toggle twice adds, then clears", EventAfterburner::kModeToggle, 2, 0.0f},
        {"toggle once adds", EventAfterburner::kModeToggle, 1, 600.0f},
        {"off clears, still handing over force and damping", EventAfterburner::kModeOff, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time adds up across impulses, so without this reset the second case would start from the
        // 1200 of the first.
        bike->setAfterburnerTime(0.0f);
        auto& afterburner = event<EventAfterburner>(librarytypes::kEventAfterburner);
        afterburner.afterburnerMode = c.mode;
        afterburner.force = 900.0f;
        afterburner.damping = 40.0f;
        for (int i = 0; i < c.impulses; ++i)
            EXPECT_EQ(costOf(afterburner), 1u);
        EXPECT_EQ(bike->getAfterburnerTime(), c.time);
        // Force and damping are expected in every case, including those that end with no time
        // left.
        EXPECT_EQ(bike->getAfterburnerForce(), 900.0f);
        EXPECT_EQ(bike->getAfterburnerDamping(), 40.0f);
        // Calling onImpulse directly does not stamp the event's last action tick, so it still
        // reads as never fired.
        EXPECT_EQ(afterburner.getLastActionTick(), kNever);
    }
}

TEST_F(PlayerEvents, BikeControlOffsetsTakeTheValuesLowByte)
{
    auto& control = event<EventBikeControl>(librarytypes::kEventBikeControl);
    // A gas value of 300 stored in a file is not clamped on load.
    const Bytes record = triggertest::written([](kz::ByteWriter& out) {
        // The control type byte and its float value come after the leading 1 and 0.
        out.u8(1).u16(0).u8(EventBikeControl::kTypeGas).f32(300.0f);
    });
    reread(control, record, 42);
    control.onImpulse();
    // 300 is 0x12C and its low byte 0x2C is 44. Had the load clamped the value, the offset would
    // be different.
    EXPECT_EQ(bike->getThrottleOffset(), 44);
    control.setControlType(EventBikeControl::kTypeLean);
    control.setControlValue(-100.0f);
    control.onImpulse();
    // The lean offset is signed: the low byte of -100 is 0x9C, which reads back as -100.
    EXPECT_EQ(bike->getLeanOffset(), -100);
    control.setControlType(EventBikeControl::kTypeBrake);
    // The change from lean to brake already clamped the stored -100 to 0, the lowest brake value,
    // before any new value was set.
    EXPECT_EQ(control.getControlValue(), 0.0f);
    control.setControlValue(1e30f);
    control.onImpulse();
    // A type change would limit a brake value to 192, which is 0xC0. The result 0xFF shows that
    // setControlValue keeps the huge number and that its conversion ends in a low byte with all
    // bits set.
    EXPECT_EQ(bike->getBrakeOffset(), 0xFF);
}

TEST_F(PlayerEvents, AControlTypeChangeClampsTheValueIntoTheNewRange)
{
    struct Case {
        uint32_t from;
        float value;
        uint32_t to;
        float clamped;
    };
    // Gas starts at 0, so -50 rises to 0. Brake ends at 192 and lean at 127, so a gas value of 224
    // drops to those limits. Bail out sets no limit that -50 would break, so the value passes
    // through.
    const Case cases[] = {
        {EventBikeControl::kTypeLean, -50.0f, EventBikeControl::kTypeGas, 0.0f},
        {EventBikeControl::kTypeGas, 224.0f, EventBikeControl::kTypeBrake, 192.0f},
        {EventBikeControl::kTypeGas, 224.0f, EventBikeControl::kTypeLean, 127.0f},
        {EventBikeControl::kTypeLean, -50.0f, EventBikeControl::kTypeBailOut, -50.0f},
    };
    for (const Case& c : cases) {
        auto& control = event<EventBikeControl>(librarytypes::kEventBikeControl);
        // The starting type has to be set before the value. The other way round, this call could
        // clamp the value before the change under test.
        control.setControlType(c.from);
        control.setControlValue(c.value);
        control.setControlType(c.to);
        EXPECT_EQ(control.getControlValue(), c.clamped) << c.from << " to " << c.to;
    }
}

TEST_F(PlayerEvents, FireActsOnTheFlaggedPartsAndAlwaysCostsTwo)
{
    struct Case {
        const char* name;
        uint32_t mode;
        bool affectBike;
        bool affectRider;
        float bikeBefore;
        float bikeAfter;
        float riderAfter;
    };
    // On raises a level but never lowers it: a bike at 3 stays at 3, a cold one goes to 0.05. A
    // cold rider lit by toggle gets 25. The amount of 7.5 shows up only in set mode, and a part
    // whose flag is off keeps its level.
    const Case cases[] = {
        {"both flags off", EventFire::kModeOn, false, false, 0.0f, 0.0f, 0.0f},
        {"on keeps a higher level", EventFire::kModeOn, true, false, 3.0f, 3.0f, 0.0f},
        {"on lights a cold bike", EventFire::kModeOn, true, false, 0.0f, 0.05f, 0.0f},
        {"off puts both out", EventFire::kModeOff, true, true, 3.0f, 0.0f, 0.0f},
        {"toggle lights a cold rider", EventFire::kModeToggle, false, true, 0.0f, 0.0f, 25.0f},
        {"set writes the amount", EventFire::kModeSet, true, true, 3.0f, 7.5f, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both levels are written before each case, since the bike still burns at whatever the
        // previous case left.
        bike->setBikeFireLevel(c.bikeBefore);
        bike->setRiderFireLevel(0.0f);
        auto& fire = event<EventFire>(librarytypes::kEventFire);
        fire.fireMode = c.mode;
        fire.fireAmount = 7.5f;
        fire.affectBike = c.affectBike;
        fire.affectRider = c.affectRider;
        LogCapture quiet;
        // The cost is fixed: it does not depend on the mode or on how many parts are flagged, and
        // holds even when neither is.
        EXPECT_EQ(costOf(fire), EventFire::kCost);
        EXPECT_FLOAT_EQ(bike->getBikeFire(), c.bikeAfter);
        EXPECT_FLOAT_EQ(bike->getRiderFire(), c.riderAfter);
    }
    auto& disabled = event<EventFire>(librarytypes::kEventFire);
    disabled.setEnabled(false);
    // A disabled event still costs 1 for being triggered, but not the full fire cost.
    EXPECT_EQ(costOf(disabled), 1u);
}

TEST_F(PlayerEvents, DetachingWaitsForTheFrameAndSparesAnInvulnerableBike)
{
    // A detached part leaves the bodies the bike holds on its driving line.
    const auto held = [this](kz::BaseObject* part) { return BikeTestAccess::lineBodies(*bike).contains(part); };
    // The invulnerable round goes first because it leaves the bike whole. The second round really
    // detaches the body, after which a further round could not start from the same state.
    for (const bool invulnerable : {true, false}) {
        SCOPED_TRACE(invulnerable);
        bike->setBikeInvulnerability(invulnerable);
        kz::BaseObject* body = bike->findPart("BikeBody");
        ASSERT_NE(body, nullptr);
        // Fills the set that held() looks into, so that the part is known to be there before the
        // event fires.
        bike->collectLineBodies(bike->getModel());
        ASSERT_TRUE(held(body));
        auto& detach = event<EventDetachBikePart>(librarytypes::kEventDetachBikePart);
        detach.addTarget(body);
        // One for the event and one for its single target.
        EXPECT_EQ(costOf(detach), 2u);
        // Exactly one also in the second round, so the first frame must have emptied the row. The
        // operation is queued for an invulnerable bike too; the bike is spared only when the
        // operation runs.
        EXPECT_EQ(m_game->queue().getCount(kRowZero), 1u);
        EXPECT_TRUE(held(body));
        frame();
        // The part is still held exactly when the bike was invulnerable.
        EXPECT_EQ(held(body), invulnerable);
    }
}

// ---- Race events ----

TEST_F(PlayerEvents, TwoEndEventsInOneTickFinishTheBikeOnce)
{
    m_track->setState(Track::StateStarted);
    auto& end = event<EventEnd>(librarytypes::kEventEnd);
    EXPECT_EQ(costOf(end), 1u);
    EXPECT_EQ(costOf(end), 1u);
    // Both impulses queue an operation, as nothing is merged at this point. The repeat is sorted
    // out when the row runs.
    EXPECT_EQ(m_game->queue().getCount(kRowZero), 2u);
    const std::string log = frame();
    // The first operation finishes the bike and the second finds it finished, so the message
    // appears once for two operations.
    EXPECT_EQ(zvtest::countInLog(log, " finished again\n"), 1) << log;
    EXPECT_TRUE(bike->hasFlag(Bike::FlagRaceOver));
}

TEST_F(PlayerEvents, TheGameCharacterFollowsTheLastTarget)
{
    kz::BaseObject* rider = bike->findPart("Head");
    kz::BaseObject* bikeBody = bike->findPart("BikeBody");
    kz::BaseObject* crate = nodeObject(0, 0);
    struct Case {
        const char* name;
        uint32_t characterType;
        std::vector<kz::BaseObject*> targets;
        int32_t type;
        kz::BaseObject* object;
    };
    // Type 0 is the rider, 1 the bike and 2 a custom object. Targets are applied in order: the
    // crate sets type 2 and itself as the object, then the rider sets type 0 but leaves the object
    // alone, which gives 0 with the crate still stored.
    const Case cases[] = {
        {"custom without targets changes nothing", EventGame::kCharacterCustomObject, {}, 1, nullptr},
        {"object then rider: rider, the object kept", EventGame::kCharacterCustomObject, {crate, rider}, 0, crate},
        {"a bike part", EventGame::kCharacterCustomObject, {bikeBody}, 1, nullptr},
        {"bike ignores its targets", EventGame::kCharacterBike, {crate}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the bike with no object, so that a case expecting type 1 and null really
        // shows that no object was set.
        m_track->setGameCharacterType(1);
        m_track->setGameCharacterObject(nullptr);
        auto& game = event<EventGame>(librarytypes::kEventGame);
        game.setCharacterType(c.characterType);
        for (kz::BaseObject* target : c.targets)
            game.addTarget(target);
        // One for the event and one per target: 1, 3, 2 and 2 for the four cases. Bike mode
        // ignores its crate but is still charged for it.
        EXPECT_EQ(costOf(game), c.targets.size() + 1);
        EXPECT_EQ(m_track->getGameCharacterType(), c.type);
        EXPECT_EQ(m_track->getGameCharacterObject(), c.object);
    }
}

TEST_F(PlayerEvents, ARestartGivesTheCapturedCharacterBack)
{
    kz::BaseObject* crate = nodeObject(0, 0);
    struct Case {
        bool fromCheckpoint;
        bool resetOnRespawn;
        bool restored;
    };
    // A restart from the beginning restores regardless of the flag. A restart from a checkpoint
    // restores only when reset on respawn is set.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.fromCheckpoint << c.resetOnRespawn);
        m_track->setGameCharacterType(1);
        m_track->setGameCharacterObject(nullptr);
        auto& game = event<EventGame>(librarytypes::kEventGame);
        game.setResetOnRespawn(c.resetOnRespawn);
        // Has to run before the impulse: it stores type 1 with no object, the state a later
        // restart gives back.
        game.captureInitialState();
        game.setCharacterType(EventGame::kCharacterCustomObject);
        game.addTarget(crate);
        game.onImpulse();
        game.restart(c.fromCheckpoint);
        // Type 2 with the crate is what the impulse set, so seeing it here means the restart left
        // the track alone.
        EXPECT_EQ(m_track->getGameCharacterType(), c.restored ? 1 : 2);
        EXPECT_EQ(m_track->getGameCharacterObject(), c.restored ? nullptr : crate);
    }
}

TEST_F(PlayerEvents, ARemovedCharacterObjectIsNotGivenBackOnRestart)
{
    kz::BaseObject* crate = nodeObject(0, 0);
    m_track->setGameCharacterType(2);
    m_track->setGameCharacterObject(crate);
    auto& game = event<EventGame>(librarytypes::kEventGame);
    // The captured state now refers to the crate, which is unlinked before the restart.
    game.captureInitialState();
    EXPECT_TRUE(triggers().unlinkObject(crate));
    game.restart(false);
    // The captured type still comes back, but with a null object in place of the one that was
    // removed.
    EXPECT_EQ(m_track->getGameCharacterType(), 2);
    EXPECT_EQ(m_track->getGameCharacterObject(), nullptr);
}

TEST_F(PlayerEvents, DeveloperAchievementsOnlyOnTheGamesOwnTracksAndAtNoCost)
{
    RecordingAchievements achievements;
    // The system makes a logger when there is none; it goes with the system, so that the tests
    // after this one log as before.
    const bool hadLogger = kz::Logger::getInstance() != nullptr;
    kz::system::System system;
    // Awards go through the system instance, so the recorder has to be in place before the first
    // impulse.
    system.m_achievementManager = &achievements;
    kz::system::System::setInstance(&system);
    struct Case {
        bool userTrack;
        uint32_t id;
        std::vector<uint32_t> awarded;
    };
    // Developer id 1 leads to achievement 2, while id 5 leads to none. On a user track id 1 awards
    // nothing either.
    const Case cases[] = {{false, 1, {2}}, {false, 5, {}}, {true, 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.userTrack << " " << c.id);
        achievements.awarded.clear();
        m_track->setTrackReference(c.userTrack, 7);
        auto& developer = event<EventDeveloper>(librarytypes::kEventDeveloper);
        developer.setDeveloperId(c.id);
        LogCapture log;
        EXPECT_EQ(costOf(developer), 0u);
        EXPECT_EQ(costOf(developer), 0u);
        // The two impulses on a user track log the refusal once between them, so the second one is
        // silent.
        EXPECT_EQ(zvtest::countInLog(log.finish(), "is not handed out on a user track"), c.userTrack ? 1 : 0);
        // Each of the two impulses awards again, so the expected list is the case's list doubled:
        // {2} becomes {2, 2} and an empty list stays empty.
        EXPECT_EQ(achievements.awarded, c.userTrack ? std::vector<uint32_t>{} : [&] {
            std::vector<uint32_t> twice = c.awarded;
            twice.insert(twice.end(), c.awarded.begin(), c.awarded.end());
            return twice;
        }());
        developer.setEnabled(false);
        // Disabled costs nothing here, unlike the fire event, which still costs 1.
        EXPECT_EQ(costOf(developer), 0u);
    }
    // System, recorder and achievement list are local to this test, so the global pointer is
    // cleared before they go out of scope.
    kz::system::System::setInstance(nullptr);
    system.m_achievementManager = nullptr;
    // Only a logger that came into being during this test is removed; one that existed before
    // stays.
    if (!hadLogger)
        kz::Logger::destroyInstance();
}

TEST_F(PlayerEvents, ACameraEventMarksItsTargetsRecord)
{
    kz::BaseObject* camera = nodeObject(0, 0);
    auto& switcher = event<EventCamera>(librarytypes::kEventCamera);
    switcher.addTarget(camera);
    EXPECT_EQ(costOf(switcher), 2u);
    // The impulse only notes the change in the pending modifications. The camera's record carries
    // the activation flag until the queued operation is run.
    const ObjectModification* record = triggers().getPendingModifications().find(camera);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->getFlags() & ObjectModification::ActivateCamera, 0u);
    EXPECT_EQ(m_game->queue().getCount(kRowZero), 1u);
}

// ---- Player events ----

TEST_F(PlayerEvents, SetValueWritesTheOperationIntoVariables)
{
    struct Case {
        const char* name;
        int32_t type;
        float amount;
        float after;
    };
    // All cases start at 12: 12 - 5 = 7, 12 + 5 = 17, 12 * 0.5 = 6, and set overwrites with -3.
    // Dividing by 0 leaves 12 as it was.
    const Case cases[] = {
        {"divide by zero keeps", EventSetValue::kTypeDivide, 0.0f, 12.0f},
        {"subtract", EventSetValue::kTypeSubtract, 5.0f, 7.0f},
        {"add", EventSetValue::kTypeAdd, 5.0f, 17.0f},
        {"multiply", EventSetValue::kTypeMultiply, 0.5f, 6.0f},
        {"set", EventSetValue::kTypeSet, -3.0f, -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSourceVariable& target = variable(12.0f);
        auto& setter = event<EventSetValue>(librarytypes::kEventSetValue);
        setter.setType(c.type);
        setter.setAmount(c.amount);
        setter.addTarget(target.getObject());
        // A target that is no variable: it gets no value, yet it counts towards the cost.
        setter.addTarget(nodeObject(0, 0));
        // One for the event and one for each of the two targets.
        EXPECT_EQ(costOf(setter), 3u);
        EXPECT_EQ(target.evaluateFresh(), c.after);
    }
}

TEST_F(PlayerEvents, SetValueReadsItsBoundAmountAndTypeAtEveryImpulse)
{
    DataSourceVariable& target = variable(0.0f);
    DataSourceVariable& amount = variable(2.0f);
    // A bound type arrives as a float and has to become a whole operation number. 1.9 comes out as
    // add.
    DataSourceVariable& type = variable(1.9f);
    auto& setter = event<EventSetValue>(librarytypes::kEventSetValue);
    setter.addTarget(target.getObject());
    // Bindings are keyed by the setter's object and a property id, so amount and type can each
    // follow a variable of their own.
    triggers().setBinding(&amount, setter.getObject(), OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE);
    triggers().setBinding(&type, setter.getObject(), OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE);
    setter.onImpulse();
    EXPECT_EQ(setter.getType(), EventSetValue::kTypeAdd);
    // 0 + 2 = 2. The result stays in the target, so the next impulses build on it.
    EXPECT_EQ(target.evaluateFresh(), 2.0f);
    amount.setValue(5.0f);
    setter.onImpulse();
    // 2 + 5 = 7: the new amount is read at the impulse and needs no new binding.
    EXPECT_EQ(target.evaluateFresh(), 7.0f);
    type.setValue(1e30f);
    setter.onImpulse();
    // A type far above the range ends at divide instead of being ignored.
    EXPECT_EQ(setter.getType(), EventSetValue::kTypeDivide);
    // 7 / 5 = 1.4, with the amount still at 5.
    EXPECT_EQ(target.evaluateFresh(), 1.4f);
}

TEST_F(PlayerEvents, APermanentVariableEventRecordsASecretOnlyWhereItMay)
{
    PlayerProfileData profile;
    // Creates the sections, among them the permanent variables that the lines below use.
    profile.createSections();
    m_game->game->m_pProfile = &profile;
    struct Case {
        const char* name;
        int32_t size;
        int32_t index;
        int32_t bit;
        bool userTrack;
        const char* logged;
        uint64_t variable;
    };
    // Each of the first four cases breaks one condition and must log its own reason while variable
    // 1 stays 0. The last case meets them all and sets bit 3, which is 1 << 3 = 0x8.
    const Case cases[] = {
        {"a size other than 1", 2, 1, 3, false, "Unhandled settings size", 0},
        {"a bit past the variable", 1, 1, 70, false, "is outside the variable", 0},
        {"a variable past the table", 1, 9, 3, false, "is not in the profile", 0},
        {"a user track", 1, 1, 3, true, "is not handed out on a user track", 0},
        {"a new secret", 1, 1, 3, false, "bitcount 64b 1 32b 1", 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile is shared by all cases, so a bit set in one would otherwise show up in the
        // next.
        profile.m_permanentVariables->clear();
        m_track->setTrackReference(c.userTrack, 7);
        auto& secret = event<EventSetPermanentVariable>(librarytypes::kEventSetPermanentVariable);
        secret.subVariableSize = c.size;
        secret.variableIndex = c.index;
        secret.subVariableIndex = c.bit;
        LogCapture log;
        // Free of cost whether the secret is recorded or refused.
        EXPECT_EQ(costOf(secret), 0u);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, c.logged), 1) << text;
        // Variable 1 is read even in the case that names variable 9, to show that a bad index does
        // not spill into another entry.
        EXPECT_EQ(profile.m_permanentVariables->get(1), c.variable);
    }
    // While a recording plays back nothing changes.
    profile.m_permanentVariables->clear();
    m_track->setTrackReference(false, 7);
    UserInputRecorder recorder(0);
    m_game->game->m_pUserInputRecorder = &recorder;
    {
        // Takes up what starting the playback logs, so that the capture further down sees only the
        // impulse.
        LogCapture quiet;
        recorder.startPlayback();
    }
    auto& secret = event<EventSetPermanentVariable>(librarytypes::kEventSetPermanentVariable);
    secret.subVariableSize = 1;
    secret.variableIndex = 1;
    LogCapture log;
    secret.onImpulse();
    // During playback the event stays silent as well: an empty log means it stopped without giving
    // a reason.
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(profile.m_permanentVariables->get(1), 0u);
    // Recorder and profile are locals of this test, so the game lets go of both before they are
    // destroyed and before TearDown runs.
    m_game->game->m_pUserInputRecorder = nullptr;
    m_game->game->m_pProfile = nullptr;
}

// A reset queued by the bike: the checkpoint it resets to.
const DOTrackReset* queuedReset(DelayedOperationQueue& queue)
{
    // The row can hold operations of other classes, such as the bike placement, so the cast picks
    // out the resets. The first one found is returned, or null when there is none.
    for (uint32_t i = 0; i < queue.getCount(kResetRow); ++i)
        if (auto* reset = dynamic_cast<const DOTrackReset*>(queue.getOperation(kResetRow, i)))
            return reset;
    return nullptr;
}

TEST_F(PlayerEvents, APlayerStateResetToACheckpointClampsTheNumber)
{
    // Four checkpoints, so the highest valid number is 3.
    for (int i = 0; i < 4; ++i)
        addCheckpoint(10.0f * static_cast<float>(i), 50.0f * static_cast<float>(i));
    auto& state = event<EventPlayerState>(librarytypes::kEventPlayerState);
    state.setType(EventPlayerState::kTypeResetToCheckpoint);
    const Bytes record = triggertest::written([](kz::ByteWriter& out) {
        // The record carries checkpoint number 99, far past the last one, and the load has to
        // accept it.
        out.u8(1).u16(0).u8(EventPlayerState::kTypeResetToCheckpoint).i32(99).boolean(true);
    });
    reread(state, record, 42);
    EXPECT_EQ(costOf(state), 1u);
    // No frame has run since the impulse, so the reset is still in the queue.
    const DOTrackReset* reset = queuedReset(queue());
    ASSERT_NE(reset, nullptr);
    // 99 is clamped to 3, the last checkpoint, instead of being refused.
    EXPECT_EQ(reset->m_pCheckpoint, node(3));
    // All bits of the mask must be set; further flags on the reset are allowed.
    EXPECT_EQ(reset->m_resetFlags & EventPlayerState::kCheckpointResetFlags, EventPlayerState::kCheckpointResetFlags);
}

TEST_F(PlayerEvents, APlayerStateResetToTheDrivingLineQueuesThePlacement)
{
    addCheckpoint(0.0f, 40.0f);
    addCheckpoint(40.0f, 140.0f);
    addCheckpoint(80.0f, 240.0f);
    auto& state = event<EventPlayerState>(librarytypes::kEventPlayerState);
    state.setType(EventPlayerState::kTypeResetToDrivingLine);
    state.setValue(0.0f);
    state.setReset(true);
    state.onImpulse();
    const DOTrackReset* reset = queuedReset(queue());
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->m_pCheckpoint, node(0));
    const DOBikeModify* placement = nullptr;
    // Keeps the last placement in the row, while queuedReset returns the first reset.
    for (uint32_t i = 0; i < queue().getCount(kResetRow); ++i)
        if (auto* found = dynamic_cast<const DOBikeModify*>(queue().getOperation(kResetRow, i)))
            placement = found;
    ASSERT_NE(placement, nullptr);
    EXPECT_EQ(placement->m_kind, DOBikeModify::KindMoveToCheckpoint);
    // With only three checkpoints, 40 cannot be an index, so for this kind of operation the field
    // does not carry a checkpoint's place in the list.
    EXPECT_EQ(placement->m_checkpointNumber, 40);
    // The placement is held back for a set number of frames, whereas the reset sits in the same
    // row.
    EXPECT_EQ(placement->m_framesToWait, EventPlayerState::kPlacementFrames);
}

TEST_F(PlayerEvents, PlayerStateResetsWithoutCheckpointsDoNothing)
{
    for (const int32_t type : {EventPlayerState::kTypeResetToCheckpoint, EventPlayerState::kTypeResetToDrivingLine}) {
        auto& state = event<EventPlayerState>(librarytypes::kEventPlayerState);
        state.setType(type);
        // With no checkpoint to go to, the impulse is still charged, but nothing is queued and the
        // bike is not marked as waiting for a reset.
        EXPECT_EQ(costOf(state), 1u);
        EXPECT_EQ(queue().getCount(kResetRow), 0u) << type;
        EXPECT_FALSE(bike->hasFlag(Bike::FlagResetPending)) << type;
    }
}

// ---- Records ----

// Each record of the format's tables read at its version and written at the newest.
TEST_F(PlayerEvents, RecordsOfEveryVersionBandReadAndWriteBack)
{
    struct Case {
        const char* fixture;
        int32_t version;
        uint32_t id;
        const char* newest;
    };
    // Records already at version 42 must come back byte for byte. Older ones may merge: fire_v12
    // and fire_v24_on both end as the default record, and the short and long forms of set_value at
    // version 9 both end as zero.
    const Case cases[] = {
        {"afterburner_v42", 42, librarytypes::kEventAfterburner, "afterburner_v42"},
        {"bike_control_v39_brake", 39, librarytypes::kEventBikeControl, "bike_control_v42_brake"},
        {"bike_control_v39_gas", 39, librarytypes::kEventBikeControl, "bike_control_v42_gas"},
        {"bike_control_v42_gas", 42, librarytypes::kEventBikeControl, "bike_control_v42_gas"},
        {"fire_v12", 12, librarytypes::kEventFire, "fire_v42_defaults"},
        {"fire_v13", 13, librarytypes::kEventFire, "fire_v42_toggle"},
        {"fire_v20", 20, librarytypes::kEventFire, "fire_v42_toggle"},
        {"fire_v24_set", 24, librarytypes::kEventFire, "fire_v42_set"},
        {"fire_v24_on", 24, librarytypes::kEventFire, "fire_v42_defaults"},
        {"fire_v29_set", 29, librarytypes::kEventFire, "fire_v42_set_bike_only"},
        {"fire_v29_off", 29, librarytypes::kEventFire, "fire_v42_off_rider_only"},
        {"fire_v42_set_bike_only", 42, librarytypes::kEventFire, "fire_v42_set_bike_only"},
        {"detach_v42", 42, librarytypes::kEventDetachBikePart, "detach_v42"},
        {"camera_v42", 42, librarytypes::kEventCamera, "camera_v42"},
        {"end_v42", 42, librarytypes::kEventEnd, "end_v42"},
        {"game_v42", 42, librarytypes::kEventGame, "game_v42"},
        {"developer_v42", 42, librarytypes::kEventDeveloper, "developer_v42"},
        {"set_value_v9_short", 9, librarytypes::kEventSetValue, "set_value_v42_zero"},
        {"set_value_v9_long", 9, librarytypes::kEventSetValue, "set_value_v42_zero"},
        {"set_value_v11", 11, librarytypes::kEventSetValue, "set_value_v42_minus7"},
        {"set_value_v42", 42, librarytypes::kEventSetValue, "set_value_v42"},
        {"permanent_v42", 42, librarytypes::kEventSetPermanentVariable, "permanent_v42"},
        {"player_state_v25_type1", 25, librarytypes::kEventPlayerState, "player_state_v42_unconscious"},
        {"player_state_v25_type2", 25, librarytypes::kEventPlayerState, "player_state_v42_detach"},
        {"player_state_v25_type9", 25, librarytypes::kEventPlayerState, "player_state_v42_detach"},
        {"player_state_v26", 26, librarytypes::kEventPlayerState, "player_state_v42_type3"},
        {"player_state_v42", 42, librarytypes::kEventPlayerState, "player_state_v42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The class depends on the id at run time, so the event is used through its base instead
        // of event().
        Event* made = triggers().findEvent(nodeObject(kEventFlags, c.id));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(reread(*made, eventFixture(c.fixture), c.version), eventFixture(c.newest));
    }
}

TEST_F(PlayerEvents, OldRecordsLoadTheirValuesByTheFormatsRules)
{
    auto& brake = event<EventBikeControl>(librarytypes::kEventBikeControl);
    reread(brake, eventFixture("bike_control_v39_brake"), 39);
    // -128 lies below the 0 that a type change would enforce for a brake, so loading an old record
    // does not clamp the value.
    EXPECT_EQ(brake.getControlValue(), -128.0f);
    auto& gas = event<EventBikeControl>(librarytypes::kEventBikeControl);
    reread(gas, eventFixture("bike_control_v39_gas"), 39);
    EXPECT_EQ(gas.getControlValue(), 224.0f);
    for (const auto& [fixture, type] : {std::pair{"player_state_v25_type1", EventPlayerState::kTypeUnconscious},
                                        std::pair{"player_state_v25_type2", EventPlayerState::kTypeDetach},
                                        std::pair{"player_state_v25_type9", EventPlayerState::kTypeDetach}}) {
        auto& state = event<EventPlayerState>(librarytypes::kEventPlayerState);
        reread(state, eventFixture(fixture), 25);
        EXPECT_EQ(state.getType(), type) << fixture;
    }
}

TEST_F(PlayerEvents, ACutRecordIsAFormatError)
{
    for (const uint32_t id : {librarytypes::kEventAfterburner, librarytypes::kEventBikeControl,
                              librarytypes::kEventFire, librarytypes::kEventGame, librarytypes::kEventDeveloper,
                              librarytypes::kEventSetValue, librarytypes::kEventSetPermanentVariable,
                              librarytypes::kEventPlayerState, librarytypes::kEventDetachBikePart}) {
        Event* made = triggers().findEvent(nodeObject(kEventFlags, id));
        TableReferences references;
        references.table = {made->getObject()};
        // Written by a fresh event with its default settings, so no fixture is needed and the
        // record is known to be complete.
        const Bytes full = triggertest::written([&](kz::ByteWriter& out) { made->save(out, references); });
        // Dropping just the last byte leaves every earlier field readable, so the error has to
        // come from the check on the final field.
        const Bytes cut(full.begin(), full.end() - 1);
        kz::ByteReader in(cut.data(), static_cast<int>(cut.size()), kz::ByteOrder::Little);
        // Version 42 matches what save writes. The id is printed in hex to tell which event
        // failed.
        EXPECT_EQ(made->load(in, references, 42), ChunkReferences::kFormatError) << std::hex << id;
    }
}

} // namespace trigger_player_events_test
