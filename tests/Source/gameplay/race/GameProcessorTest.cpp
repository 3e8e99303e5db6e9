/*
 * Checks how the race processor counts down a start, orders its tick, picks the bike the camera
 * follows and reacts to the track's resets and bike removals. The countdown and screen projection
 * tests call static functions with plain inputs, while the rest run a recording subclass on a real
 * track, so a tick leaves a list of step names to compare. The later fixtures build on that track:
 * one adds a timer manager with a clock the test moves by hand, the other a started game through
 * which the track reaches the processor. Track and processor hold pointers to each other, so the
 * fixtures undo those links in their teardown before the members are destroyed.
 */
#include "Source/gameplay/race/tGameProcessor.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/RecordingWorldNotices.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace game_processor_test {

// ---- The countdown's decision ----

// One tick of the display that moved: the tick, the count shown (none: kNoCount), whether the
// loading screen was hidden and whether "GO!" was logged.
struct Shown {
    int32_t tick;
    float count;
    bool hide;
    bool go;
    bool operator==(const Shown&) const = default;
};
// Lies outside the counts a start can show here, which run from 4 down to -1, so a step without a
// count cannot be mistaken for one with a count.
constexpr float kNoCount = -100.0f;

// A start as the track runs it: the counter grows from 0 while starting, and the track switches
// to the race at the countdown's length; the display reads both before the track's tick.
std::vector<Shown> runStart(bool quick, int32_t kind, bool inRaceReset)
{
    // The countdown's length in ticks at 60 ticks a second: one second for a quick start, four for
    // a full one.
    const int32_t limit = quick ? 60 : 240;
    GameProcessor::CountdownInput input;
    input.quickStart = quick;
    input.multiplayerKind = kind;
    input.inRaceReset = inRaceReset;
    std::vector<Shown> shown;
    // Runs 120 ticks past the switch to the race, so a display that moved again after "GO!" would
    // add an entry and fail the comparison.
    for (int32_t tick = 0; tick <= limit + 120; ++tick) {
        input.state = tick < limit ? Track::StateStarting : Track::StateStarted;
        // The counter stops at the limit once the race runs, so the ticks after it present an
        // unchanged input to the decision.
        input.startTicks = std::min(tick, limit);
        const GameProcessor::CountdownStep step = GameProcessor::decideCountdown(input);
        if (!step.moved)
            continue;
        // The decision keeps no state of its own: the caller must hand back the last second it
        // returned. Without this the following tick would be judged against the old second, and
        // the display would move again within the same second.
        input.lastSecond = step.lastSecond;
        shown.push_back({tick, step.showStartCount ? step.startCount : kNoCount, step.hideLoadingScreen, step.go});
    }
    return shown;
}

// A full start moves the display every 60 ticks and shows 4 minus the whole seconds passed: tick
// 120 is second 2 and shows 2, tick 240 is second 4 and shows 0 with "GO!". A quick start shows -1
// first and reaches 0 with "GO!" at tick 60. Outside a test drive the step with "GO!" leaves the
// loading screen alone.
TEST(GameProcessorCountdown, WhatAStartShowsByKindOfRace)
{
    const std::vector<Shown> fresh = {{0, 4, true, false},   {60, 3, true, false},  {120, 2, true, false},
                                      {180, 1, true, false}, {240, 0, false, true}};
    const std::vector<Shown> quick = {{0, -1, true, false}, {60, 0, false, true}};
    // Without a start count the display still moves each second and logs "GO!".
    const std::vector<Shown> silent = {{0, kNoCount, true, false},   {60, kNoCount, true, false},
                                       {120, kNoCount, true, false}, {180, kNoCount, true, false},
                                       {240, kNoCount, false, true}};
    const struct {
        const char* name;
        bool quick;
        int32_t kind;
        bool inRaceReset;
        const std::vector<Shown>& expected;
    } cases[] = {
        {"fresh", false, Track::GameTypeSinglePlayer, false, fresh},
        {"quick", true, Track::GameTypeSinglePlayer, false, quick},
        {"same screen", false, Track::GameTypeLocalMultiplayer, false, silent},
        {"online", false, Track::GameTypeGlobalMultiplayer, false, silent},
        {"in-race reset", false, Track::GameTypeSinglePlayer, true, silent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runStart(c.quick, c.kind, c.inRaceReset), c.expected) << c.name;
}

TEST(GameProcessorCountdown, EndsOnceTheRaceRunsAndNeedsNoEditorOutsideATestDrive)
{
    GameProcessor::CountdownInput input;
    // The race already runs and 240 ticks make second 4, one past the last second 3, so this is
    // the step that ends the countdown.
    input.state = Track::StateStarted;
    input.startTicks = 240;
    input.lastSecond = 3;
    GameProcessor::CountdownStep step = GameProcessor::decideCountdown(input);
    ASSERT_TRUE(step.moved);
    // The closing step stores 5 and not the 4 it has just reached. That value marks the countdown
    // as over, and only a reset of the processor takes it back.
    EXPECT_EQ(step.lastSecond, 5);
    // The counter starting again shows nothing more.
    input.lastSecond = step.lastSecond;
    // Covers a counter back at 0, one second in, at the full length and far beyond it: none of
    // them may move the display after the closing step.
    for (int32_t ticks : {0, 60, 240, 600}) {
        input.startTicks = ticks;
        EXPECT_FALSE(GameProcessor::decideCountdown(input).moved) << ticks;
    }
    // Before the starting state nothing is shown at all.
    input = GameProcessor::CountdownInput();
    input.state = Track::StateLoaded;
    EXPECT_FALSE(GameProcessor::decideCountdown(input).moved);
    // The test drive hides the loading screen with "GO!".
    input.state = Track::StateStarted;
    input.startTicks = 240;
    // The same input as the closing step above, so the test drive flag alone accounts for the
    // loading screen being hidden together with "GO!".
    input.lastSecond = 3;
    input.testDrive = true;
    step = GameProcessor::decideCountdown(input);
    EXPECT_TRUE(step.go);
    EXPECT_TRUE(step.hideLoadingScreen);
}

// The reference screen is 1280 by 720 with y pointing down: x is (x/w + 1) * 640 and y is (1 -
// y/w) * 360. For the point (1, 0.5, 2) w is 2, giving 1.5 * 640 = 960 and 0.75 * 360 = 270.
TEST(GameProcessorOverlay, APointOnTheReferenceScreenDividesByW)
{
    // w grows with z: the view-projection's column 3 takes z.
    kz::Matrix<float> viewProjection;
    viewProjection.setIdentity();
    viewProjection.m[2][3] = 1.0f;
    // Clears the identity's own 1 so that w is exactly z. Depth is then z/w = 1 for each point in
    // the table.
    viewProjection.m[3][3] = 0.0f;
    const struct {
        kz::Vector3<float> position;
        float x, y, depth;
    } cases[] = {
        {{0, 0, 2}, 640, 360, 1},
        {{-2, 2, 2}, 0, 0, 1},
        {{4, -4, 4}, 1280, 720, 1},
        {{1, 0.5f, 2}, 960, 270, 1},
    };
    for (const auto& c : cases) {
        const GameProcessor::ScreenPoint point = GameProcessor::toReferenceScreen(viewProjection, c.position);
        EXPECT_FLOAT_EQ(point.x, c.x);
        EXPECT_FLOAT_EQ(point.y, c.y);
        EXPECT_FLOAT_EQ(point.depth, c.depth);
    }
}

// What the processor shows the player: told through the world's notices, which the menus give in
// the game; the count is the second's whole part, the sprite of kind 0 the bail-out one.
class TellingProcessor : public GameProcessor {
public:
    using GameProcessor::GameProcessor;
    using GameProcessor::setInGameLoadingScreen;
    using GameProcessor::showBailoutSprite;
    using GameProcessor::showFollowingLeaderName;
    using GameProcessor::showStartCount;
};

// Calls each display method directly and compares the notices as one list, so their order counts
// as well as their text. The count 2.9 arrives as 2, and the last number of a sprite notice is 1
// for kind 0 and 0 for kind 1.
TEST(GameProcessorNotices, WhatTheProcessorShowsGoesThroughTheWorldsNotices)
{
    zvtest::RecordingWorldNotices notices;
    Track track;
    TellingProcessor processor(track);
    processor.showStartCount(2.9f);
    processor.showStartCount(-1.0f);
    processor.setInGameLoadingScreen(false);
    processor.showFollowingLeaderName("Rook");
    processor.showBailoutSprite(0, {320.0f, 180.0f, 0.5f});
    processor.showBailoutSprite(1, {640.0f, 360.0f, 0.25f});
    processor.onPlaybackStarted();
    processor.onPlaybackInput(200, 0, -60, 30, 1, 0);
    processor.onPlaybackFinished();
    EXPECT_EQ(notices.heard, (std::vector<std::string>{"startCount 2", "startCount -1", "loadingScreen 0",
                                                        "leader Rook", "sprite 320 180 0.5 1",
                                                        "sprite 640 360 0.25 0", "replayButtons 1",
                                                        "replayInput 200 0 -60 30 1 0", "replayButtons 0"}));
}

// ---- The processor on a track ----

using zvtest::expectInOrder;

// A processor whose steps filled by other parts of the game are recorded instead.
class RecordingProcessor : public GameProcessor {
public:
    using GameProcessor::GameProcessor;

    // The flag becomes part of the step's name, so the tests can tell a camera update within a
    // tick, "camera1", from one without a tick, "camera0". Nothing here clears the pending camera
    // reset; a test that needs it cleared does so itself.
    void updateCamera(int32_t tickFlag) override { steps.push_back("camera" + std::to_string(tickFlag)); }
    void tickInputRecorder() override { steps.push_back("recorder"); }
    void sampleGhosts() override { steps.push_back("ghosts"); }
    void runTrackTick() override { steps.push_back("track"); }
    void runMultiplayerRaceLogic() override { steps.push_back("multiplayer"); }
    void showStartCount(float count) override { counts.push_back(count); }
    // Stores a std::string made from the pointer, so the recorded name does not depend on how long
    // the caller's text lives.
    void showFollowingLeaderName(const char* name) override { leaderNames.push_back(name); }

    std::vector<std::string> steps;
    std::vector<float> counts;
    std::vector<std::string> leaderNames;
};

// A track with bikes that have no model (their head stands where the test puts it), and a
// processor on it.
class ProcessorTrack : public testing::Test {
protected:
    // Members are destroyed in reverse order, the processor before the track, so a listener entry
    // left behind would point at a dead processor while the track is torn down. The call is made
    // for every test, whether or not it registered the processor.
    void TearDown() override { m_track.removeCrashListener(&m_processor); }

    Bike& addLocal(uint32_t number, float linePosition)
    {
        // The bike goes into the track's own list and no test deletes it directly; the reference
        // returned is good only while the track keeps the bike.
        auto* bike = new Bike(m_track, 0);
        TrackTestAccess::addLocalBike(m_track, bike);
        return setUp(*bike, number, linePosition);
    }
    Bike& addRemote(uint32_t number, float linePosition)
    {
        auto* bike = new Bike(m_track, 0);
        // Turns simulation off before the track lists the bike, so it is never in the remote list
        // as a simulated one.
        bike->setSimulated(false);
        TrackTestAccess::addRemoteBike(m_track, bike);
        return setUp(*bike, number, linePosition);
    }
    static Bike& setUp(Bike& bike, uint32_t number, float linePosition)
    {
        bike.setBikeNumber(number);
        BikeTestAccess::setLinePosition(bike, linePosition);
        return bike;
    }
    void setState(Track::State state) { m_track.setState(state); }

    Track m_track;
    // Built from m_track, so it has to stay declared after it.
    RecordingProcessor m_processor{m_track};
};

// The recorder and the ghosts run before the track's tick, and only while the race is started or
// locally finished. The multiplayer step comes after the track's tick and before the camera, and a
// paused race runs none of the steps.
TEST_F(ProcessorTrack, TickOrderByRaceStateSuspensionAndKindOfRace)
{
    using Steps = std::vector<std::string>;
    const Steps raceTick = {"recorder", "ghosts", "track", "camera1"};
    const Steps quietTick = {"track", "camera1"};
    const struct {
        Track::State state;
        bool paused;
        Track::GameType kind;
        Steps expected;
    } cases[] = {
        {Track::StateStarting, false, Track::GameTypeSinglePlayer, quietTick},
        {Track::StateLoaded, false, Track::GameTypeSinglePlayer, quietTick},
        {Track::StateStarted, false, Track::GameTypeSinglePlayer, raceTick},
        {Track::StateLocallyFinished, false, Track::GameTypeSinglePlayer, raceTick},
        {Track::StateRaceFinished, false, Track::GameTypeSinglePlayer, quietTick},
        {Track::StateStarted, true, Track::GameTypeSinglePlayer, {}},
        {Track::StateStarting, false, Track::GameTypeLocalMultiplayer, {"track", "multiplayer", "camera1"}},
        {Track::StateStarted, false, Track::GameTypeGlobalMultiplayer,
         {"recorder", "ghosts", "track", "multiplayer", "camera1"}},
    };
    for (const auto& c : cases) {
        setState(c.state);
        TrackTestAccess::setPaused(m_track, c.paused);
        TrackTestAccess::setGameType(m_track, c.kind);
        // One processor serves all the cases, so the steps of the case before must go first.
        m_processor.steps.clear();
        m_processor.runTickLogic();
        EXPECT_EQ(m_processor.steps, c.expected) << c.state << " " << c.paused << " " << c.kind;
    }
}

TEST_F(ProcessorTrack, ASuspendedTickStillCountsDownAndAResetBringsTheCountdownBack)
{
    zvtest::LogCapture log;
    setState(Track::StateStarting);
    TrackTestAccess::setPaused(m_track, true);
    // The pause stops every recorded step, yet the first second of the countdown is still shown as
    // 4.
    m_processor.runTickLogic();
    EXPECT_EQ(m_processor.counts, std::vector<float>({4.0f}));
    EXPECT_TRUE(m_processor.steps.empty());

    TrackTestAccess::setPaused(m_track, false);
    setState(Track::StateStarted);
    // 240 ticks are the full countdown's length, so this tick goes from second 0 straight to the
    // closing step. The counts 3, 2 and 1 are skipped, not made up for.
    TrackTestAccess::setCountdownTicks(m_track, 240);
    m_processor.runTickLogic();
    EXPECT_EQ(m_processor.counts, std::vector<float>({4.0f, 0.0f}));
    EXPECT_NE(log.finish().find("GO!\n"), std::string::npos);

    // The counter starting again shows nothing until the track is reset.
    setState(Track::StateStarting);
    TrackTestAccess::setCountdownTicks(m_track, 0);
    m_processor.runTickLogic();
    EXPECT_EQ(m_processor.counts.size(), 2u);
    // Flags without the keep-camera bit put the last second back to -1. Tick 0 then counts as a
    // new second and 4 is shown again.
    m_processor.onTrackReset(0, false);
    m_processor.runTickLogic();
    EXPECT_EQ(m_processor.counts, std::vector<float>({4.0f, 0.0f, 4.0f}));
}

TEST_F(ProcessorTrack, FramesWithoutATickOnlyPlaceTheCameraAfterAReset)
{
    Bike& first = addLocal(1, 0.0f);
    setState(Track::StateStarted);
    TrackTestAccess::setRaceTicks(m_track, 77);
    const uint32_t animationTicks = m_track.getAnimationTicks();
    // No reset has run in this test: a newly built processor already waits for its camera to be
    // placed.
    ASSERT_TRUE(m_processor.isCameraResetPending());
    for (int frame = 0; frame < 3; ++frame)
        m_processor.prepareTick(0);
    // The reset's camera is placed once the camera update clears the pending reset; until then
    // every frame asks again, and nothing of the race moves.
    EXPECT_EQ(m_processor.steps, std::vector<std::string>({"camera0", "camera0", "camera0"}));
    EXPECT_EQ(m_processor.getFollowedBike(), &first);
    EXPECT_EQ(m_track.getRaceTicks(), 77u);
    EXPECT_EQ(m_track.getAnimationTicks(), animationTicks);
    // The recording camera update leaves this flag alone, so the test clears it in place of the
    // real one. With it cleared, a frame without a tick does nothing.
    m_processor.m_camera.m_cameraResetPending = false;
    m_processor.steps.clear();
    m_processor.prepareTick(0);
    EXPECT_TRUE(m_processor.steps.empty());
}

TEST_F(ProcessorTrack, FollowModesZeroAndOne)
{
    // Mode 0: the first local bike, or none.
    m_processor.updateFollowedBike();
    // With no bikes on the track the result must be null rather than a leftover pointer.
    EXPECT_EQ(m_processor.getFollowedBike(), nullptr);
    Bike& a = addLocal(1, 5.0f);
    Bike& b = addLocal(2, 5.0f);
    Bike& c = addRemote(3, 4.0f);
    // Starts from the remote bike so that the move to the first local one is visible. Mode 0 has
    // no use for the switch request, but the update still consumes it.
    m_processor.setFollowedBike(&c);
    m_processor.requestFollowSwitch();
    m_processor.updateFollowedBike();
    EXPECT_EQ(m_processor.getFollowedBike(), &a);
    EXPECT_FALSE(m_processor.isFollowSwitchRequested());

    // Mode 1: the leader, the earlier of equals; a remote leader's name is shown once.
    m_processor.setFollowMode(GameProcessor::FollowLeader);
    // The two local bikes share line position 5 and the remote one stands at 4, so the tie has to
    // go to the first bike added.
    m_processor.setFollowedBike(&c);
    m_processor.updateFollowedBike();
    EXPECT_EQ(m_processor.getFollowedBike(), &a);
    EXPECT_TRUE(m_processor.leaderNames.empty());
    // Puts the remote bike ahead, 9 against 5. The second update below finds it already followed
    // and must not show its name again.
    BikeTestAccess::setLinePosition(c, 9.0f);
    m_processor.updateFollowedBike();
    m_processor.updateFollowedBike();
    EXPECT_EQ(m_processor.getFollowedBike(), &c);
    EXPECT_EQ(m_processor.leaderNames, std::vector<std::string>({""}));
    // Without a racing bike the followed bike stays.
    for (Bike* bike : {&a, &b, &c})
        bike->addFlags(Bike::FlagRaceOver);
    // Bike b is neither the first in the list nor the furthest along, so getting it back proves
    // that the answer is the followed bike and not some other fallback.
    m_processor.setFollowedBike(&b);
    m_processor.updateFollowedBike();
    EXPECT_EQ(m_processor.getFollowedBike(), &b);
    EXPECT_EQ(m_processor.findLeader(), &b);

    // The hindmost bike leaves out crashed, finished and excluded bikes.
    a.clearFlags(Bike::FlagRaceOver);
    c.clearFlags(Bike::FlagRaceOver);
    bool found = false;
    // Bike b still has its race-over flag, leaving a at 5 and c at 9, so the hindmost is a.
    EXPECT_EQ(m_processor.findLastBike(found), &a);
    EXPECT_TRUE(found);
    a.addFlags(Bike::FlagCrashProcessed);
    c.addFlags(Bike::FlagOutOfRace);
    // Each bike is now ruled out by a different flag. The search falls back to the followed bike
    // and reports through found that it is no real result, so a caller has to read found before
    // using the pointer.
    EXPECT_EQ(m_processor.findLastBike(found), &b);
    EXPECT_FALSE(found);
}

TEST_F(ProcessorTrack, FollowModesThreeAndFourStepThroughTheBikesOnRequest)
{
    // Built on the track but never put into its lists, so it stands for a followed bike that the
    // stepping cannot find.
    Bike outsider(m_track, 0);
    // An empty list leaves none.
    m_processor.setFollowMode(GameProcessor::FollowNext);
    m_processor.setFollowedBike(&outsider);
    m_processor.requestFollowSwitch();
    m_processor.updateFollowedBike();
    EXPECT_EQ(m_processor.getFollowedBike(), nullptr);

    Bike& a = addLocal(1, 0.0f);
    Bike& b = addLocal(2, 0.0f);
    Bike& c = addRemote(3, 0.0f);
    // Stepping goes through the local bikes and then the remote ones, here a, b, c, and wraps at
    // both ends. When the followed bike is null or not listed, both directions start at the first
    // bike.
    const struct {
        int32_t mode;
        Bike* from;
        Bike* to;
    } cases[] = {
        {GameProcessor::FollowNext, &a, &b},       {GameProcessor::FollowNext, &b, &c},
        {GameProcessor::FollowNext, &c, &a},       {GameProcessor::FollowPrevious, &a, &c},
        {GameProcessor::FollowPrevious, &c, &b},   {GameProcessor::FollowNext, &outsider, &a},
        {GameProcessor::FollowPrevious, nullptr, &a},
    };
    for (const auto& step : cases) {
        m_processor.setFollowMode(step.mode);
        m_processor.setFollowedBike(step.from);
        // Without a request nothing changes.
        m_processor.updateFollowedBike();
        // Holds even for the outsider and for null: without a request these modes do not correct
        // an unlisted bike.
        EXPECT_EQ(m_processor.getFollowedBike(), step.from);
        m_processor.requestFollowSwitch();
        m_processor.updateFollowedBike();
        EXPECT_EQ(m_processor.getFollowedBike(), step.to) << step.mode;
        EXPECT_FALSE(m_processor.isFollowSwitchRequested());
    }
}

TEST_F(ProcessorTrack, RemovingABikeReplacesOnlyTheFollowedOne)
{
    Bike& a = addLocal(1, 0.0f);
    Bike& b = addRemote(7, 3.0f);
    m_processor.setFollowMode(GameProcessor::FollowLeader);
    m_processor.setFollowedBike(&b);
    {
        // The inner block gives this removal its own capture, so the text checked after the second
        // removal cannot contain lines from the first.
        zvtest::LogCapture log;
        m_processor.onBikeRemoved(a);
        EXPECT_EQ(m_processor.getFollowedBike(), &b);
        expectInOrder(log.finish(), {"Bike 1 removed -- resolving if followed bike needs to be updated\n",
                                     "\tno update needed!\n"});
    }
    // The followed bike goes: the first local bike, then the mode's choice (the leader, still b
    // while the track lists it).
    b.addFlags(Bike::FlagOutOfRace);
    zvtest::LogCapture log;
    // The out-of-race flag matters here: b stands at 3 against 0 and would win the leader choice
    // again, since the track still lists it during this call.
    m_processor.onBikeRemoved(b);
    EXPECT_EQ(m_processor.getFollowedBike(), &a);
    const std::string text = log.finish();
    expectInOrder(text, {"Bike 7 removed -- resolving if followed bike needs to be updated\n", "\tnew bike followed: 1\n"});
    EXPECT_EQ(text.find("no update needed"), std::string::npos);
}

TEST_F(ProcessorTrack, AResetKeepsCameraAndFollowOnlyWithFlag0x100)
{
    Bike& a = addLocal(1, 0.0f);
    // Gives each field a value that differs from what a full reset leaves, so the two calls below
    // can be told apart. It runs before each of them because the second reset must not start from
    // the results of the first.
    auto dirty = [&] {
        m_processor.setFollowMode(GameProcessor::FollowNext);
        m_processor.setFollowedBike(&a);
        m_processor.m_followSwitchRequested = false;
        m_processor.m_camera.m_cameraResetPending = false;
        m_processor.m_lastCountdownSecond = 5;
        m_processor.m_camera.m_cameraHeight = 2.0f;
        m_processor.m_camera.m_cameraVelocity = kz::Vector3<float>(1, 2, 3);
    };
    dirty();
    // The extra bit 0x8 is passed in both calls, so the difference in outcome comes from the
    // keep-camera bit alone.
    m_processor.onTrackReset(GameProcessor::kResetKeepsCamera | 0x8, true);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowNext);
    EXPECT_FALSE(m_processor.isFollowSwitchRequested());
    EXPECT_FALSE(m_processor.isCameraResetPending());
    EXPECT_EQ(m_processor.getLastCountdownSecond(), 5);
    EXPECT_EQ(m_processor.m_camera.m_cameraHeight, 2.0f);

    dirty();
    m_processor.onTrackReset(0x8, true);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowFirstLocal);
    EXPECT_TRUE(m_processor.isFollowSwitchRequested());
    EXPECT_TRUE(m_processor.isCameraResetPending());
    // -1 means that no second has been shown yet, which lets second 0 count as a move at the next
    // start.
    EXPECT_EQ(m_processor.getLastCountdownSecond(), -1);
    EXPECT_EQ(m_processor.m_camera.m_cameraHeight, 0.0f);
    EXPECT_EQ(m_processor.m_camera.m_cameraVelocity, kz::Vector3<float>());
    // A same-screen race follows the leader.
    TrackTestAccess::setGameType(m_track, Track::GameTypeLocalMultiplayer);
    m_processor.m_camera.m_splitZoom = 3.0f;
    // The follow mode after a full reset depends on the kind of race, so the game type has to be
    // set before the reset. The split zoom is cleared by the same reset.
    m_processor.onTrackReset(0, false);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowLeader);
    EXPECT_EQ(m_processor.m_camera.m_splitZoom, 0.0f);
}

// ---- The leader timeout ----

uint32_t g_now = 100000;
// The timer manager takes a plain function as its clock, so the time it reads has to be a global.
// SetUp puts it back to 100000, because one test moves it forward.
uint32_t testClock()
{
    return g_now;
}

class LeaderTimeout : public ProcessorTrack {
protected:
    // Sets up the situation in which the timeout starts: an online race, the local bike over the
    // finish and the remote one still riding. Tests that expect no timer take away one of these
    // conditions.
    void SetUp() override
    {
        g_now = 100000;
        m_timers.setClock(&testClock);
        m_processor.setTimerManager(&m_timers);
        TrackTestAccess::setGameType(m_track, Track::GameTypeGlobalMultiplayer);
        m_local = &addLocal(1, 2.0f);
        m_remote = &addRemote(2, 6.0f);
        m_local->addFlags(Bike::FlagFinishReached | Bike::FlagRaceOver);
    }
    void TearDown() override
    {
        ProcessorTrack::TearDown();
        m_timers.setClock(nullptr);
    }

    kz::system::TimerManager m_timers;
    Bike* m_local = nullptr;
    Bike* m_remote = nullptr;
};

TEST_F(LeaderTimeout, FiresOnceAfter2000MsUnmovedByASecondFinish)
{
    m_processor.updateFollowedBike();
    ASSERT_EQ(m_processor.getFollowedBike(), m_local);
    zvtest::LogCapture log;
    m_processor.onLocalBikeFinished(*m_local);
    ASSERT_TRUE(m_processor.isPending());
    const uint32_t deadline = m_processor.getDeadline();
    // The clock stands at 100000 when the bike finishes, and 2000 ms are added.
    EXPECT_EQ(deadline, 102000u);
    g_now += 1500;
    // The clock now reads 101500, so restarting the timer would move the deadline to 103500. It
    // must stay at 102000.
    m_processor.onLocalBikeFinished(*m_local);
    EXPECT_EQ(m_processor.getDeadline(), deadline);

    // A poll at the deadline itself does not fire yet; it takes one millisecond more. This is why
    // the next test polls at 2001 ms.
    m_timers.poll(deadline);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowFirstLocal);
    m_timers.poll(deadline + 1);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowLeader);
    EXPECT_EQ(m_processor.getFollowedBike(), m_remote);
    // A much later poll must find nothing left: the timer does not repeat, which the single
    // "Setting new leader!" line confirms.
    m_timers.poll(deadline + 10000);
    EXPECT_TRUE(m_timers.isEmpty());
    const std::string text = log.finish();
    const std::string added = "Adding timeout of 2000msec for following leader\n";
    // The first and last match being the same place rules out a second line, but it also holds
    // when there is no match, so the check after it is needed too.
    EXPECT_EQ(text.find(added), text.rfind(added));
    EXPECT_NE(text.find(added), std::string::npos);
    const std::string fired = "Setting new leader!\n";
    EXPECT_NE(text.find(fired), std::string::npos);
    EXPECT_EQ(text.find(fired), text.rfind(fired));
}

TEST_F(LeaderTimeout, ChangesOnlyAModeOfZeroAndStartsOnlyWhenSomeoneStillRides)
{
    zvtest::LogCapture quiet;
    m_processor.setFollowMode(GameProcessor::FollowNext);
    m_processor.onLocalBikeFinished(*m_local);
    // The deadline has passed by 1 ms, yet the mode the player is in must not be replaced by
    // following the leader.
    m_timers.poll(g_now + 2001);
    EXPECT_EQ(m_processor.getFollowMode(), GameProcessor::FollowNext);

    // Nobody left riding, a bike that did not reach the finish, another kind of race: no timer.
    m_remote->addFlags(Bike::FlagFinishReached);
    m_processor.onLocalBikeFinished(*m_local);
    EXPECT_FALSE(m_processor.isPending());
    // Each condition is restored before the next is broken, so a missing timer has one cause at a
    // time.
    m_remote->clearFlags(Bike::FlagFinishReached);
    m_local->clearFlags(Bike::FlagFinishReached);
    m_processor.onLocalBikeFinished(*m_local);
    EXPECT_FALSE(m_processor.isPending());
    m_local->addFlags(Bike::FlagFinishReached);
    TrackTestAccess::setGameType(m_track, Track::GameTypeSinglePlayer);
    m_processor.onLocalBikeFinished(*m_local);
    EXPECT_FALSE(m_processor.isPending());
}

TEST_F(LeaderTimeout, AProcessorDeletedWithItsTimerPendingLeavesTheManagerEmpty)
{
    zvtest::LogCapture quiet;
    // Created on the heap so that the test decides when the destructor runs, with its timer still
    // waiting in the manager.
    auto* processor = new GameProcessor(m_track);
    processor->setTimerManager(&m_timers);
    processor->onLocalBikeFinished(*m_local);
    ASSERT_EQ(m_timers.getTimerCount(), 1u);
    delete processor;
    EXPECT_TRUE(m_timers.isEmpty());
    // Polls well past the deadline: a timer left behind would call into the deleted processor
    // here.
    m_timers.poll(g_now + 5000);
}

// ---- The track's joins ----

class ProcessorOfGame : public ProcessorTrack {
protected:
    // Puts the fixture's processor into the game, which is how the track's own calls reach it in
    // these tests.
    void SetUp() override { m_game.game->m_pGameProcessor = &m_processor; }
    void TearDown() override
    {
        // The game only borrows the fixture's processor, so the pointer is cleared before the
        // fixture's members are destroyed.
        m_game.game->m_pGameProcessor = nullptr;
        ProcessorTrack::TearDown();
    }

    zvtest::StartedGame m_game{m_track};
};

TEST_F(ProcessorOfGame, TheTrackTellsTheProcessorAndFocusesOnItsBike)
{
    m_processor.init();
    // init listens to the track's crashes and resets.
    EXPECT_FALSE(m_track.addCrashListener(&m_processor));

    // Cleared by hand so that the two state changes can be told apart: going to started leaves the
    // camera alone, going to starting asks for a camera reset.
    m_processor.m_camera.m_cameraResetPending = false;
    setState(Track::StateStarted);
    EXPECT_FALSE(m_processor.isCameraResetPending());
    setState(Track::StateStarting);
    EXPECT_TRUE(m_processor.isCameraResetPending());

    Bike& a = addLocal(1, 0.0f);
    Bike& b = addLocal(2, 0.0f);
    BikeTestAccess::setFallbackTransforms(a, kz::Vector3<float>(1, 1, 1), kz::Quaternion<float>(),
                                          kz::Vector3<float>(1, 2, 3));
    BikeTestAccess::setFallbackTransforms(b, kz::Vector3<float>(4, 4, 4), kz::Quaternion<float>(),
                                          kz::Vector3<float>(4, 5, 6));
    // Choosing a bike moves the track's focus at once, without a tick. The focus takes the last
    // vector given to the bike, (4, 5, 6), and not the first, (4, 4, 4); following none puts it
    // back to zero.
    m_processor.setFollowedBike(&b);
    EXPECT_EQ(m_track.getFocusPosition(), kz::Vector3<float>(4, 5, 6));
    m_processor.setFollowedBike(nullptr);
    EXPECT_EQ(m_track.getFocusPosition(), kz::Vector3<float>());
}

TEST_F(ProcessorOfGame, TheTracksResetResetsTheProcessorAndPlacesTheCameraUnlessPausedOrSkipped)
{
    zvtest::LogCapture quiet;
    // Two outcomes are checked separately: whether follow mode and last second are reset, and
    // whether the camera is placed. The keep-camera flag stops only the first, while a paused
    // reset or one that skips the countdown stops both.
    const struct {
        uint32_t flags;
        bool reset;
        bool camera;
    } cases[] = {
        {0, true, true},
        {GameProcessor::kResetKeepsCamera, false, true},
        {Track::ResetPaused, false, false},
        {Track::ResetSkipCountdown, false, false},
    };
    for (const auto& c : cases) {
        // Restores what the previous case may have changed, since a full reset would otherwise
        // leave the next case with nothing to show.
        m_processor.setFollowMode(GameProcessor::FollowNext);
        m_processor.m_lastCountdownSecond = 5;
        m_processor.m_camera.m_cameraResetPending = false;
        m_processor.steps.clear();
        m_track.resetToStart(c.flags);
        EXPECT_EQ(m_processor.getFollowMode(), c.reset ? GameProcessor::FollowFirstLocal : GameProcessor::FollowNext)
            << c.flags;
        EXPECT_EQ(m_processor.getLastCountdownSecond(), c.reset ? -1 : 5) << c.flags;
        EXPECT_EQ(m_processor.steps, c.camera ? std::vector<std::string>({"camera0"}) : std::vector<std::string>())
            << c.flags;
    }
}

TEST_F(ProcessorOfGame, ABikeTheTrackDeletesIsNoLongerFollowed)
{
    zvtest::LogCapture quiet;
    for (bool remote : {false, true}) {
        addLocal(1, 0.0f);
        Bike& followed = remote ? addRemote(2, 0.0f) : addLocal(2, 0.0f);
        m_processor.setFollowedBike(&followed);
        // Both bikes go, so the processor may not settle on the other one as a replacement. The
        // reference to the followed bike is dead from here on, and only the processor's own
        // pointer is checked.
        m_track.deleteAllBikes();
        EXPECT_EQ(m_processor.getFollowedBike(), nullptr) << remote;
        EXPECT_EQ(m_track.getFocusPosition(), kz::Vector3<float>()) << remote;
    }
}

// The race tick drives the game's camera controller: its rates and the bikes it follows come from
// the processor, which lets go of the controller when it goes.
TEST_F(ProcessorOfGame, TheProcessorDrivesTheGamesCameraController)
{
    GameCameraController camera;
    m_game.game->m_pCameraController = &camera;
    {
        // The inner scope ends the processor before the camera, which is what lets the check after
        // it see the controller's bike source cleared.
        GameProcessor processor(m_track);
        processor.init();
        EXPECT_EQ(camera.getBikeSource(), &processor);
        EXPECT_FLOAT_EQ(camera.getTargetRate(), 0.03f);
        EXPECT_FLOAT_EQ(camera.getPositionRate(), 0.1f);
        Bike& followed = addLocal(1, 0.0f);
        // The bike is chosen after init, and the controller finds it by asking its source, so no
        // second registration is needed when the followed bike changes.
        processor.setFollowedBike(&followed);
        EXPECT_EQ(camera.getBikeSource()->getFollowedBike(), &followed);
        // init registered this processor with the track, which outlives it, so it has to be taken
        // off the list before the scope ends.
        m_track.removeCrashListener(&processor);
    }
    EXPECT_EQ(camera.getBikeSource(), nullptr);
    // The controller is a local of this test while the game lives on until the fixture goes, so
    // the game must not keep its address.
    m_game.game->m_pCameraController = nullptr;
}

// A remote bike the track removes is no longer followed: the processor goes back to the first
// local bike.
TEST_F(ProcessorOfGame, ARemovedRemoteBikeHandsTheFollowBackToTheFirstLocalBike)
{
    zvtest::LogCapture quiet;
    Bike& local = addLocal(1, 0.0f);
    Bike& remote = addRemote(7, 0.0f);
    m_processor.setFollowedBike(&remote);
    // Takes the bike's number, 7, and not its place in the remote list, which is 0.
    m_track.removeRemoteBike(7);
    EXPECT_EQ(m_track.getRemoteBikeCount(), 0u);
    EXPECT_EQ(m_processor.getFollowedBike(), &local);
}

} // namespace game_processor_test
