// The editor's test drive over the headless editor game state on a track of five checkpoints: the
// checkpoint a ride starts from, the debug keys (checkpoint jumps, the driving-line cycle, the
// supercross camera), the supercross full run's lane, the low-performance warning, and the way
// back to editing.

#include "tests/Source/gameplay/Editor/TestDriveWorld.h"

#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/tProgram.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzTime.h"
#include "kz/physics/kzBulletWorld.h"
#include "tools/racefixture/AutoPilot.h"

#include <algorithm>
#include <cstdio>

namespace editor_test_drive_test {

using zvtest::countInLog;
using zvtest::LogCapture;
using zvtest::TestDriveWorld;

const char* const kWarning = "MenuManager.execute.editorWarningMessage";

class TestDriveStart : public TestDriveWorld {
protected:
    void SetUp() override
    {
        TestDriveWorld::SetUp();
        if (!HasFatalFailure())
            loadFixtureTrack(3);
    }
};

// The stored checkpoint is clamped to the last but one (the finish is never a start); a ride from
// the first checkpoint resets once, a ride from a later one resets there too; a full run always
// starts at the first.
TEST_F(TestDriveStart, TheRideStartsAtTheStoredCheckpointClampedOrAtTheFirstInAFullRun)
{
    struct Case {
        int32_t stored;
        bool fullRun;
        int32_t start;
        int checkpointResets;
    } cases[] = {
        {7, false, 3, 1},
        {0, false, 0, 0},
        {2, false, 2, 1},
        {3, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << (c.fullRun ? ", full run" : ""));
        editor().setState(editorStates[EditorState::TypeMenu]);
        editor().setTestDriveCheckpoint(c.stored);
        testDrive().setFullRun(c.fullRun);
        bike()->setDrivingLine(1);
        LogCapture log;
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        const std::string text = log.finish();
        EXPECT_EQ(editor().getStateType(), EditorState::TypeTestDrive);
        EXPECT_EQ(bikeCheckpoint(), c.start);
        // A full run leaves the stored checkpoint (clamped) for the next ride that is not one.
        EXPECT_EQ(editor().getTestDriveCheckpoint(), c.fullRun ? 3 : c.start);
        EXPECT_EQ(countInLog(text, "Resetting track from editor EditorStateTestDrive::onEnter"),
                  1 + c.checkpointResets);
        EXPECT_EQ(countInLog(text, "Resetting track with flags: 0x0\n"), 1);
        EXPECT_EQ(countInLog(text, "Resetting track with flags: 0x409\n"), c.checkpointResets);
        // Not supercross: the bike keeps its lane and default camera 0 is the one used.
        EXPECT_EQ(bike()->getDrivingLine(), 1);
        EXPECT_EQ(testDrive().getCameraIndex(), 0);
        EXPECT_FALSE(track().isPaused());
        // From the start the countdown runs; a checkpoint's restart goes on at once.
        EXPECT_EQ(track().getState(), c.checkpointResets > 0 ? Track::StateStarted : Track::StateStarting);
        LogCapture quiet;
        frames(2);
    }
}

// The debug keys jump one checkpoint back or on, never before the first or onto the finish; a
// full run or debug keys switched off leave the bike where it is.
TEST_F(TestDriveStart, DebugKeysJumpBetweenTheCheckpointsThatARideMayStartFrom)
{
    struct Case {
        int32_t from;
        uint32_t control;
        bool fullRun;
        bool debugKeys;
        int32_t to;
    } cases[] = {
        {0, EditorStateTestDrive::kControlPreviousCheckpoint, false, true, 0},
        {2, EditorStateTestDrive::kControlPreviousCheckpoint, false, true, 1},
        {2, EditorStateTestDrive::kControlNextCheckpoint, false, true, 3},
        {3, EditorStateTestDrive::kControlNextCheckpoint, false, true, 3},
        {1, EditorStateTestDrive::kControlNextCheckpoint, true, true, 0},
        {1, EditorStateTestDrive::kControlNextCheckpoint, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " control " << c.control << (c.fullRun ? " full" : "")
                                        << (c.debugKeys ? "" : " no keys"));
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeMenu]);
        editor().setTestDriveCheckpoint(c.from);
        editor().setDebugKeysEnabled(c.debugKeys);
        testDrive().setFullRun(c.fullRun);
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        const int32_t start = bikeCheckpoint();
        ASSERT_EQ(start, c.fullRun ? 0 : c.from);
        press(c.control);
        frame();
        // The jump is a queued reset: it runs between the next frames.
        frames(2);
        EXPECT_EQ(bikeCheckpoint(), c.to);
        EXPECT_EQ(editor().getTestDriveCheckpoint(), c.fullRun || !c.debugKeys ? c.from : c.to);
        EXPECT_FALSE(bike()->hasFlag(Bike::FlagResetPending));
    }
}

class TestDriveOneLane : public TestDriveWorld {
protected:
    void SetUp() override
    {
        TestDriveWorld::SetUp();
        if (!HasFatalFailure())
            loadFixtureTrack(1);
    }
};

// The next-line key moves the bike to the next lane, wrapping to the first; a track of one lane
// ignores it.
TEST_F(TestDriveStart, TheDebugLaneKeyCyclesThroughTheLanes)
{
    struct Case {
        int32_t from;
        int32_t to;
    } cases[] = {{0, 1}, {1, 2}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from);
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeMenu]);
        bike()->setDrivingLine(c.from);
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        frame();
        ASSERT_EQ(bike()->getDrivingLine(), c.from);
        press(EditorStateTestDrive::kControlNextDrivingLine);
        frame();
        EXPECT_EQ(bike()->getDrivingLine(), c.to);
    }
}

TEST_F(TestDriveOneLane, TheDebugLaneKeyDoesNothingOnATrackOfOneLane)
{
    LogCapture quiet;
    enterTestDrive();
    frame();
    press(EditorStateTestDrive::kControlNextDrivingLine);
    frame();
    EXPECT_EQ(bike()->getDrivingLine(), 0);
}

// A supercross full run puts the bike on the lane a random draw seeded with the millisecond clock
// gives; the camera key switches between the two default cameras, which then stay through resets.
TEST_F(TestDriveStart, ASupercrossFullRunDrawsItsLaneAndTheCameraKeySwitchesCameras)
{
    track().setGameMode(Track::kGameModeSupercross);
    testDrive().setFullRun(true);
    std::vector<int32_t> lanes;
    for (int run = 0; run < 6; ++run) {
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeMenu]);
        bike()->setDrivingLine(3);
        const uint32_t now = static_cast<uint32_t>(kz::time::getMilliseconds());
        kz::Random draw(now);
        const int32_t expected = static_cast<int32_t>(draw.nextInt(4));
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        EXPECT_EQ(bike()->getDrivingLine(), expected) << "the clock read " << now;
        lanes.push_back(bike()->getDrivingLine());
        // The next ride draws at another time.
        for (int step = 0; step < 7 * (run + 1); ++step)
            m_world->advanceClock();
    }
    std::printf("[ test drive ] supercross lanes drawn: %d %d %d %d %d %d\n", lanes[0], lanes[1], lanes[2], lanes[3],
                lanes[4], lanes[5]);

    CameraObjectManager& cameras = *track().getCameraObjectManager();
    LogCapture quiet;
    frame();
    EXPECT_EQ(cameras.getActiveCamera(), cameras.getDefaultCamera(0));
    for (const int32_t expected : {1, 0, 1}) {
        press(EditorStateTestDrive::kControlNextCamera);
        frame();
        EXPECT_EQ(testDrive().getCameraIndex(), expected);
        EXPECT_EQ(cameras.getActiveCamera(), cameras.getDefaultCamera(expected));
    }
    track().resetToStart(Track::ResetSkipCountdown);
    EXPECT_EQ(cameras.getActiveCamera(), cameras.getDefaultCamera(1)) << "a reset keeps the chosen camera";
    // The next supercross ride keeps the camera; a ride on another kind of track goes back to 0.
    editor().setState(editorStates[EditorState::TypeMenu]);
    editor().setState(editorStates[EditorState::TypeTestDrive]);
    EXPECT_EQ(testDrive().getCameraIndex(), 1);
    editor().setState(editorStates[EditorState::TypeMenu]);
    track().setGameMode(0);
    editor().setState(editorStates[EditorState::TypeTestDrive]);
    EXPECT_EQ(testDrive().getCameraIndex(), 0);
    EXPECT_EQ(cameras.getActiveCamera(), cameras.getDefaultCamera(0));
    press(EditorStateTestDrive::kControlNextCamera);
    frame();
    EXPECT_EQ(testDrive().getCameraIndex(), 0) << "only supercross has a second camera";
}

// The warning: the race has run, then its tick counter stands for more than 6 s of frame time;
// it is sent in every frame the condition holds. A pause holds the race without a warning.
TEST_F(TestDriveStart, TheLowPerformanceWarningComesWhenTheRaceLagsSixSecondsButNotWhilePaused)
{
    struct Case {
        const char* name;
        bool paused;
        uint32_t stallMicroseconds;
        bool warned;
    } cases[] = {
        {"stalled 7 s", false, 7000000, true},
        {"stalled 4 s", false, 4000000, false},
        {"paused 30 s", true, 30000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeMenu]);
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        EXPECT_FALSE(testDrive().wasLowPerformance());
        // The countdown, then a second and a half of racing at full speed: no warning.
        for (int i = 0; i < 400 && track().getRaceTicks() < 90; ++i)
            frame();
        ASSERT_GE(track().getRaceTicks(), 90u);
        EXPECT_FALSE(testDrive().isLowPerformance());
        const int32_t before = queuedMenuCalls(kWarning);
        EXPECT_EQ(before, 0);
        if (c.paused)
            track().setPauseMode(true);
        // The race does not advance while the frames go on, a second apart.
        const uint32_t ticks = track().getRaceTicks();
        int warnedFrames = 0;
        for (uint32_t waited = 0; waited < c.stallMicroseconds;) {
            const uint32_t step = std::min<uint32_t>(1000000, c.stallMicroseconds - waited);
            m_now += step;
            waited += step;
            testDrive().prepareTick();
            warnedFrames += testDrive().isLowPerformance() ? 1 : 0;
        }
        EXPECT_EQ(track().getRaceTicks(), ticks);
        EXPECT_EQ(testDrive().wasLowPerformance(), c.warned);
        EXPECT_EQ(warnedFrames > 0, c.warned);
        EXPECT_EQ(queuedMenuCalls(kWarning), warnedFrames);
        if (c.warned) {
            EXPECT_GE(warnedFrames, 2) << "sent again in every frame the race lags";
        }
        if (c.paused)
            track().setPauseMode(false);
        // Racing again clears the frame's condition; the ride keeps that it was warned.
        m_now += kFrameMicroseconds;
        for (int i = 0; i < 70; ++i)
            frame();
        EXPECT_FALSE(testDrive().isLowPerformance());
        EXPECT_EQ(testDrive().wasLowPerformance(), c.warned);
        game().m_pDelayedOperationQueue->processRow(FlashCallBacks::kMenuRow);
    }
}

// Leaving: editing resumes at the checkpoint the bike reached, with body creation no longer held;
// a bike on no checkpoint of the list resumes at the first.
TEST_F(TestDriveStart, LeavingResumesEditingAtTheReachedCheckpointOrTheFirstForABikeOffTheList)
{
    kz::BulletWorld& physics = *kz::getService<kz::BulletWorld>();
    struct Case {
        int32_t reached;
        int32_t resumed;
    } cases[] = {{2, 2}, {-1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reached " << c.reached);
        LogCapture log;
        editor().setState(editorStates[EditorState::TypeMenu]);
        editor().setTestDriveCheckpoint(0);
        editor().setState(editorStates[EditorState::TypeTestDrive]);
        frames(3);
        physics.addFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
        bike()->setCheckpoint(c.reached >= 0 ? track().getCheckpointNodeAt(c.reached) : nullptr);
        editor().setState(editorStates[EditorState::TypeMenu]);
        const std::string text = log.finish();
        EXPECT_EQ(countInLog(text, "Resetting track from editor Editor::initFromTestDrive"), 1);
        EXPECT_EQ(editor().getTestDriveCheckpoint(), c.resumed);
        EXPECT_EQ(bikeCheckpoint(), c.resumed);
        EXPECT_EQ(physics.getFlags() & kz::BulletWorld::kFlagBodyCreationSuspended, 0u);
        EXPECT_EQ(editor().getMode(), Editor::ModeFree);
        EXPECT_TRUE(track().isPaused()) << "editing holds the track";
    }
}

// The sample track loaded in the editor as its load menu loads it, with the sample bike under the
// editor's bike (the menus give the editor its bike from the player's gear).
class TestDriveRide : public TestDriveWorld {
protected:
    void SetUp() override
    {
        TestDriveWorld::SetUp();
        if (HasFatalFailure())
            return;
        LogCapture log;
        track().initEditorBike();
        ASSERT_NE(bike(), nullptr);
        bike()->setBikeSettings(racefixture::RaceFixture::kSampleBikeId, BikeGear());
        editor().setTestDriveBikeId(racefixture::RaceFixture::kSampleBikeId);
        // The editor starts in its load menu, which hears how the load went.
        editorStates[EditorState::TypeMenu]->onEnter();
        editor().loadTrack(kExampleTrack, true);
        for (int i = 0; i < racefixture::RaceFixture::kLoadTickLimit && track().getState() < Track::StateLoaded; ++i)
            frame();
        ASSERT_GE(track().getState(), Track::StateLoaded);
        // The physics settings of the game's configuration, as the game's resets read them.
        if (kz::DBNode* config = Program::readConfigXml(kz::file::g_fileManager)) {
            track().applyPhysicsSettings(config);
            delete config;
        }
        const std::string text = log.finish();
        ASSERT_EQ(editor().getLoadedTrackSlot(), kExampleTrack) << text;
        ASSERT_EQ(editor().getSnapshotCount(), 1);
    }

    // Frames of the autopilot's ride until the bike finished or the bound; the race ticks, the
    // respawns and whether it finished. After a respawn the autopilot rides on with its next lean
    // setting, as a rider tries another way over a landing that threw them.
    struct Ride {
        bool finished = false;
        uint32_t raceTicks = 0;
        int32_t respawns = 0;
    };
    Ride ride(int32_t bound)
    {
        Ride result;
        racefixture::AutoPilot pilot(m_world->pads(), 0, AutoPilotRule::tryingEachTuning());
        LogCapture quiet;
        for (int32_t i = 0; i < bound && !result.finished; ++i) {
            if (track().getState() == Track::StateStarted)
                pilot.drive(track(), *bike());
            frame();
            result.finished =
                track().getState() >= Track::StateLocallyFinished || bike()->hasFlag(Bike::FlagFinishReached);
        }
        result.raceTicks = track().getRaceTicks();
        result.respawns = pilot.getRespawns();
        return result;
    }

    static constexpr uint16_t kExampleTrack = 1;
};

// Entered from the editor's menu as the menus enter it, the ride runs through the race processor
// (the track's own tick is the editing one) to the finish; leaving puts the track back into
// editing at the checkpoint reached with its history and slot kept.
TEST_F(TestDriveRide, TheAutopilotRidesTheEditedTrackToTheFinishAndEditingResumesThere)
{
    m_gameState->m_trackTicks = 0;
    {
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeTestDrive]);
    }
    ASSERT_TRUE(editor().isTestDriving());
    const Ride done = ride(6000);
    std::printf("[ test drive ] the autopilot's ride: %s at race tick %u, %d respawns\n",
                done.finished ? "finished" : "not finished", done.raceTicks, done.respawns);
    EXPECT_TRUE(done.finished) << "the ride stopped at race tick " << done.raceTicks;
    EXPECT_GT(m_gameState->m_raceTicks, 0);
    EXPECT_EQ(m_gameState->m_trackTicks, 0);
    const int32_t reached = bikeCheckpoint();
    EXPECT_EQ(reached, track().getCheckpoints().getCount() - 1) << "the finish";

    LogCapture log;
    editor().setState(editorStates[EditorState::TypeMenu]);
    const std::string text = log.finish();
    EXPECT_EQ(countInLog(text, "Resetting track from editor Editor::initFromTestDrive"), 1);
    EXPECT_EQ(editor().getTestDriveCheckpoint(), reached);
    EXPECT_EQ(editor().getSnapshotCount(), 1);
    EXPECT_EQ(editor().getLoadedTrackSlot(), kExampleTrack);
    EXPECT_TRUE(track().isPaused());
    // The next ride starts at the last checkpoint but one: the finish is never a start.
    {
        LogCapture quiet;
        editor().setState(editorStates[EditorState::TypeTestDrive]);
    }
    EXPECT_EQ(bikeCheckpoint(), track().getCheckpoints().getCount() - 2);
}

// A track without checkpoints has nowhere to resume from: editing goes on as it stood.
TEST_F(TestDriveWorld, LeavingARideOnATrackWithoutCheckpointsDoesNotResetForEditing)
{
    LogCapture log;
    ASSERT_TRUE(m_world->load("tracks/track_empty.trk"));
    ASSERT_TRUE(track().getCheckpoints().isEmpty());
    ASSERT_NE(m_world->initSinglePlayer(racefixture::RaceFixture::kSampleBikeId), nullptr);
    enterTestDrive();
    frames(3);
    editor().setState(editorStates[EditorState::TypeMenu]);
    EXPECT_EQ(countInLog(log.finish(), "Resetting track from editor Editor::initFromTestDrive"), 0);
    EXPECT_EQ(editor().getStateType(), EditorState::TypeMenu);
}

} // namespace editor_test_drive_test
