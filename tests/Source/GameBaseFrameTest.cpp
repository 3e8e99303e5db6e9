#include "Source/DelayedOperation/tDOSwitchGameState.h"
#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/GameMenuMovie.h"
#include "tests/Source/MenuPadFeed.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes every call it gets into a shared log as "<name>.<call>".
class ScriptedState : public GameState {
public:
    ScriptedState(uint32_t type, std::string name, std::vector<std::string>& log, bool initResult = true)
        : GameState(type), m_name(std::move(name)), m_log(log), m_initResult(initResult)
    {
    }
    ~ScriptedState() override { note("deleted"); }
    bool init() override
    {
        note("init");
        return m_initResult;
    }
    void uninit() override { note("uninit"); }
    void prepareTick(bool skipVisuals) override { note(skipVisuals ? "prepareTick(skip)" : "prepareTick"); }
    void tickLogic() override { note("tickLogic"); }
    void tickParticles() override { note("tickParticles"); }
    void tickCuller() override { note("tickCuller"); }
    void tickRender() override { note("tickRender"); }

private:
    void note(const char* call) { m_log.push_back(m_name + "." + call); }

    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_initResult;
};

// Runs an action each time it runs; kept by the test and queued again each frame when reused.
class Action : public DelayedOperation {
public:
    explicit Action(std::function<void()> action, bool keep = false) : m_action(std::move(action))
    {
        m_deleteAfterRun = !keep;
    }
    void run() override { m_action(); }

private:
    std::function<void()> m_action;
};

// A state whose drawing tells the test that the Render row has reached its wait for the menus.
class DrawingState : public zvtest::IdleGameState {
public:
    explicit DrawingState(std::function<void()> onDraw) : IdleGameState(TypePlay), m_onDraw(std::move(onDraw)) {}
    void tickRender() override { m_onDraw(); }

private:
    std::function<void()> m_onDraw;
};

// The race processor's share of the default menu tick, counted.
class CountingGame : public GameBase {
public:
    void tickProcessorMenu() override { ++m_processorMenuTicks; }
    int m_processorMenuTicks = 0;
};

// A game object that was never initialised, with its own queue; finishStartup runs the start-up
// job on the test's thread.
class GameBaseFrame : public testing::Test {
protected:
    void SetUp() override
    {
        m_game = new CountingGame();
        GameBase::setInstance(m_game);
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    void TearDown() override
    {
        GameBase::setInstance(nullptr);
        delete m_game;
    }
    void finishStartup()
    {
        zvtest::LogCapture quiet;
        m_game->execute();
        ASSERT_TRUE(m_game->isStartupJobDone());
    }
    DelayedOperationQueue& queue() { return *m_game->m_pDelayedOperationQueue; }

    kz::ServiceRegistry m_registry;
    CountingGame* m_game = nullptr;
    std::vector<std::string> m_log;
};

TEST_F(GameBaseFrame, BeforeTheStartupJobNoMainRowRunsYetTheStateTicks)
{
    m_game->switchState(new ScriptedState(GameState::TypePlay, "play", m_log));
    int ran = 0;
    for (int32_t row = 0; row < DelayedOperationQueue::kMainThreadRowCount; ++row)
        queue().queueOperation(new Action([&ran] { ++ran; }), row, 0);

    m_log.clear();
    m_game->prepareTick(true);
    m_game->logicTick();
    m_game->tickParticles();
    m_game->tickCuller();
    m_game->menuUpdate();
    m_game->renderUpdate();
    EXPECT_EQ(ran, 0);
    for (int32_t row = 0; row < DelayedOperationQueue::kMainThreadRowCount; ++row)
        EXPECT_EQ(queue().getCount(row), 1u) << "row " << row;
    // The menu tick waits for the job; every other tick does not.
    EXPECT_EQ(m_log, (std::vector<std::string>{"play.prepareTick(skip)", "play.tickLogic", "play.tickParticles",
                                               "play.tickCuller", "play.tickRender"}));
    EXPECT_EQ(m_game->m_processorMenuTicks, 0);

    finishStartup();
    m_game->prepareTick(false);
    EXPECT_EQ(ran, DelayedOperationQueue::kMainThreadRowCount);
    m_game->menuUpdate();
    m_game->renderUpdate();
    EXPECT_EQ(m_game->m_processorMenuTicks, 1);
}

TEST_F(GameBaseFrame, EveryFrameCountsTheTracksObjectSoundMuteDownToZero)
{
    Track track;
    TrackTestAccess::setObjectSoundsMuted(track, 2);
    m_game->m_pTrack = &track;
    m_game->prepareTick(false);
    EXPECT_EQ(track.getObjectSoundsMuted(), 1);
    m_game->prepareTick(true);
    m_game->prepareTick(false);
    EXPECT_EQ(track.getObjectSoundsMuted(), 0);
    m_game->m_pTrack = nullptr;
}

TEST_F(GameBaseFrame, SwitchUninitsAndDeletesBeforeTheNewInitAndWarnsOnTheSameId)
{
    EXPECT_TRUE(m_game->switchState(new ScriptedState(GameState::TypePlay, "a", m_log)));
    std::string log;
    {
        zvtest::LogCapture capture;
        // The switch goes ahead, and its answer is the new state's init.
        EXPECT_FALSE(m_game->switchState(new ScriptedState(GameState::TypePlay, "b", m_log, false)));
        log = capture.finish();
    }
    EXPECT_NE(log.find("Switching state to same as current state 1\n"), std::string::npos) << log;
    EXPECT_EQ(m_log, (std::vector<std::string>{"a.init", "a.uninit", "a.deleted", "b.init"}));

    zvtest::LogCapture capture;
    EXPECT_TRUE(m_game->switchState(new ScriptedState(GameState::TypeEditor, "c", m_log)));
    EXPECT_EQ(capture.finish().find("Switching state"), std::string::npos);
    EXPECT_EQ(m_game->m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeEditor));
}

TEST_F(GameBaseFrame, ASwitchQueuedFromRowZeroRunsInTheSamePass)
{
    finishStartup();
    m_game->switchState(new ScriptedState(GameState::TypeMenus, "menus", m_log));
    queue().queueOperation(new Action([this] {
                               m_log.push_back("start");
                               queue().queueOperation(
                                   new DOSwitchGameState(new ScriptedState(GameState::TypePlay, "play", m_log)), 0, 0);
                           }),
                           0, 0);
    m_log.clear();
    m_game->prepareTick(false);
    // Switched between the operations and the state's own frame step.
    EXPECT_EQ(m_log, (std::vector<std::string>{"start", "menus.uninit", "menus.deleted", "play.init",
                                               "play.prepareTick"}));
    EXPECT_EQ(queue().getCount(0), 0u);

    // A switch that never ran takes its state with it.
    m_log.clear();
    queue().queueOperation(new DOSwitchGameState(new ScriptedState(GameState::TypeGarage, "garage", m_log)), 0, 5);
    delete m_game->m_pDelayedOperationQueue;
    m_game->m_pDelayedOperationQueue = nullptr;
    EXPECT_EQ(m_log, (std::vector<std::string>{"garage.deleted"}));
}

TEST_F(GameBaseFrame, TheDefaultMenuTickIsSilentOnlyInTheMenus)
{
    finishStartup();
    const struct {
        uint32_t m_type;
        int m_processorTicks;
    } cases[] = {{GameState::TypeMenus, 0}, {GameState::TypePlay, 1}, {GameState::TypeReplay, 1},
                 {GameState::TypeEditor, 1}, {GameState::TypeGarage, 1}};
    for (const auto& c : cases) {
        m_game->switchState(new ScriptedState(c.m_type, "state", m_log));
        m_game->m_processorMenuTicks = 0;
        m_game->menuUpdate();
        m_game->renderUpdate();
        EXPECT_EQ(m_game->m_processorMenuTicks, c.m_processorTicks) << "type " << c.m_type;
    }
}

TEST_F(GameBaseFrame, MenuRowsWaitForTheMenuManager)
{
    std::vector<int> ran;
    queue().queueOperation(new Action([&ran] { ran.push_back(7); }), 7, 0);
    queue().queueOperation(new Action([&ran] { ran.push_back(6); }), 6, 0);
    for (int frame = 0; frame < 3; ++frame) {
        m_game->prepareTick(false);
        m_game->menuUpdate();
        m_game->renderUpdate();
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue().getCount(6), 1u);
    EXPECT_EQ(queue().getCount(7), 1u);

    {
        zvtest::LogCapture capture;
        m_game->setMenuManagerReady();
        EXPECT_NE(capture.finish().find("Set MenuManager Ready!\n"), std::string::npos);
    }
    m_game->prepareTick(false);
    m_game->menuUpdate();
    m_game->renderUpdate();
    EXPECT_EQ(ran, (std::vector<int>{6, 7}));
}

// The Menu and Render rows on threads of their own, started and awaited each frame by this thread
// as the main loop does. A row-6 operation waits until the Render row has drawn the state, right
// before its wait for the menus, and then writes the frame's number after a varying amount of
// work; the Render row, once past its wait, must read that number.
TEST_F(GameBaseFrame, TheRenderRowDrawsTheMenusOnlyAfterTheMenuFrameIsDone)
{
    constexpr int kFrames = 10000;
    {
        zvtest::LogCapture quiet;
        m_game->setMenuManagerReady();
    }
    int written = -1;
    std::atomic<int> frame{0};
    std::atomic<int> drawn{-1};
    m_game->switchState(new DrawingState([&drawn, &frame] {
        drawn.store(frame.load(std::memory_order_relaxed), std::memory_order_release);
        drawn.notify_all();
    }));
    Action writer(
        [&written, &frame, &drawn] {
            const int current = frame.load(std::memory_order_relaxed);
            for (int seen = drawn.load(std::memory_order_acquire); seen != current;
                 seen = drawn.load(std::memory_order_acquire))
                drawn.wait(seen, std::memory_order_acquire);
            volatile uint32_t spin = 0;
            for (int i = 0; i < (current % 64) * 50; ++i)
                spin = spin + 1;
            written = current;
        },
        true);

    std::counting_semaphore<2> menuStart(0), renderStart(0), menuDone(0), renderDone(0);
    std::atomic<bool> quit{false};
    std::vector<int> mismatches;
    std::thread menu([&] {
        for (;;) {
            menuStart.acquire();
            if (quit.load())
                return;
            m_game->menuUpdate();
            menuDone.release();
        }
    });
    std::thread render([&] {
        for (;;) {
            renderStart.acquire();
            if (quit.load())
                return;
            m_game->renderUpdate();
            if (written != frame.load(std::memory_order_relaxed))
                mismatches.push_back(frame.load(std::memory_order_relaxed));
            renderDone.release();
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        frame.store(i, std::memory_order_relaxed);
        queue().queueOperation(&writer, 6, 0);
        renderStart.release();
        menuStart.release();
        menuDone.acquire();
        renderDone.acquire();
        m_game->prepareTick(false);
    }
    quit.store(true);
    menuStart.release();
    renderStart.release();
    menu.join();
    render.join();
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " frames drew an unfinished menu frame, first "
                                    << mismatches.front();
}

// A pad feeds the mapper (service 9); the clock is the test's.
class GameBaseMenuKeys : public GameBaseFrame {
protected:
    void SetUp() override
    {
        GameBaseFrame::SetUp();
        // Button 1 is the digital pad's left: LEFT and DIGITAL_LEFT. Button 2 stands for the
        // analog stick to the right: RIGHT alone.
        m_feed.bindDigitalLeft();
        m_feed.mapper.bind(1, m_feed.pad.m_id, 2);
        zvtest::giveMainMenuMovie(*m_game);
    }

    // Holds the button for a second in 10 ms frames; the times at which the key went down again.
    std::vector<uint32_t> holdFor1s(uint32_t code, uint32_t key)
    {
        std::vector<uint32_t> presses;
        const uint32_t start = m_feed.now;
        m_feed.button(code, true);
        for (uint32_t t = 0; t <= 1000; t += 10) {
            m_feed.now = start + t;
            const bool wasDown = m_game->isMenuKeyDown(0, key);
            m_game->menuUpdate();
            m_game->renderUpdate();
            if (!wasDown && m_game->isMenuKeyDown(0, key))
                presses.push_back(t);
            m_feed.endFrame();
        }
        m_feed.button(code, false);
        m_feed.now += 1000;
        m_game->menuUpdate();
        m_game->renderUpdate();
        EXPECT_FALSE(m_game->isMenuKeyDown(0, key));
        return presses;
    }

    zvtest::MenuPadFeed m_feed;
};

TEST_F(GameBaseMenuKeys, AHeldDirectionRepeatsAndTheStickAloneNeedsAnalogNavigation)
{
    const std::vector<uint32_t> rhythm{0, 600, 700, 800, 900, 1000};
    m_game->m_analogMenuNavigation = 0;
    EXPECT_EQ(holdFor1s(1, 255), rhythm) << "digital left";
    EXPECT_TRUE(holdFor1s(2, 254).empty()) << "stick right without analog navigation";
    m_game->m_analogMenuNavigation = 1;
    EXPECT_EQ(holdFor1s(2, 254), rhythm) << "stick right with analog navigation";
    EXPECT_EQ(holdFor1s(1, 255), rhythm) << "digital left with analog navigation";
}

// Every frame reports the keys of all four controllers; only a report that changes a key names
// its controller as the one the menus' "getControllerIndex" answers.
TEST_F(GameBaseMenuKeys, OnlyAChangedKeyNamesItsController)
{
    const auto frames = [this](int count) {
        for (int i = 0; i < count; ++i) {
            m_game->menuUpdate();
            m_game->renderUpdate();
            m_feed.endFrame();
        }
    };
    kz::FlashMenuHost::setControllerIndex(2);
    frames(3);
    EXPECT_EQ(kz::FlashMenuHost::getControllerIndex(), 2) << "no key changed";

    m_feed.pad.m_user = 1;
    m_feed.button(1, true);
    frames(1);
    EXPECT_TRUE(m_game->isMenuKeyDown(1, 255));
    EXPECT_EQ(kz::FlashMenuHost::getControllerIndex(), 1);
    // Held without a repeat yet: the key goes up once, then nothing changes.
    frames(1);
    EXPECT_FALSE(m_game->isMenuKeyDown(1, 255));
    kz::FlashMenuHost::setControllerIndex(2);
    frames(3);
    EXPECT_EQ(kz::FlashMenuHost::getControllerIndex(), 2);
    kz::FlashMenuHost::setControllerIndex(0);
}

} // namespace
