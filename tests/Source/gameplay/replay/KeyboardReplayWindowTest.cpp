// The career's first track ridden with the keyboard as a person rides it, in the game's window on
// the private X server: the keys come as the window gives them (Up throttle, Left and Right lean,
// Backspace respawn), steered by the automatic rider's decisions, with taps pressed and let go
// within one tick, and the scripted pad's trigger and stick beside the keyboard.
// The run's replay, chosen from its results, must be the ride: the same bodies tick by tick and
// the same result line, ending by itself at the results. After the finish the bike takes no more
// input: the throttle held on moves it no further. Escape from a replay goes back to the results.
// The pictures of the ride's and the replay's end go to the test output folder.

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tAutoPilotRule.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tPadStandIn.h"
#include "Source/tRaceResultLine.h"
#include "platform/window/winKeys.h"
#include "platform/window/winMessages.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"
#include "tools/racefixture/BodyTrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace keyboardreplaywindow {

using menuscreenswindow::kKeyEnter;
using menuscreenswindow::kKeyEscape;
using menuscreenswindow::kKeyRight;
using menuscreenswindow::kScreenBound;
using menuscreenswindow::MenuSession;
using menuscreenswindow::WindowMenuGame;

// Race ticks a ride or a replay may take to its finish.
constexpr uint32_t kRideBound = 6000;
// The results' time as they show it.
constexpr const char* kShownTime = "MenuManager.screens.Results.values.1.text";
// Frames the throttle stays held after the finish.
constexpr uint32_t kHeldAfterFinish = 120;

// A key of the keyboard as the window gives it: pressed or let go.
void postKey(uint32_t virtualKey, bool down)
{
    platform::window::Message message;
    message.type = down ? platform::window::MessageType::KeyDown : platform::window::MessageType::KeyUp;
    message.virtualKey = virtualKey;
    platform::window::postMessage(message);
}

// The keys a person holds, sent to the window only when they change.
class Keys {
public:
    void set(uint32_t key, bool down)
    {
        bool& held = key == platform::window::vk::Up     ? m_up
                     : key == platform::window::vk::Left ? m_left
                     : key == platform::window::vk::Back ? m_back
                                                         : m_right;
        if (held != down)
            postKey(key, down);
        held = down;
    }
    void releaseAll()
    {
        set(platform::window::vk::Up, false);
        set(platform::window::vk::Left, false);
        set(platform::window::vk::Right, false);
        set(platform::window::vk::Back, false);
    }

private:
    bool m_up = false;
    bool m_left = false;
    bool m_right = false;
    bool m_back = false;
};

Track* raceTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

Bike* raceBike()
{
    Track* track = raceTrack();
    return track != nullptr ? track->getLocalBike(0) : nullptr;
}

// Every race tick's bodies, once per tick, from GO on; a tick the race did not step is not
// recorded again.
void recordTick(racefixture::BodyTrace& trace)
{
    const Track* track = raceTrack();
    if (track == nullptr || track->getState() < Track::StateStarted)
        return;
    // A restart from the start begins the run (and its recording) again.
    if (track->getRaceTicks() == 0)
        trace.clear();
    if (!trace.ticks().empty() && trace.ticks().back().raceTick == track->getRaceTicks())
        return;
    trace.record(*track);
}

// Empty when the replay's ticks up to `lastTick` are the ride's, one for one with the same bodies;
// else the first tick that differs.
std::string firstDifference(const racefixture::BodyTrace& ride, const racefixture::BodyTrace& replay, uint32_t lastTick)
{
    for (size_t k = 0; k < ride.size() && ride.ticks()[k].raceTick <= lastTick; ++k) {
        const racefixture::BodyTrace::Tick& tick = ride.ticks()[k];
        const std::string at = "ride tick " + std::to_string(k) + " (race tick " + std::to_string(tick.raceTick) + ")";
        if (k >= replay.size())
            return at + " is past the replay's end";
        const racefixture::BodyTrace::Tick& other = replay.ticks()[k];
        if (other.raceTick != tick.raceTick)
            return at + " is race tick " + std::to_string(other.raceTick) + " in the replay";
        if (other.hash == tick.hash)
            continue;
        for (size_t b = 0; b < tick.bodies.size() && b < other.bodies.size(); ++b)
            if (tick.bodies[b].hash != other.bodies[b].hash)
                return at + ": body " + tick.bodies[b].name + " differs";
        return at + ": the bodies differ";
    }
    return "";
}

// Runs frames until the race display shows a race that has started; false after the bound.
bool waitForGo(MenuSession& session)
{
    if (!session.waitForScreen("RaceDisplay"))
        return false;
    for (uint32_t i = 0; i < kScreenBound; ++i) {
        const Track* track = raceTrack();
        if (track != nullptr && track->getState() == Track::StateStarted)
            return true;
        if (!session.frame())
            return false;
    }
    return false;
}

// The result line as the headless runs print it.
std::string resultLine(MenuSession& session, uint32_t trackId)
{
    kz::String line;
    if (!RaceResultLine::format(session.game(), trackId, line))
        return "<no game mode>";
    return line.getData();
}

// Moves the results' focus to the button and chooses it.
bool chooseOnResults(MenuSession& session, const std::string& item)
{
    for (uint32_t i = 0; i < 4; ++i) {
        if (session.member("MenuManager.focusedItem") == item) {
            session.press(kKeyEnter);
            return true;
        }
        session.press(kKeyRight);
    }
    return false;
}

TEST(X11KeyboardReplay, AKeyboardRideOfFirstStepsReplaysAsRiddenAndTheFinishEndsIt)
{
    WindowMenuGame run("x11keyboardreplay", false, 640, 360);
    ASSERT_NE(run.start(), nullptr);
    MenuSession& session = run.session();
    // Only the pictures kept are written.
    session.holdFrames(true);
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Career"));
    ASSERT_TRUE(session.waitForScreen("TrackList"));
    ASSERT_EQ(session.member("MenuManager.screens.TrackList.list.items.0.text"), "First steps");
    const uint32_t trackId = static_cast<uint32_t>(std::stoul(session.member("MenuManager.focusedTrackId")));
    session.press(kKeyEnter);
    ASSERT_TRUE(waitForGo(session));

    // The ride: the automatic rider decides, the keyboard and the scripted pad carry it out
    // together. Going straight, Up is the throttle; a full lean is Left or Right with the pad's
    // trigger on the throttle; a half lean is the pad's stick; the respawn is Backspace. Every 97th
    // tick Right is tapped within the tick.
    PadStandIn pad;
    ASSERT_TRUE(pad.installWhenMissing());
    AutoPilotRule pilot;
    Keys keys;
    racefixture::BodyTrace ride;
    Track* track = raceTrack();
    Bike* bike = raceBike();
    ASSERT_NE(bike, nullptr);
    uint32_t finishTick = 0;
    for (uint32_t i = 0; i < kRideBound && finishTick == 0; ++i) {
        const uint32_t tick = track->getRaceTicks();
        const AutoPilotRule::Controls controls = pilot.decide(*track, *bike);
        const int32_t lean = controls.leanX;
        const bool full = lean <= -64 || lean >= 64;
        platform::pad::PadState state;
        state.rightTrigger = lean != 0 ? static_cast<uint8_t>(controls.throttle) : 0;
        state.thumbLX = full ? 0 : static_cast<int16_t>(lean * 256);
        pad.setState(state);
        keys.set(platform::window::vk::Up, lean == 0 && controls.throttle > 127);
        keys.set(platform::window::vk::Left, lean <= -64);
        keys.set(platform::window::vk::Right, lean >= 64);
        keys.set(platform::window::vk::Back, controls.respawn);
        if (tick % 97 == 0 && lean < 64) {
            postKey(platform::window::vk::Right, true);
            postKey(platform::window::vk::Right, false);
        }
        // As on a slow machine, every third frame the main loop is behind and catches up with
        // frames that only tick; the replay is watched at full pace.
        ASSERT_TRUE(session.frame(i % 3 == 2));
        recordTick(ride);
        if (bike->hasFlag(Bike::FlagFinishReached))
            finishTick = track->getRaceTicks();
    }
    ASSERT_NE(finishTick, 0u) << "the keyboard ride did not finish";
    pad.setState(platform::pad::PadState{});

    // After the finish the throttle held on drives the bike no further.
    keys.set(platform::window::vk::Up, true);
    const kz::Vector3<float> finishedAt = bike->getBikeBodyPosition();
    session.frames(kHeldAfterFinish);
    ASSERT_TRUE(session.waitForScreen("Results"));
    const kz::Vector3<float> restsAt = bike->getBikeBodyPosition();
    EXPECT_LT((restsAt - finishedAt).getLength(), 8.0f) << "the bike rode on after the finish";
    const kz::Vector3<float> shownAt = bike->getBikeBodyPosition();
    session.keep("keyboard_ride_end.png");
    EXPECT_LT((bike->getBikeBodyPosition() - shownAt).getLength(), 0.5f) << "the bike moves behind the results";
    keys.releaseAll();
    const std::string rideLine = resultLine(session, trackId);
    const std::string shownTime = session.member(kShownTime);
    std::printf("ride:   %s", rideLine.c_str());
    EXPECT_NE(shownTime.find(":"), std::string::npos) << shownTime;

    // The replay from the results: the same bodies every tick, the same line, and the results
    // again by themselves.
    ASSERT_TRUE(chooseOnResults(session, "Replay"));
    ASSERT_TRUE(waitForGo(session));
    racefixture::BodyTrace replay;
    bike = raceBike();
    track = raceTrack();
    ASSERT_NE(bike, nullptr);
    for (uint32_t i = 0; i < kRideBound && session.member("MenuManager.currentMenuName") != "Results"; ++i) {
        ASSERT_TRUE(session.frame());
        recordTick(replay);
    }
    ASSERT_EQ(session.member("MenuManager.currentMenuName"), "Results") << "the replay did not end by itself";
    session.keep("keyboard_replay_end.png");
    const std::string replayLine = resultLine(session, trackId);
    std::printf("replay: %s", replayLine.c_str());
    EXPECT_EQ(replayLine, rideLine);
    // The ride's ticks up to its finish, each in the replay with the same bodies.
    EXPECT_GT(ride.size(), 600u);
    EXPECT_EQ(firstDifference(ride, replay, finishTick), "");

    // Escape from a replay started at the results goes back to them.
    ASSERT_TRUE(chooseOnResults(session, "Replay"));
    ASSERT_TRUE(waitForGo(session));
    session.frames(60);
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Results", 600));
    session.frames(2);
    EXPECT_EQ(session.member(kShownTime), shownTime) << "the results no longer show the ride's time";
    run.stop("keyboard replay");
}

} // namespace keyboardreplaywindow
