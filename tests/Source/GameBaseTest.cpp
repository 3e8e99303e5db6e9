#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/UserInterface/tMenuProfileNotices.h"
#include "Source/UserInterface/tMenuWorldNotices.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"
#include "Source/tLoadThread.h"
#include "Source/tProgram.h"
#include "kz/base/kzTime.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzTimerManager.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "platform/sound/soundOutput.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/swf_writer.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds every open of a path that contains the watched name until released, so that a test can
// keep the start-up job inside its first step.
class OpenLatch : public kz::file::FileOperationHandler {
public:
    explicit OpenLatch(const char* watched) : m_watched(watched) {}

    int onFileOperation(const kz::String& path, int operation, bool failed) override
    {
        (void)operation;
        (void)failed;
        if (std::string(path.getData()).find(m_watched) == std::string::npos)
            return 0;
        std::unique_lock<std::mutex> hold(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return !m_holding; });
        return 0;
    }
    void hold()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holding = true;
    }
    void waitReached()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_reached; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_holding = false;
        }
        m_changed.notify_all();
    }

private:
    std::string m_watched;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_reached = false;
};

std::string stringsFile(const char* id, const char* text)
{
    return std::string("<root><string name=\"") + id + "\"><value>" + text + "</value></string></root>\n";
}

// What GameBase needs of the engine around it: the thread manager, a file manager over a scratch
// folder (service 22), a work manager (service 28), and a Program that has not been initialised,
// whose main loop belongs to the test's thread.
class GameBaseStartup : public testing::Test {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        // A manager left by an earlier test is taken over (and deleted in TearDown), not replaced.
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        m_files->setFileOperationHandler(&m_latch);
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_work = kz::thread::WorkManager::create(2);
        kz::registerService(m_work, kz::ServiceWorkManager);
        m_scratch.write("localization/english/strings.xml", stringsFile("BASE_TEXT", "base"));
        m_scratch.write("localization/english/pack0.xml", stringsFile("PACK0_TEXT", "pack 0"));
        m_scratch.write("localization/english/pack98.xml", stringsFile("PACK98_TEXT", "pack 98"));
        m_game = kz::Singleton<GameBase>::createInstance();
    }
    void TearDown() override
    {
        kz::Singleton<GameBase>::destroyInstance();
        kz::unregisterService(kz::ServiceWorkManager);
        delete m_work;
        kz::unregisterService(kz::ServiceFileManager);
        m_files.reset();
        kz::thread::ThreadManager::destroyInstance();
    }

    zvtest::ScratchFolder m_scratch{"gamebase"};
    kz::ServiceRegistry m_registry;
    OpenLatch m_latch{"objectcollection.xml"};
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::thread::WorkManager* m_work = nullptr;
    Program m_program;
    GameBase* m_game = nullptr;
};

using zvtest::expectInOrder;

TEST(GameBaseLanguages, ChoiceLocaleCodeAndMenuFont)
{
    const struct {
        int32_t steam;
        int32_t system;
        int32_t language;
        const char* locale;
        const char* font;
    } cases[] = {
        {352, 159, 352, "pt-BR", "fonts/FGD_BoldItalic.ttf"},
        {351, -1, 351, "en-US", "fonts/FGD_BoldItalic.ttf"},
        {242, -1, 242, "en-US", "fonts/MD_CGothic_L.ttf"},
        {-1, 159, 159, "de-DE", "fonts/FGD_BoldItalic.ttf"},
        {1000, 127, 126, "en-US", "fonts/FGD_BoldItalic.ttf"},
        {83, -1, 83, "en-US", "fonts/MYingHeiC-Bold-Big5HKSCS.ttf"},
        {84, -1, 84, "en-US", "fonts/MYingHeiBold18030C.ttf"},
        {211, -1, 211, "en-US", "fonts/MYingHei_JIS0208C.ttf"},
        {412, -1, 412, "es-ES", "fonts/FGD_BoldItalic.ttf"},
    };
    for (const auto& c : cases) {
        const int32_t language = GameBase::chooseLanguage(c.steam, c.system);
        EXPECT_EQ(language, c.language) << c.steam << " " << c.system;
        EXPECT_STREQ(GameBase::getLocaleCode(language), c.locale) << language;
        EXPECT_STREQ(GameBase::getMenuFontFile(language), c.font) << language;
    }
    for (int32_t unsupported : {-1, 0, 125, 127, 353, 0x7FFFFFFF})
        EXPECT_FALSE(GameBase::isSupportedLanguage(unsupported)) << unsupported;
}

// The profile and the world tell the menus and services through the game object's notices while
// it lives, and nobody once it is gone.
TEST_F(GameBaseStartup, TheGameObjectPutsInTheMenusNoticesForItsLifetime)
{
    EXPECT_NE(dynamic_cast<MenuProfileNotices*>(&profileNotices()), nullptr);
    EXPECT_NE(dynamic_cast<MenuWorldNotices*>(&worldNotices()), nullptr);
    kz::Singleton<GameBase>::destroyInstance();
    EXPECT_EQ(dynamic_cast<MenuProfileNotices*>(&profileNotices()), nullptr);
    EXPECT_EQ(dynamic_cast<MenuWorldNotices*>(&worldNotices()), nullptr);
    m_game = kz::Singleton<GameBase>::createInstance();
}

// The world's context is the one its track was made with: a track the game object makes answers
// with the game's state, a track without a game with none.
TEST_F(GameBaseStartup, ATrackAsksTheGameItWasMadeWith)
{
    Track gameTrack(m_game->worldContext());
    const Track alone;
    ASSERT_EQ(m_game->m_pGameState, nullptr);
    EXPECT_EQ(gameTrack.worldContext().gameStateKind(), WorldContext::kNoGameState);
    zvtest::IdleGameState editor(GameState::TypeEditor);
    m_game->m_pGameState = &editor;
    EXPECT_EQ(gameTrack.worldContext().gameStateKind(), WorldContext::KindEditor);
    EXPECT_EQ(alone.worldContext().gameStateKind(), WorldContext::kNoGameState);
    EXPECT_EQ(&alone.worldContext(), &WorldContext::absent());
    m_game->m_pGameState = nullptr;
    // Before init the game has no program: the track's clock is the absent one.
    EXPECT_EQ(&gameTrack.worldContext().logicClock(), &LogicClock::absent());
}

TEST_F(GameBaseStartup, InitRunsItsStepsInOrderAndTheJobFinishesOnAWorker)
{
    zvtest::LogCapture log;
    ASSERT_TRUE(m_game->init(&m_program));

    // Neither Steam nor a system language here: English, with the base strings and pack 98's.
    EXPECT_EQ(m_game->getLanguage(), GameBase::kEnglish);
    auto* strings = kz::getService<kz::localization::Localizator>();
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->getLanguage(), GameBase::kEnglish);
    for (const char* id : {"BASE_TEXT", "PACK0_TEXT", "PACK98_TEXT"})
        EXPECT_TRUE(strings->hasString(id)) << id;
    EXPECT_NE(m_game->m_pDelayedOperationQueue, nullptr);
    // The script machine, made before the library, is the current one and the Program's.
    ASSERT_NE(m_program.getScriptMachine(), nullptr);
    EXPECT_EQ(kz::SquirrelVirtualMachine::getCurrent(), m_program.getScriptMachine());
    ASSERT_NE(m_game->m_pTrackResult, nullptr);
    EXPECT_EQ(m_game->m_pTrackResult->m_index0, -1);
    ASSERT_NE(m_game->m_pEnduranceState, nullptr);
    EXPECT_FALSE(m_game->m_pEnduranceState->isActive());
    ASSERT_NE(m_game->m_pTrack, nullptr);
    // The start-up job started the track world; no track is loaded yet. init does not wait for the
    // job's last steps.
    m_game->waitForStartupJob();
    EXPECT_EQ(m_game->m_pTrack->getState(), Track::StateInited);
    EXPECT_EQ(&m_game->m_pTrack->worldContext(), &m_game->worldContext());
    // The track steers the logic clock of the program the game was given.
    EXPECT_EQ(&m_game->m_pTrack->worldContext().logicClock(), static_cast<LogicClock*>(&m_program));
    EXPECT_EQ(m_game->logicClock().frameStart(), m_program.getMainLoop().getFrameStart());
    // Start-up ends in the menus, with no text request pending.
    ASSERT_NE(m_game->m_pGameState, nullptr);
    EXPECT_EQ(m_game->m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeMenus));
    ASSERT_NE(m_game->m_pVirtualKeyboard, nullptr);
    EXPECT_FALSE(m_game->m_pVirtualKeyboard->isOpen());
    EXPECT_NE(m_game->m_pBikeMovementRecorder, nullptr);
    EXPECT_NE(m_game->m_pStatsHandler, nullptr);
    // The bike catalogue exists even without a bikes file, empty.
    ASSERT_NE(m_game->m_pBikeInfoManager, nullptr);
    EXPECT_EQ(m_game->m_pBikeInfoManager->getBikeCount(), 0);
    // init returned only once the loading screen had closed.
    LoadThreadClass* screen = m_game->getLoaderThread().getRunnable();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->getHandshake().isScreenClosed());
    // No "GameEntry.swf" here: the game runs without menus.
    EXPECT_NE(m_game->getMenuManager(), nullptr);
    EXPECT_EQ(m_game->getMenuMovie(), nullptr);

    m_game->shutdown();
    EXPECT_FALSE(m_game->getLoaderThread().isRunning());
    EXPECT_TRUE(m_game->isDone());
    EXPECT_EQ(m_game->m_pTrack, nullptr);
    EXPECT_EQ(m_game->m_pGameState, nullptr);
    EXPECT_EQ(m_game->m_pBikeInfoManager, nullptr);
    EXPECT_EQ(m_game->m_pBikeMovementRecorder, nullptr);
    EXPECT_EQ(m_game->m_pStatsHandler, nullptr);
    // What shutdown leaves goes with the object itself.
    EXPECT_NE(m_game->m_pDelayedOperationQueue, nullptr);
    EXPECT_NE(m_game->m_pTrackResult, nullptr);
    EXPECT_NE(m_game->m_pGameModeSupport, nullptr);
    EXPECT_NE(m_game->m_pVirtualKeyboard, nullptr);
    expectInOrder(log.finish(), {"Init start!\r\n", "Init flash & controls!\r\n", "Init lang!\r\n",
                                 "Init sound!\r\n",
                                 "Script machine ready (sandbox, 1000000 steps, 4 ms, 32 MiB, folder \"scripts/\")\r\n",
                                 "Init collection...\r\n", "LOADING DONE, Calling Loading SWF->exitLoadingScreen()\n",
                                 "Init menu manager...\r\n",
                                 "No main menu movie \"GameEntry.swf\": the game runs without menus\n",
                                 "Init menu manager...done.\r\n", "Load time "});
}

// A display of the size given whose frames go nowhere (service 12 while it lives).
class SizedDisplay : public kz::graphics::Display {
public:
    SizedDisplay(uint32_t width, uint32_t height) : Display(width, height) { kz::registerService(this, kz::ServiceDisplay); }
    ~SizedDisplay() override { kz::unregisterService(kz::ServiceDisplay); }
    void present(bool) override {}
    kz::graphics::Texture* getBackBuffer() override { return m_backBuffer; }
    void resize(uint32_t, uint32_t) override {}
};

// Start-up loads "GameEntry.swf" as the main menu movie over the 3D frame, fitted to the display
// (InitRunsItsStepsInOrder... runs without the file).
TEST_F(GameBaseStartup, InitLoadsTheMainMenuMovieOverTheFrameAtTheDisplaysSize)
{
    const std::vector<uint8_t> movie =
        gameswf::swf_writer::write(*gameswf::test::make_movie({{"var entry = 'GameEntry';"}}), false);
    m_scratch.write("GameEntry.swf", std::string(movie.begin(), movie.end()));
    SizedDisplay display(640, 360);
    zvtest::LogCapture log;
    ASSERT_TRUE(m_game->init(&m_program));
    kz::FlashMovie* entry = m_game->getMenuMovie();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getHost(), m_game->getMenuManager());
    EXPECT_FALSE(entry->isBackgroundOpaque());
    const gameswf::root::viewport& viewport = entry->getRoot()->get_viewport();
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.height, 360);
    gameswf::as_value entryName;
    ASSERT_TRUE(entry->getRoot()->get_root_clip()->get_member("entry", &entryName));
    EXPECT_EQ(entryName.to_string(), "GameEntry");
    m_game->shutdown();
    EXPECT_EQ(m_game->getMenuMovie(), nullptr);
    EXPECT_EQ(m_game->getMenuManager(), nullptr);
    EXPECT_EQ(log.finish().find("No main menu movie"), std::string::npos);
}

TEST_F(GameBaseStartup, RunLogsItsStepsAndPostsTheClockResetToTheLoop)
{
    zvtest::LogCapture log;
    ASSERT_TRUE(m_game->init(&m_program));
    m_game->shutdown();
    expectInOrder(log.finish(), {"Init collection...done.\r\n", "Splash initialization time ",
                                 "m_pTrack->postInit();!\r\n", "m_pProgram->resetLogicTime();\r\n"});

    // The job ran on a worker, so the reset waits for the loop's own thread.
    MainLoop& loop = m_program.getMainLoop();
    ASSERT_TRUE(loop.hasPendingReset());
    const int64_t before = static_cast<int64_t>(kz::time::getMicroseconds());
    loop.runFrame();
    EXPECT_FALSE(loop.hasPendingReset());
    // Reset to the frame's start, then one tick on.
    EXPECT_GE(loop.getLogicClock(), before + MainLoop::kTickMicroseconds);
}

// A game whose loading screen hangs in its platform request until its thread is stopped.
class GameWithHungScreen : public GameBase {
protected:
    LoadThreadClass* createLoadingScreen() override
    {
        struct HungScreen : LoadThreadClass {
            HungScreen() : LoadThreadClass(Record{}) {}
            void requestSaveData() override { getHandshake().pause(60000); }
        };
        return new HungScreen();
    }
};

TEST_F(GameBaseStartup, ALoadingScreenThatNeverClosesIsStoppedAndJoinedBeforeTheMenus)
{
    GameWithHungScreen game;
    game.setLoadingScreenBound(50);
    zvtest::LogCapture log;
    ASSERT_TRUE(game.init(&m_program));
    EXPECT_FALSE(game.getLoaderThread().isRunning());
    expectInOrder(log.finish(), {"The loading screen did not close within 50 ms; its thread is stopped\n",
                                 "Init menu manager...\r\n"});
    game.shutdown();
}

TEST_F(GameBaseStartup, AQuitWhileTheJobIsHeldWaitsForIt)
{
    m_latch.hold();
    ASSERT_TRUE(m_game->init(&m_program));
    m_latch.waitReached();
    // init has returned while the job is still in its first step.
    EXPECT_FALSE(m_game->isDone());
    EXPECT_FALSE(m_program.getMainLoop().hasPendingReset());

    std::atomic<bool> finished{false};
    std::thread quit([&] {
        m_game->shutdown();
        finished.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished.load());
    EXPECT_FALSE(m_game->isDone());

    m_latch.release();
    quit.join();
    EXPECT_TRUE(finished.load());
    // Done only once run had returned: its last step had posted the reset.
    EXPECT_TRUE(m_game->isDone());
    EXPECT_TRUE(m_program.getMainLoop().hasPendingReset());
}

// A job that does not end by the stop deadline: shutdown gives up, logged, and keeps the track and
// the managers the job works on; once the job has ended, the next shutdown goes through.
TEST_F(GameBaseStartup, AQuitWhileTheJobIsHeldPastTheDeadlineKeepsWhatTheJobUses)
{
    m_latch.hold();
    ASSERT_TRUE(m_game->init(&m_program));
    m_latch.waitReached();
    m_game->setStopDeadlineMs(50);

    zvtest::LogCapture log;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_game->shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    expectInOrder(log.finish(), {"The start-up job did not end within 50 ms\n",
                                 "The game is not shut down: the start-up job still uses its track and managers\n"});
    EXPECT_NE(m_game->m_pTrack, nullptr);
    EXPECT_NE(m_game->m_pGameState, nullptr);
    EXPECT_FALSE(m_game->isDone());

    m_latch.release();
    m_game->setStopDeadlineMs(kz::thread::ThreadLife::kDefaultDeadlineMs * 6);
    EXPECT_TRUE(m_game->shutdown());
    EXPECT_TRUE(m_game->isDone());
    EXPECT_EQ(m_game->m_pTrack, nullptr);
}

TEST_F(GameBaseStartup, WithoutAWorkManagerTheJobRunsInsideInit)
{
    kz::unregisterService(kz::ServiceWorkManager);
    ASSERT_TRUE(m_game->init(&m_program));
    EXPECT_TRUE(m_game->isDone());
    // Run on the loop's own thread, the reset applied at once.
    EXPECT_FALSE(m_program.getMainLoop().hasPendingReset());
    // The job made the trigger system for the track; it goes before the track does.
    ASSERT_NE(m_game->m_pTriggerSystemManager, nullptr);
    EXPECT_EQ(&m_game->m_pTriggerSystemManager->getTrack(), m_game->m_pTrack);
    m_game->shutdown();
    EXPECT_EQ(m_game->m_pTriggerSystemManager, nullptr);
}

uint32_t g_timerClock = 5000;
uint32_t timerClock()
{
    return g_timerClock;
}

TEST_F(GameBaseStartup, TheRaceTickComesAfterTheTrackAndGoesWithItsLeaderTimeoutStopped)
{
    zvtest::LogCapture quiet;
    ASSERT_TRUE(m_game->init(&m_program));
    ASSERT_NE(m_game->m_pGameInfo, nullptr);
    EXPECT_EQ(m_game->m_pGameInfo->getSelectedEvent(), 0);
    ASSERT_NE(m_game->m_pUserInputRecorder, nullptr);
    EXPECT_EQ(m_game->m_pUserInputRecorder->getRecordedBikeNumber(), 0);
    EXPECT_EQ(m_game->m_pUserInputRecorder->getMode(), UserInputRecorder::ModeIdle);
    GameProcessor* processor = m_game->m_pGameProcessor;
    ASSERT_NE(processor, nullptr);
    Track& track = *m_game->m_pTrack;
    EXPECT_EQ(&processor->getTrack(), &track);
    // init made it one of the track's listeners.
    EXPECT_FALSE(track.addCrashListener(processor));

    // An online race with one bike past the finish and one still riding: the leader timeout is
    // pending when the game shuts down.
    kz::system::TimerManager timers;
    timers.setClock(&timerClock);
    processor->setTimerManager(&timers);
    TrackTestAccess::setGameType(track, Track::GameTypeGlobalMultiplayer);
    auto* finished = new Bike(track, 0);
    finished->addFlags(Bike::FlagFinishReached);
    TrackTestAccess::addLocalBike(track, finished);
    TrackTestAccess::addRemoteBike(track, new Bike(track, 0));
    processor->onLocalBikeFinished(*finished);
    ASSERT_EQ(timers.getTimerCount(), 1u);

    m_game->shutdown();
    EXPECT_EQ(m_game->m_pGameProcessor, nullptr);
    EXPECT_EQ(m_game->m_pUserInputRecorder, nullptr);
    EXPECT_TRUE(timers.isEmpty());
    timers.poll(g_timerClock + 10000);
}

// The sound service is made by init, silent or not, loads the game's project and leaves slot 36
// with the game object.
TEST_F(GameBaseStartup, TheSoundServiceComesWithInitAndGoesWithTheGame)
{
    for (const auto output : {platform::sound::OutputKind::None, platform::sound::OutputKind::Loopback}) {
        SCOPED_TRACE(static_cast<int>(output));
        platform::sound::selectOutput(output);
        if (m_game == nullptr)
            m_game = kz::Singleton<GameBase>::createInstance();
        ASSERT_TRUE(m_game->init(&m_program));
        auto* sound = dynamic_cast<kz::soundsystem::SoundSystemFMOD*>(
            kz::getService<kz::soundsystem::SoundSystem>());
        ASSERT_NE(sound, nullptr);
        const bool loopback = output == platform::sound::OutputKind::Loopback;
        EXPECT_EQ(sound->isInitialised(), loopback);
        EXPECT_STREQ(sound->getProjectName().getData(), loopback ? "ZorvanKVQ" : "");
        EXPECT_EQ(kz::soundsystem::getActiveSoundSystem() != nullptr, loopback);
        m_game->shutdown();
        kz::Singleton<GameBase>::destroyInstance();
        m_game = nullptr;
        EXPECT_EQ(kz::getService(kz::ServiceSoundSystem), nullptr);
    }
    platform::sound::selectOutput(platform::sound::OutputKind::Devices);
}

TEST(GameBaseLifetime, DestroyedWithoutInitWaitsForNothing)
{
    kz::ServiceRegistry registry;
    GameBase* game = kz::Singleton<GameBase>::createInstance();
    EXPECT_FALSE(game->hasPendingInvite());
    kz::Singleton<GameBase>::destroyInstance();
    EXPECT_EQ(kz::getService(kz::ServiceLocalizator), nullptr);
}

} // namespace
