/*
 * Checks what Track::reset() and restoreObjects() put back, what they leave alone and when a reset
 * is refused. Tests bring a track into a race with inRace(), disturb its objects, checkpoints or
 * counters, reset it with a set of flag bits and compare the result with the log and the track's
 * tables. The flags decide between a restart at the start, a restart at a checkpoint that keeps
 * the race time, and a mere pause. Objects are shared: the test's reference keeps them readable
 * after the track has dropped its own.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_reset_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;

constexpr uint32_t kHidden = kz::OCTREE_ITEM_FLAG_HIDDEN;
// The text ends with the line break, so a match covers the end of the logged line.
constexpr const char* kRefused = "Not accepting fast/checkpoint reset when track already finished\n";

// A track in a race with objects that carry game data (hit points 10), some with a body. The test
// keeps the creator's reference of every object and hands the track one of its own.
class TrackReset : public testing::Test {
protected:
    TrackReset() { TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f); }
    // The track goes first and drops its references while the objects still exist. Game data is
    // freed before the release, because that release may destroy the object that leads to it.
    ~TrackReset() override
    {
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // The flags are given as the stored flags of the game data. The object is not in the track
    // yet; the returned pointer stays valid until the fixture ends, as m_kept holds its reference.
    BaseObject* object(uint16_t flags = 0)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->flags = flags;
        data->defaultHitpoints = 10.0f;
        data->hitpoints = 10.0f;
        made->setGameData(data);
        m_kept.push_back(made);
        return made;
    }
    // An object with a dynamic box body at (0, 1, 0), added to the track and registered.
    BaseObject* crate(uint16_t flags = 0)
    {
        BaseObject* made = object(static_cast<uint16_t>(flags | TrackObjectData::FlagDynamic));
        BulletObject* box = physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true);
        made->addChild(box);
        // The crate holds the box after addChild(), so the creator's reference is dropped and the
        // box lives as long as the crate.
        box->release();
        EXPECT_TRUE(box->createBody());
        // give() adds the reference that the track takes over. Passing the bare pointer would hand
        // it the one that the destructor releases later.
        EXPECT_TRUE(m_track->addAndActivateObject(give(made), nullptr, nullptr, true, false));
        // Filed in the kind tables, as a loaded track's objects are.
        m_track->registerObject(made, false, true);
        EXPECT_TRUE(m_track->getPhysicsObjects().contains(box));
        return made;
    }
    // The crate breaks: its hit points are used up and its group is hidden.
    void breakCrate(BaseObject* made)
    {
        TrackObjectData::of(made)->hitpoints = 0.0f;
        m_track->hideGroupOfObject(made);
        // ASSERT_TRUE leaves just this helper, not the calling test, and requires a function that
        // returns void.
        ASSERT_TRUE(m_track->getHiddenGroups().contains(groupOf(made)));
    }
    bool isShown(BaseObject* made) const
    {
        // Being shown takes three things at once: the group is not in the hidden list, its hidden
        // flag is clear, and the body, the crate's first child, is among the physics objects.
        return !m_track->getHiddenGroups().contains(groupOf(made)) && (groupOf(made)->getFlags() & kHidden) == 0 &&
               m_track->getPhysicsObjects().contains(made->getChild(0));
    }
    static BaseObject* give(BaseObject* object)
    {
        // The count goes up before the pointer is passed on, so the test and the track each have a
        // reference to give back.
        object->addRef();
        return object;
    }
    static OctreeItem* groupOf(const BaseObject* object) { return TrackObjectData::of(object)->sceneGroup; }
    void inRace(uint32_t ticks)
    {
        m_track->setState(Track::StateStarted);
        TrackTestAccess::setRaceTicks(*m_track, ticks);
        // 1234 is a marker value: a full reset must replace it, which shows that the field was
        // written.
        TrackTestAccess::setAllFinishedTick(*m_track, 1234);
    }
    std::string resetLogged(uint32_t flags)
    {
        zvtest::LogCapture capture;
        m_track->reset(flags, nullptr);
        return capture.finish();
    }
    static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<BaseObject*> m_kept;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

TEST_F(TrackReset, FastAndCheckpointResetsOfAFinishedTrackAreRefusedUnlessAskedFor)
{
    // Each of the bits 0x1, 0x8, 0x10 and 0x1000 is refused when sent alone. Adding 0x2000 to 0x1
    // or 0x8 lets the reset through, and flags of 0, a full reset, are accepted without it.
    struct Case {
        uint32_t flags;
        bool accepted;
    };
    for (const Case& c : {Case{0x1, false}, Case{0x8, false}, Case{0x10, false}, Case{0x1000, false},
                          Case{0x2001, true}, Case{0x2008, true}, Case{0x0, true}}) {
        SCOPED_TRACE(c.flags);
        // State and tick count are set again for each row, since an accepted reset changes both.
        m_track->setState(Track::StateLocallyFinished);
        TrackTestAccess::setRaceTicks(*m_track, 700);
        const std::string text = resetLogged(c.flags);
        // An accepted reset logs its flags and a refused one logs the refusal, so exactly one of
        // the two lines must appear.
        EXPECT_EQ(has(text, kRefused), !c.accepted);
        EXPECT_EQ(has(text, "Resetting track with flags"), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(m_track->getState(), Track::StateLocallyFinished) << "the track is unchanged";
            EXPECT_EQ(m_track->getRaceTicks(), 700u);
        }
    }
    m_track->setState(Track::StateStarted);
    EXPECT_FALSE(has(resetLogged(0x1), kRefused)) << "a race still running takes a fast reset";
}

TEST_F(TrackReset, AFullResetRestartsTheRaceOrRemembersTheStartWhileLoading)
{
    // The counters start away from their reset values: 900 race ticks must become 0, and the
    // all-finished tick 1234 must become the largest 32-bit integer.
    inRace(900);
    const std::string text = resetLogged(0);
    EXPECT_TRUE(has(text, "Resetting track with flags: 0x0\n"));
    EXPECT_TRUE(has(text, "Setting state StateStarted --> StateStarting\n"));
    EXPECT_EQ(m_track->getState(), Track::StateStarting);
    EXPECT_EQ(m_track->getRaceTicks(), 0u);
    EXPECT_EQ(m_track->getAllFinishedTick(), 2147483647);
    EXPECT_EQ(m_track->getResetTick(), 0);
    EXPECT_FALSE(m_track->isStartRequested());
    EXPECT_FALSE(m_track->isPaused());
    EXPECT_FALSE(m_track->isResetting());
    EXPECT_FALSE(m_track->isRestoring());
    EXPECT_EQ(m_track->getResetFlags(), 0u);
    // INT64_MIN is the lowest value a score can have, so a later score compares as at least equal
    // to it.
    EXPECT_EQ(m_track->getBestScore(), INT64_MIN);

    // During a load the reset clears the race ticks right away, from 40 to 0, but keeps the state
    // and leaves a start request for the first loaded tick.
    m_track->setState(Track::StateLoading);
    TrackTestAccess::setRaceTicks(*m_track, 40);
    m_track->reset(0, nullptr);
    EXPECT_EQ(m_track->getState(), Track::StateLoading) << "the load completes first";
    EXPECT_TRUE(m_track->isStartRequested());
    EXPECT_EQ(m_track->getRaceTicks(), 0u);
}

TEST_F(TrackReset, APauseRequestOnlyPausesAndANetworkRaceRunsOn)
{
    inRace(300);
    // Flag 0x80 is handled before any resetting: the reset line is not logged, and state and ticks
    // stay as they were.
    const std::string text = resetLogged(0x80);
    EXPECT_TRUE(has(text, "Pause mode set 1\n"));
    EXPECT_FALSE(has(text, "Resetting track")) << "nothing is reset";
    EXPECT_TRUE(m_track->isPaused());
    EXPECT_EQ(m_track->getState(), Track::StateStarted);
    EXPECT_EQ(m_track->getRaceTicks(), 300u);

    // In a network game the same flag sets the request but not the pause, so the race stays in
    // StateStarted with its 300 ticks.
    Track network;
    TrackTestAccess::setGameType(network, Track::GameTypeGlobalMultiplayer);
    network.setState(Track::StateStarted);
    TrackTestAccess::setRaceTicks(network, 300);
    network.reset(0x80, nullptr);
    EXPECT_TRUE(network.isPauseRequested());
    EXPECT_FALSE(network.isPaused());
    EXPECT_EQ(network.getState(), Track::StateStarted);
    EXPECT_EQ(network.getRaceTicks(), 300u);
}

TEST_F(TrackReset, CountdownSkipsAndCheckpointRestartsStartTheRaceAtOnce)
{
    // All four rows skip StateStarting and land in StateStarted. They differ in the rest: 0x20
    // also pauses, 0x1 keeps the 500 ticks, and both 0x1 and 0x8 set the short countdown.
    struct Case {
        uint32_t flags;
        bool paused;
        uint32_t raceTicks; // 0: restarted at the start
        bool shortCountdown;
    };
    // Without local bikes no bike stands at the first checkpoint: a fast reset restarts at a
    // checkpoint and keeps the race time.
    for (const Case& c : {Case{0x20, true, 0, false}, Case{0x40, false, 0, false}, Case{0x1, false, 500, true},
                          Case{0x8, false, 0, true}}) {
        SCOPED_TRACE(c.flags);
        inRace(500);
        m_track->reset(c.flags, nullptr);
        EXPECT_EQ(m_track->getState(), Track::StateStarted);
        EXPECT_EQ(m_track->isPaused(), c.paused);
        EXPECT_EQ(m_track->getRaceTicks(), c.raceTicks);
        EXPECT_EQ(m_track->isShortCountdown(), c.shortCountdown);
        EXPECT_EQ(m_track->isCountdownShownAtOnce(), (c.flags & 0x1) != 0);
        // The reset tick is the race time after the reset, not before it: 500 when the time is
        // kept and 0 when the race begins again.
        EXPECT_EQ(m_track->getResetTick(), static_cast<int32_t>(c.raceTicks));
    }
}

TEST_F(TrackReset, CheckpointObjectsStartAgainOrStayPassed)
{
    BaseObject* first = object();
    BaseObject* second = object();
    m_track->addCheckpoint(first, true);
    m_track->addCheckpoint(second, true);
    // The flags start out as the reverse of the result: the first checkpoint is not passed and the
    // second is. A full reset has to change both, and FlagNoActivation shows that it touches the
    // passed bit alone.
    TrackObjectData::of(first)->flags = TrackObjectData::FlagNoActivation;
    TrackObjectData::of(second)->flags = Track::kCheckpointPassed | TrackObjectData::FlagNoActivation;
    TrackObjectData::of(second)->runtimeValue = 4.0f;
    // The tail is the second checkpoint, as it was added last. Its split time must go back to 0
    // with the passed flag.
    m_track->getCheckpoints().getTail()->m_value->m_splitTime[2] = 3000;

    inRace(100);
    m_track->reset(0, nullptr);
    EXPECT_EQ(TrackObjectData::of(first)->flags, Track::kCheckpointPassed | TrackObjectData::FlagNoActivation)
        << "the start counts as passed; other flags stay";
    EXPECT_EQ(TrackObjectData::of(second)->flags, TrackObjectData::FlagNoActivation);
    EXPECT_EQ(TrackObjectData::of(second)->runtimeValue, 0.0f);
    EXPECT_EQ(m_track->getCheckpoints().getTail()->m_value->m_splitTime[2], 0u);

    inRace(100);
    // Together these bits restart at the start and give the first checkpoint its timer value. The
    // next restart, with 0x1, sets that timer back to 0.
    m_track->reset(0x8 | 0x40, nullptr);
    EXPECT_EQ(TrackObjectData::of(first)->runtimeValue, Track::kFirstCheckpointTimer);

    // A restart at a checkpoint: no bike reached any, so none counts as passed.
    inRace(100);
    TrackObjectData::of(second)->flags = Track::kCheckpointPassed;
    m_track->reset(0x1, nullptr);
    EXPECT_EQ(TrackObjectData::of(second)->flags, 0);
    EXPECT_EQ(TrackObjectData::of(first)->runtimeValue, 0.0f);
}

TEST_F(TrackReset, BrokenObjectsComeBackWholeUnlessTheyKeepTheirStateThroughACheckpointRestart)
{
    BaseObject* plain = crate();
    // FlagKeepVelocities marks the object that keeps its state through a checkpoint restart; the
    // name tells of velocities, but hit points and hiding follow it too.
    BaseObject* keeper = crate(TrackObjectData::FlagKeepVelocities);
    m_track->addCheckpoint(object(), true);
    breakCrate(plain);
    breakCrate(keeper);

    inRace(200);
    m_track->reset(0x1, nullptr);
    EXPECT_TRUE(isShown(plain));
    EXPECT_EQ(TrackObjectData::of(plain)->hitpoints, 10.0f);
    EXPECT_FALSE(isShown(keeper)) << "a restart at a later checkpoint keeps it broken";
    EXPECT_EQ(TrackObjectData::of(keeper)->hitpoints, 0.0f);

    inRace(200);
    // The keeper is still broken from the step before, so this reset has real work to do. Flag
    // 0x40 restarts at the start, where the keep flag no longer counts.
    m_track->reset(0x40, nullptr);
    EXPECT_TRUE(isShown(keeper)) << "a restart at the start restores everything";
    EXPECT_EQ(TrackObjectData::of(keeper)->hitpoints, 10.0f);
    EXPECT_TRUE(m_track->getHiddenGroups().isEmpty());
}

TEST_F(TrackReset, MovedBodiesStopAndGoBackUnlessTheyKeepTheirState)
{
    BaseObject* plain = crate();
    BaseObject* keeper = crate(TrackObjectData::FlagKeepVelocities);
    for (BaseObject* made : {plain, keeper}) {
        auto* body = static_cast<BulletObject*>(made->getChild(0));
        // The start transform is what a restore goes back to: position (0, 1, 0), scale 1 and no
        // rotation. The body is then moved to (4, 4, 4) and given a speed, so both have something
        // to undo.
        body->setStartTransform(kz::Vector3<float>(0, 1, 0), kz::Vector3<float>(1, 1, 1),
                                kz::Quaternion<float>(0, 0, 0, 1));
        // The qualified call runs BaseObject's own setPosition(), whatever BulletObject may define
        // under that name. The position is read back the same way below.
        body->BaseObject::setPosition(kz::Vector3<float>(4, 4, 4));
        body->setLinearVelocity(kz::Vector3<float>(0, 3, 0));
    }
    // With false as the second argument, objects that keep their state are passed over. The call
    // further down passes true and brings back the keeper as well.
    m_track->restoreObjects(true, false, -1);
    auto* plainBody = static_cast<BulletObject*>(plain->getChild(0));
    auto* keptBody = static_cast<BulletObject*>(keeper->getChild(0));
    EXPECT_EQ(plainBody->BaseObject::getPosition(), kz::Vector3<float>(0, 1, 0));
    EXPECT_EQ(plainBody->getLinearVelocity(), kz::Vector3<float>());
    EXPECT_EQ(keptBody->BaseObject::getPosition(), kz::Vector3<float>(4, 4, 4));
    EXPECT_EQ(keptBody->getLinearVelocity(), kz::Vector3<float>(0, 3, 0));

    m_track->restoreObjects(true, true, -1);
    EXPECT_EQ(keptBody->BaseObject::getPosition(), kz::Vector3<float>(0, 1, 0));
    EXPECT_EQ(keptBody->getLinearVelocity(), kz::Vector3<float>());
}

TEST_F(TrackReset, TimerValuesAreZeroOrTheRunningValueForActiveLoopingObjects)
{
    constexpr uint16_t kRunning = TrackObjectData::FlagActive | TrackObjectData::FlagLooping;
    // The running flags appear at index 0 and index 3, with active alone, none and looping alone
    // in the other places, to show that both bits are needed.
    const uint16_t flags[] = {kRunning, TrackObjectData::FlagActive, 0, kRunning, TrackObjectData::FlagLooping};
    std::vector<BaseObject*> made;
    for (uint16_t each : flags) {
        made.push_back(object(each));
        ASSERT_TRUE(m_track->addAndActivateObject(give(made.back()), nullptr, nullptr, true, false));
        // 7 matches none of the expected results, so a value that the restore left untouched would
        // show.
        TrackObjectData::of(made.back())->runtimeValue = 7.0f;
        TrackObjectData::of(made.back())->animationFlags = 0;
    }
    m_track->restoreObjects(true, true, -1);
    // The running value is the object's index times the step, counted over all the objects: index
    // 0 gives 0 and index 3 gives three steps, although it is only the second running one.
    const float expected[] = {0.0f, 0.0f, 0.0f, 3 * Track::kTimerValueStep, 0.0f};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(TrackObjectData::of(made[i])->runtimeValue, expected[i]);
        EXPECT_EQ(TrackObjectData::of(made[i])->animationFlags, flags[i]) << "the stored flags follow";
    }
}

// An object's damage value (its user value) starts again at 0 with a physics restore; a restore
// without the physics part leaves it.
TEST_F(TrackReset, TheObjectsDamageValueStartsAgainWithAPhysicsRestore)
{
    BaseObject* made = object(0);
    ASSERT_TRUE(m_track->addAndActivateObject(give(made), nullptr, nullptr, true, false));
    made->setUserValue(12.5f);
    // The first argument selects the physics part. With false the value stays at 12.5 even though
    // the second argument asks for a full restore.
    m_track->restoreObjects(false, true, -1);
    EXPECT_FLOAT_EQ(made->getUserValue(), 12.5f);
    m_track->restoreObjects(true, true, -1);
    EXPECT_FLOAT_EQ(made->getUserValue(), 0.0f);
}

TEST_F(TrackReset, DebrisAndBrokenPiecesGoAndTheWorldKeepsItsSuspendedBit)
{
    BaseObject* debris = object();
    m_track->activateObject(give(debris), Track::KindDebris, false, true);
    BaseObject* piece = object();
    TrackTestAccess::markBrokenPiece(*m_track, piece);
    ASSERT_FALSE(m_track->getGroups(Track::KindDebris)->isEmpty());

    kz::BulletWorld* world = m_physics.world();
    // The reset must leave the bit as it found it, so both settings are tried and the whole flag
    // word is compared. The debris goes in the first pass; the second runs without any.
    for (const bool suspended : {true, false}) {
        SCOPED_TRACE(suspended);
        if (suspended)
            world->addFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
        else
            world->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
        const uint32_t before = world->getFlags();
        inRace(10);
        m_track->reset(0, nullptr);
        EXPECT_EQ(world->getFlags(), before);
    }
    EXPECT_TRUE(m_track->getGroups(Track::KindDebris)->isEmpty());
    // The one reference left is the test's own. The game data is freed along with the group, so
    // the fixture later meets this object with a null game data pointer.
    EXPECT_EQ(debris->getReferenceCount(), 1) << "debris groups go with their objects";
    EXPECT_EQ(debris->getGameData(), nullptr);
    EXPECT_TRUE(TrackTestAccess::brokenPieces(*m_track).isEmpty());
}

TEST_F(TrackReset, DebrisQueuedForRemovalBeforeAResetIsNotRemovedAfterIt)
{
    // The clock is declared before the game, so the game is destroyed first and has its clock
    // until the end. Both are gone before the fixture takes the track down.
    zvtest::FakeClock clock;
    zvtest::StartedGame game(*m_track);
    BaseObject* debris = object();
    m_track->activateObject(give(debris), Track::KindDebris, false, true);
    // The debris is now known in two places, the track's debris group and the removal queue. The
    // reset has to empty both.
    game.debris().add(debris);
    inRace(10);
    m_track->reset(0, nullptr);
    EXPECT_EQ(game.debris().getCount(), 0);
    EXPECT_EQ(debris->getReferenceCount(), 1) << "the restore took the debris away";
    clock.advance(1000);
    game.debris().update(m_track.get());
    // The test holds the last reference, so one more release would destroy the object. The count
    // of 1 after the update shows that no queued removal was left to run.
    EXPECT_EQ(debris->getReferenceCount(), 1);
}

TEST_F(TrackReset, TheRestoreFilesTheGroupsAgainAndCountsItself)
{
    BaseObject* made = crate();
    OctreeItem* group = groupOf(made);
    kz::Octree<OctreeItem>* table = m_track->getSceneObjectTable();
    ASSERT_TRUE(table->hasObject(group));
    // The group gets an extra flag and a place among the active roots, two traces of a running
    // race. After the restore both are gone while the group is still found in the scene table.
    group->addFlag(0x40);
    TrackTestAccess::markActiveRoot(*m_track, group);
    const uint32_t before = m_track->getRestoreCount();
    m_track->restoreObjects(true, true, -1);
    EXPECT_TRUE(table->hasObject(group));
    EXPECT_EQ(group->getFlags() & 0x40u, 0u);
    EXPECT_TRUE(m_track->getActiveRoots().isEmpty());
    // The counter goes up by one with a restore, so a holder of an older count can tell that one
    // has happened since.
    EXPECT_EQ(m_track->getRestoreCount(), before + 1);
}

} // namespace track_reset_test
