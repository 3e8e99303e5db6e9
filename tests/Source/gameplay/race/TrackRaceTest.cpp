/*
 * Drives a Track through loading, countdown, race and finish, and checks its states, tick counts,
 * log lines and listener notices along the way. The fixture puts time and chance in the test's
 * hands: the clock moves when a test advances it, the random source returns a fixed number, and
 * ticked() runs the tick logic while collecting its log and results. A test enters where it needs
 * to, by setting a state or tick count directly or by saving an empty track and loading it back.
 * The path under test runs from StateLoading through StateLoadingGraphics, StateLoaded,
 * StateStarting and StateStarted to StateRaceFinished, and a load error ends in StateNone.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_race_test {

using kz::BaseObject;
using Entry = TrackObjectData::Entry;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

// Every notice a load listener receives, in order.
class RecordingListener : public ITrackLoadListener {
public:
    // Notices are kept as plain text so that a test can compare the whole sequence, order
    // included, with one vector.
    void notifyPreTrackLoad() override { notices.push_back("pre"); }
    void notifyPostTrackLoad() override { notices.push_back("post"); }
    void notifyTrackLoadResult(int32_t error, bool afterParsing) override
    {
        // The error code comes first, then 1 or 0 for afterParsing: error 1025 reported after
        // parsing reads "result 1025 1".
        notices.push_back("result " + std::to_string(error) + (afterParsing ? " 1" : " 0"));
    }
    void notifyTrackSaveResult(int32_t) override {}
    std::vector<std::string> notices;
};

// A track with the physics services, a checkpoint library (start, middle and finish types and
// the line marker), an engine clock driven by hand and the track's own loader.
class TrackRace : public testing::Test {
protected:
    // The library is filled before it is registered as a service, so whoever looks the service up
    // finds the checkpoint types and the marker already there.
    TrackRace()
    {
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        // entry() hands out const pointers because the game data of objects takes them that way;
        // the library wants a mutable one, hence the cast. The entries themselves are not const
        // objects.
        for (const uint32_t type :
             {Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle, Track::kTypeCheckpointFinish})
            m_library.registerEntry(const_cast<Entry*>(entry(type, Track::kCheckpointGroup)));
        auto* markerEntry = const_cast<Entry*>(entry(librarytypes::kCheckpointMarker, 0));
        // The marker entry is the one that gets a prototype object. adopt() takes over the
        // reference that new created, so nothing here releases it.
        markerEntry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(new kz::graphics::engine::DummyObject());
        m_library.registerEntry(markerEntry);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        // The file manager is a global. One that exists already is used as it is and m_files stays
        // null; otherwise one is created here and belongs to the fixture.
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        m_track->setTrackLoader(m_loader.get());
        // A fixed draw makes results repeatable: 7 % 2 gives sound set 1. A test that needs
        // another result sets its own source.
        m_track->setRandomSource([] { return 7; });
        m_track->addLoadListener(&m_listener);
    }
    ~TrackRace() override
    {
        // The loader was built on a reference to the track, so it goes first. The track follows
        // while the library service, the listener and the file manager still exist.
        m_loader.reset();
        m_track.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        // m_files is null when the manager was there before the fixture, and deleting null does
        // nothing. Putting the saved pointer back keeps the global from pointing at the deleted
        // manager.
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }
    const Entry* entry(uint32_t id, uint32_t groupFlags)
    {
        // Each entry has its own allocation, so pointers held by the library and by game data stay
        // valid when the vector grows. The fixture owns the entries until after the track is gone.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        m_entries.back()->gameGroupFlags = groupFlags;
        return m_entries.back().get();
    }
    // A checkpoint object added as a track file adds it (never refused).
    BaseObject* checkpointAt(float x)
    {
        // The creator's reference is not released here. Callers use the returned pointer to
        // identify the object, which still works as a comparison once the track has removed it.
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = entry(Track::kTypeCheckpointMiddle, Track::kCheckpointGroup);
        made->setGameData(data);
        made->setPosition(Vec3(x, 0, 0));
        EXPECT_TRUE(m_track->addObject(made, nullptr, nullptr, true, false, false));
        return made;
    }
    void straightLine()
    {
        // One line along x from 0 to 1000. The gates placed by the checkpoint test, at x from 20
        // to 740, all lie beside it.
        DrivingLineSet& set = m_track->getDrivingLines();
        set.setLineCount(1);
        zvtest::addLinePoints(set, {Vec2(0, 0), Vec2(500, 0), Vec2(1000, 0)});
        set.update();
    }
    // An empty track file as the engine's own writer saves it.
    std::string savedTrackFile()
    {
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        // The buffer is written out by its size and not as a C string, because the binary data may
        // hold zero bytes.
        EXPECT_EQ(m_loader->saveTrack(out, true), 0);
        return m_folder.write("race.trk", std::string(out.getData(), out.getData() + out.getSize()));
    }
    std::string ticked(int ticks = 1)
    {
        // Each call has a capture of its own, so the returned text covers just these ticks. The
        // tick results are appended to m_results, which a test clears before it reads index 0.
        zvtest::LogCapture capture;
        for (int i = 0; i < ticks; ++i)
            m_results.push_back(m_track->runTickLogic());
        return capture.finish();
    }
    // Members are destroyed in reverse order, so the services, physics and clock declared first
    // outlive the track and its loader. The loader must stay below the track, since its
    // initializer dereferences m_track.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::ScratchFolder m_folder{"trackrace"};
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    kz::graphics::engine::ObjectCollection m_library;
    std::vector<std::unique_ptr<Entry>> m_entries;
    RecordingListener m_listener;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    std::vector<bool> m_results;
};

// ---- The state machine and load completion ----

TEST_F(TrackRace, AStartRequestedWhileLoadingWaitsForTheFirstLoadedTick)
{
    // A request made during loading sets a flag and leaves the state alone. The first tick in
    // StateLoaded takes the flag, clears it and moves on to StateStarting.
    m_track->setState(Track::StateLoading);
    m_track->requestStart();
    EXPECT_EQ(m_track->getState(), Track::StateLoading) << "only remembered";
    EXPECT_TRUE(m_track->isStartRequested());
    m_track->setState(Track::StateLoaded);
    const std::string text = ticked();
    EXPECT_EQ(zvtest::countInLog(text, "Calling start on request\n"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Setting state StateLoaded --> StateStarting\n"), 1);
    EXPECT_EQ(m_track->getState(), Track::StateStarting);
    EXPECT_FALSE(m_track->isStartRequested());
    // The tick that performs the start does not count as a countdown poll, so the countdown still
    // stands at 0 after it.
    EXPECT_EQ(m_track->getCountdownTicks(), 0);
    EXPECT_EQ(zvtest::countInLog(ticked(), "Calling start on request\n"), 0) << "performed once";

    // Once loaded, a request starts at once.
    m_track->setState(Track::StateLoaded);
    m_track->requestStart();
    EXPECT_EQ(m_track->getState(), Track::StateStarting);
}

// Twenty-five gates go in, at x = 20, 50, 80 and so on up to 740. Adding them sets no limit; the
// cut to Track::kMaxCheckpoints happens in postLoadTrack().
TEST_F(TrackRace, ACompletedLoadKeepsTheFirstTwentyTwoCheckpoints)
{
    straightLine();
    std::vector<BaseObject*> gates;
    for (int i = 0; i < 25; ++i)
        gates.push_back(checkpointAt(20.0f + 30.0f * static_cast<float>(i)));
    ASSERT_EQ(m_track->getCheckpoints().getCount(), 25);
    EXPECT_EQ(m_track->postLoadTrack(0), 0);
    ASSERT_EQ(m_track->getCheckpoints().getCount(), Track::kMaxCheckpoints);
    int i = 0;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints())
        EXPECT_EQ(checkpoint->m_object, gates[static_cast<size_t>(i++)]) << "the first ones, in order";
    // Gates 22, 23 and 24 are the surplus. They leave the track's objects as well as the
    // checkpoint list; the pointers serve only as keys here and are not followed.
    for (size_t removed = 22; removed < gates.size(); ++removed)
        EXPECT_FALSE(m_track->getObjects().contains(gates[removed]));
    EXPECT_EQ(m_track->getState(), Track::StateLoadingGraphics);
    // There is no "pre" because postLoadTrack() is called directly, without loadFile() before it.
    // The post-load notice comes ahead of the result.
    EXPECT_EQ(m_listener.notices, (std::vector<std::string>{"post", "result 0 1"}));
    EXPECT_EQ(m_track->getRandomSoundSet(), 1) << "7 % 2";
}

// A completed load makes the local default camera (1) the fallback camera of a same-screen game
// and the global one (0) that of any other game.
TEST_F(TrackRace, ACompletedLoadPicksTheDefaultCameraOfTheGameType)
{
    straightLine();
    CameraObjectManager& cameras = *m_track->getCameraObjectManager();
    cameras.createDefaultCameras();
    ASSERT_NE(cameras.getDefaultCamera(0), cameras.getDefaultCamera(1));
    // The local game type appears twice, with another type between, so the choice is shown to
    // follow the current game type in both directions and not to stick after the first load.
    const struct {
        Track::GameType type;
        int32_t camera;
    } cases[] = {{Track::GameTypeLocalMultiplayer, 1},
                 {Track::GameTypeSinglePlayer, 0},
                 {Track::GameTypeLocalMultiplayer, 1},
                 {Track::GameTypeGlobalMultiplayer, 0}};
    for (const auto& c : cases) {
        TrackTestAccess::setGameType(*m_track, c.type);
        zvtest::LogCapture quiet;
        EXPECT_EQ(m_track->postLoadTrack(0), 0);
        EXPECT_EQ(cameras.getFallbackCamera(), static_cast<CameraObject*>(cameras.getDefaultCamera(c.camera))) << "game type " << c.type;
    }
}

TEST_F(TrackRace, AFailedLoadEndsInStateNoneWithoutThePostLoadNotice)
{
    // The state is set before the capture begins, so the one "Setting state" line counted below is
    // the change to StateNone made by the failure.
    m_track->setState(Track::StateLoading);
    // 4 % 2 gives sound set 0, where the fixture's 7 would give 1.
    m_track->setRandomSource([] { return 4; });
    zvtest::LogCapture capture;
    // The error passes through postLoadTrack() unchanged, so a caller sees the code that the
    // loader reported. Here it is 1025, as the notice text shows.
    EXPECT_EQ(m_track->postLoadTrack(TrackLoader::kFormatError), TrackLoader::kFormatError);
    const std::string text = capture.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Setting state "), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Setting state StateLoading --> StateNone\n"), 1);
    EXPECT_EQ(m_listener.notices, (std::vector<std::string>{"result 1025 1"}));
    EXPECT_EQ(m_track->getRandomSoundSet(), 0) << "drawn after a failure too";

    // A file that cannot be read takes the failure path: flag 0, nothing cleared.
    m_listener.notices.clear();
    // StateInited replaces the StateNone left by the first half, so that ending in StateNone is
    // again a real change.
    m_track->setState(Track::StateInited);
    EXPECT_EQ(m_track->loadFile(kz::String((m_folder.path() + "/missing.trk").c_str()), true, true),
              TrackLoader::kMissing);
    // Neither "pre" nor "post" is sent: the missing file is noticed before the pre-load notice,
    // and the trailing 0 says that parsing was never reached.
    EXPECT_EQ(m_listener.notices, (std::vector<std::string>{"result 1028 0"}));
    EXPECT_EQ(m_track->getState(), Track::StateNone);
}

TEST_F(TrackRace, EveryStateChangeLogsOneLineWithBothNames)
{
    // Saving and the change to StateInited come before the capture, which then holds just the
    // lines of the load.
    const std::string file = savedTrackFile();
    m_track->setState(Track::StateInited);
    zvtest::LogCapture capture;
    ASSERT_EQ(m_track->loadFile(kz::String(file.c_str()), true, true), 0);
    const std::string text = capture.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Setting state "), 2) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Setting state StateInited --> StateLoading\n"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Setting state StateLoading --> StateLoadingGraphics\n"), 1);
    EXPECT_EQ(m_listener.notices, (std::vector<std::string>{"pre", "post", "result 0 1"}));
    zvtest::LogCapture invalid;
    // 12 lies outside the named states. setState() still accepts it and logs <invalid> in place of
    // a name, first as the new state and then as the old one.
    m_track->setState(static_cast<Track::State>(12));
    m_track->setState(Track::StateNone);
    EXPECT_EQ(invalid.finish(), "Setting state StateLoadingGraphics --> <invalid>\n"
                                "Setting state <invalid> --> StateNone\n");
}

// ---- The tick ----

TEST_F(TrackRace, WithoutVirtualTextureWorkTheLoadIsDoneAtThreeSeconds)
{
    // loadFile() returns with the track in StateLoadingGraphics. The wait is measured from the
    // load on the fake clock, so 2999 ms is still short and one more millisecond completes it.
    ASSERT_EQ(m_track->loadFile(kz::String(savedTrackFile().c_str()), true, true), 0);
    m_clock.advance(2999);
    ticked();
    EXPECT_EQ(m_track->getState(), Track::StateLoadingGraphics);
    m_clock.advance(1);
    ticked();
    EXPECT_EQ(m_track->getState(), Track::StateLoaded);
}

// The line appears above 8000 and below 9000 ms, and again above 10000 and below 11000 ms. The
// bounds themselves are outside: 8000 and 9000 log nothing, 8001 and 8999 do.
TEST_F(TrackRace, TheSlowLoadLineIsLoggedOnlyInItsTwoWindows)
{
    ASSERT_EQ(m_track->loadFile(kz::String(savedTrackFile().c_str()), true, true), 0);
    uint64_t elapsed = 0;
    for (const auto& [at, logged] : std::vector<std::pair<uint64_t, bool>>{
             {3000, false}, {8000, false}, {8001, true}, {8999, true}, {9000, false}, {10000, false},
             {10001, true}, {10999, true}, {11000, false}, {20000, false}}) {
        SCOPED_TRACE(at);
        // The table holds times since the load while the clock takes steps, so the difference is
        // advanced: from 8001 to 8999 that is 998 ms.
        m_clock.advance(at - elapsed);
        elapsed = at;
        // Each tick from 3000 ms on ends in StateLoaded, so the state is put back for the next
        // row. This does not restart the load time, which keeps growing across the rows.
        m_track->setState(Track::StateLoadingGraphics);
        const std::string text = ticked();
        EXPECT_EQ(zvtest::countInLog(text, "Loaded track for " + std::to_string(at) + "ms\n"), logged ? 1 : 0);
        // The second count leaves out the time, which also rules out a line that reports some
        // other duration.
        EXPECT_EQ(zvtest::countInLog(text, "Loaded track for"), logged ? 1 : 0);
        EXPECT_EQ(m_track->getState(), Track::StateLoaded);
    }
}

TEST_F(TrackRace, TheTickHoldsTheRaceStepOnlyWhileCountingDown)
{
    // The loop steps through the enum by number and so relies on the states being consecutive,
    // with StateStarted and the states after it at the end.
    for (int32_t state = Track::StateNone; state <= Track::StateRaceFinished; ++state) {
        SCOPED_TRACE(state);
        m_track->setState(static_cast<Track::State>(state));
        TrackTestAccess::setRaceTicks(*m_track, 10);
        m_results.clear();
        ticked();
        // The tick result is false in StateStarting alone. A true result does not mean that race
        // time moved on: StateLoaded returns true and leaves the count at 10.
        EXPECT_EQ(m_results[0], state != Track::StateStarting);
        const bool stepped = state >= Track::StateStarted;
        EXPECT_EQ(m_track->getRaceTicks(), stepped ? 11u : 10u);
    }
}

TEST_F(TrackRace, PauseStopsTheRaceStep)
{
    m_track->setState(Track::StateStarted);
    m_track->setPauseMode(true);
    EXPECT_TRUE(m_track->isPaused());
    // Paused ticks are lost, not saved up: five ticks under pause leave the count at 0, and the
    // two after it give 2.
    ticked(5);
    EXPECT_EQ(m_track->getRaceTicks(), 0u);
    m_track->setPauseMode(false);
    ticked(2);
    EXPECT_EQ(m_track->getRaceTicks(), 2u);
    // A network race cannot stop: only the request is kept.
    TrackTestAccess::setGameType(*m_track, Track::GameTypeGlobalMultiplayer);
    m_track->setPauseMode(true);
    EXPECT_FALSE(m_track->isPaused());
    EXPECT_TRUE(m_track->isPauseRequested());
}

// The crates stand 11 and 59 units from the activation object, one within its volume of 20 and one
// well outside.
TEST_F(TrackRace, WithoutBikesTheTickActivatesAroundTheActivationObject)
{
    // The activation object stands at (1, 0, 0) with a volume of 20.
    const auto crate = [&](const Vec3& at) {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setGameData(new TrackObjectData());
        made->setPosition(at);
        kz::BulletObject* box = physicstest::makeBox(Vec3(0, 0, 0), true);
        made->addChild(box);
        // The parent holds the box after addChild(), so the creator's reference can go. The
        // returned pointer is borrowed and lives as long as the crate.
        box->release();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return box;
    };
    kz::BulletObject* near = crate(Vec3(12, 0, 0));
    kz::BulletObject* far = crate(Vec3(60, 0, 0));
    m_track->setState(Track::StateLoaded);
    ticked();
    EXPECT_FALSE(m_track->getActivatedObjects().contains(near)) << "no pass before the race";
    m_track->setState(Track::StateStarted);
    ticked();
    EXPECT_TRUE(m_track->getActivatedObjects().contains(near));
    EXPECT_FALSE(m_track->getActivatedObjects().contains(far));
}

// ---- Countdown, race step and finish ----

TEST_F(TrackRace, TheCountdownShowsFromPollSixtyOneAndStartsAtTwoForty)
{
    // Polls are counted from 1. A short countdown ends at poll 60 and normally becomes visible on
    // that same poll; with atOnce it is visible from poll 1 and still ends at 60.
    struct Case {
        bool shortCountdown, atOnce;
        int32_t firstVisible, start;
    };
    for (const Case& c : {Case{false, false, 61, 240}, Case{true, false, 60, 60}, Case{true, true, 1, 60}}) {
        SCOPED_TRACE(c.start + c.firstVisible);
        m_track->setState(Track::StateLoaded);
        m_track->requestStart();
        // The flag is cleared because a countdown left visible by the case before would be taken
        // for this case's first visible poll.
        TrackTestAccess::setCountdownVisible(*m_track, false);
        TrackTestAccess::setShortCountdown(*m_track, c.shortCountdown, c.atOnce);
        int32_t firstVisible = 0;
        int32_t start = 0;
        // The limit of 300 lies above the longest countdown of 240. If the race never starts, the
        // loop still ends and start stays 0, which the comparison below reports.
        for (int32_t poll = 1; poll <= 300 && start == 0; ++poll) {
            m_results.clear();
            ticked();
            if (firstVisible == 0 && m_track->isCountdownVisible())
                firstVisible = poll;
            if (m_track->getState() == Track::StateStarted)
                start = poll;
            // This holds for the starting poll too: the tick that switches to StateStarted still
            // returns false, and the race step begins with the next one.
            EXPECT_FALSE(m_results[0]);
        }
        EXPECT_EQ(firstVisible, c.firstVisible);
        EXPECT_EQ(start, c.start);
    }
}

TEST_F(TrackRace, TheNetworkedCountdownShowsEachOfTheLastThreeSecondsOnce)
{
    struct Case {
        int32_t remainingMs;
        const char* shown;
        bool hidesHeatInfo; // the menus' heat info goes once, the first time under 3.4 s
    };
    // The rows build on each other. 2400 ms lies in the third second from the end and shows 3;
    // 2100 ms lies in the same second, so nothing new is shown; 999 ms shows 1 although 2 was
    // never shown. At 0 and at 5000 ms there is no second to show.
    for (const Case& c : {Case{2400, "3", true}, Case{2100, nullptr, false}, Case{999, "1", false},
                          Case{0, nullptr, false}, Case{5000, nullptr, false}}) {
        SCOPED_TRACE(c.remainingMs);
        zvtest::LogCapture capture;
        m_track->showNetworkCountdown(c.remainingMs);
        // Without menus each call the countdown sends is logged as lost: only the countdown's own
        // lines count here.
        std::string text;
        std::istringstream lines(capture.finish());
        // getline() drops the line end, so it is added back for the exact comparison. rfind() with
        // position 0 matches only at the start of a line.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Lost MenuManager.", 0) != 0)
                text += line + "\n";
        const std::string hide = c.hidesHeatInfo ? "--------- Hiding heat info plate ------------\n" : "";
        EXPECT_EQ(text, hide + (c.shown == nullptr ? std::string()
                                                  : "Updating race countdown for second " + std::string(c.shown) + "\n"));
    }
    EXPECT_TRUE(m_track->isCountdownVisible());
}

TEST_F(TrackRace, TimeWarningsComeAtTheirTicksAndTheClockStopsAtThirtyMinutes)
{
    std::vector<uint32_t> plain;
    std::vector<uint32_t> urgent;
    // At 60 ticks a second the plain warnings fall at 15, 20, 25 and 29 minutes. The urgent ones
    // begin at 29:30 and come each second up to 30:00: (108000 - 106200) / 60 + 1 = 31. The loop
    // runs on to 110000 to show that none follow.
    for (uint32_t tick = 0; tick <= 110000; ++tick) {
        bool isUrgent = false;
        if (Track::timeLeftWarningAt(tick, isUrgent))
            (isUrgent ? urgent : plain).push_back(tick);
    }
    EXPECT_EQ(plain, (std::vector<uint32_t>{54000, 72000, 90000, 104400}));
    ASSERT_EQ(urgent.size(), 31u);
    EXPECT_EQ(urgent.front(), 106200u);
    EXPECT_EQ(urgent[1], 106260u);
    EXPECT_EQ(urgent.back(), 108000u);

    m_track->setState(Track::StateStarted);
    // Five ticks from 107998 would give 108003, but the count stops at the limit. There the finish
    // reason becomes 1 in place of the given 0; one tick below the limit the given reason is
    // returned.
    TrackTestAccess::setRaceTicks(*m_track, 107998);
    ticked(5);
    EXPECT_EQ(m_track->getRaceTicks(), Track::kRaceTickLimit);
    EXPECT_EQ(m_track->getFinishReason(0), 1);
    TrackTestAccess::setRaceTicks(*m_track, 107999);
    EXPECT_EQ(m_track->getFinishReason(2), 2) << "no local bike: the given reason";
}

TEST_F(TrackRace, ARankingRecordCarriesTheDistanceInTenThousandths)
{
    zvtest::LogCapture capture;
    // 12.34567 times 10000 is 123456.7, and the fraction is cut off, not rounded. The false
    // argument marks a bike that did not finish, which gives "DNF" in the log and flag value 2;
    // with true the flags are 0.
    const Track::RankingEntry entry = Track::makeRankingEntry(3, 12.34567f, false, 4, 9);
    EXPECT_EQ(capture.finish(), "Adding ranking data for bike 3: DNF, dist=123456\n");
    EXPECT_EQ(entry.distance, 123456);
    EXPECT_EQ(entry.flags, 2u);
    EXPECT_EQ(entry.faults, 4u);
    EXPECT_EQ(entry.checkpointValue, 9);
    EXPECT_TRUE(entry.filled);
    EXPECT_EQ(Track::makeRankingEntry(0, 1.0f, true, 0, 0).flags, 0u);
}

TEST_F(TrackRace, TheEndOfTheRaceFinishesOnceAndLaterNoticesAreDropped)
{
    m_track->setState(Track::StateStarted);
    zvtest::LogCapture first;
    // The first call ends the race and records that it was not finished. Both later calls arrive
    // in StateRaceFinished, so they return without a log line or a state change.
    m_track->trackFinishedInternal(1, true, nullptr);
    const std::string text = first.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Race finished!\n"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Setting state StateStarted --> StateRaceFinished\n"), 1);
    EXPECT_EQ(m_track->getState(), Track::StateRaceFinished);
    EXPECT_TRUE(m_track->didNotFinish());
    zvtest::LogCapture second;
    m_track->trackFinishedInternal(1, false, nullptr);
    m_track->trackFinishedInternal(0, false, nullptr);
    EXPECT_EQ(second.finish(), "") << "outside the two race states nothing happens";
    EXPECT_EQ(m_track->getState(), Track::StateRaceFinished);
}

TEST_F(TrackRace, TheLaneDrawHandsOutOnlyLanesThatExist)
{
    const uint32_t ids[] = {11, 22, 33, 44, 55, 66};
    Track::LaneAssignment out[6];
    // The engine's random state is global; setting it makes each draw repeatable.
    kz::g_randomState = 12345;
    ASSERT_EQ(m_track->randomizeDrivingLines(3, ids, 3, out), 3);
    std::set<uint32_t> lanes;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].playerId, ids[i]);
        lanes.insert(out[i].lane);
    }
    // Members keep their order in the result and only the lanes are shuffled. Three members
    // getting exactly the set 0, 1, 2 means that no lane was given twice.
    EXPECT_EQ(lanes, (std::set<uint32_t>{0, 1, 2}));

    for (uint32_t seed : {1u, 2u, 99u, 0xFFFFFFFFu}) {
        kz::g_randomState = seed;
        const int32_t drawn = m_track->randomizeDrivingLines(6, ids, 6, out);
        // With more members than lanes the return value is the number of records filled, so the
        // loop reads just the first four of out.
        EXPECT_EQ(drawn, 4) << "four lanes for six members";
        std::set<uint32_t> six;
        for (int i = 0; i < drawn; ++i) {
            EXPECT_LE(out[i].lane, 3u);
            six.insert(out[i].lane);
        }
        EXPECT_EQ(six.size(), 4u);
    }
    EXPECT_EQ(m_track->randomizeDrivingLines(0, ids, 2, out), 0) << "an empty group draws nothing";
}

TEST_F(TrackRace, SmallQueriesWithoutBikes)
{
    // Player tracks are numbered 11000 + their local number, and only in that range.
    kz::DynamicArray<Track::UserTrackEntry> records(2);
    // The number -1 is there on purpose: id 10999 would map to it (10999 - 11000), yet the range
    // check keeps it from being found. Id 11005 maps to the record with number 5.
    for (int32_t number : {0, 5, 999, -1})
        records.pushBack(Track::UserTrackEntry{number, nullptr});
    struct Case {
        uint32_t id;
        int found;
    };
    for (const Case& c : {Case{10999, 0}, Case{11000, 1}, Case{11005, 1}, Case{11999, 1}, Case{12000, 0}}) {
        kz::DynamicArray<Track::UserTrackEntry> out(2);
        Track::findUserTracksByNumber(c.id, records, out);
        EXPECT_EQ(out.getCount(), c.found) << c.id;
    }

    // A marker two metres above the bike, on a 1280 x 720 screen.
    kz::Matrix<float> identity;
    identity.setIdentity();
    // The two metres added to y = -2 give 0, the middle of the screen: 360. With the identity
    // matrix x becomes (0.5 + 1) * 640 = 960, and z passes through as the depth.
    m_track->updateBikeMarker(1, Vec3(0.5f, -2.0f, 0.25f), identity);
    // Placing index 1 alone gives a count of 2: the count covers the slots up to the highest index
    // used.
    ASSERT_EQ(m_track->getBikeMarkerCount(), 2);
    const Track::BikeMarker& marker = m_track->getBikeMarkers()[1];
    EXPECT_EQ(marker.index, 1);
    EXPECT_FLOAT_EQ(marker.x, 960.0f);
    EXPECT_FLOAT_EQ(marker.y, 360.0f);
    EXPECT_FLOAT_EQ(marker.depth, 0.25f);

    EXPECT_EQ(m_track->getNetworkInputDelay(Track::GameTypeSinglePlayer), 0);
    EXPECT_EQ(m_track->getNetworkInputDelay(Track::GameTypeGlobalMultiplayer), 3) << "no peers: the 3 ticks";
    // With no bikes the two questions differ: the local bikes are not reported as done, while the
    // race does count as over for all bikes. A caller cannot use one in place of the other.
    EXPECT_FALSE(m_track->allLocalBikesDone());
    EXPECT_TRUE(m_track->isRaceOverForAllBikes());
    EXPECT_EQ(m_track->countBikesNotFinished(), 0u);
    BaseObject* loose = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    EXPECT_FALSE(m_track->isObjectRegistered(loose));
    loose->release();
}

// The Logic row places the other riders' markers every tick while the Menu row sends them to the
// menus; the main thread hands them over between the frames. Every send of a frame shows the
// markers the hand-over copied before it, never the tick's own as it writes them.
TEST_F(TrackRace, TheMenuRowSendsTheMarkersOfTheLastHandOverWhileTheLogicPlacesThem)
{
    m_track->setState(Track::StateLoading);
    m_track->setState(Track::StateLoaded);
    kz::Matrix<float> identity;
    identity.setIdentity();
    FrameHandOver& handOver = m_track->getFrameHandOver();
    zvtest::LogCapture quiet;
    // The main thread writes shown and shownCount only while neither worker runs, and the menu
    // thread just reads them. torn is written by the menu thread and read after the join, so none
    // of the three needs a lock.
    Track::BikeMarker shown[4] = {};
    int32_t shownCount = 0;
    int torn = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // Between frames, on the main thread.
        handOver.applyPosted();
        shownCount = m_track->getShownBikeMarkerCount();
        std::copy(m_track->getShownBikeMarkers(), m_track->getShownBikeMarkers() + 4, shown);
        std::thread logic([&] {
            // The sweeps change y while x tells the frame: x is 0.01 * frame and the last sweep
            // leaves y at 0.049. A marker taken from the running tick would therefore differ from
            // the copy in shown.
            for (int sweep = 0; sweep < 50; ++sweep)
                for (int32_t i = 0; i < 4; ++i)
                    m_track->updateBikeMarker(i, Vec3(0.01f * float(frame), 0.001f * float(sweep), 0.5f), identity);
        });
        std::thread menu([&] {
            for (int sweep = 0; sweep < 50; ++sweep) {
                m_track->sendBikeMarkers();
                if (m_track->getShownBikeMarkerCount() != shownCount)
                    ++torn;
                for (int32_t i = 0; i < 4; ++i)
                    if (m_track->getShownBikeMarkers()[i].x != shown[i].x ||
                        m_track->getShownBikeMarkers()[i].y != shown[i].y)
                        ++torn;
            }
        });
        logic.join();
        menu.join();
        if (frame == 0)
            EXPECT_EQ(shownCount, 0) << "nothing placed before the first frame";
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(shownCount, 4);
    // The hand-over at the start of frame 39 published what frame 38 had placed: (0.38 + 1) * 640
    // = 883.2. One more hand-over after the loop brings frame 39's 889.6.
    EXPECT_FLOAT_EQ(shown[2].x, (0.01f * 38.0f + 1.0f) * 640.0f) << "the frame before's last tick";
    // The result is 1 although the last frame placed markers 200 times (50 sweeps of 4).
    EXPECT_EQ(handOver.applyPosted(), 1);
    EXPECT_FLOAT_EQ(m_track->getShownBikeMarkers()[2].x, (0.01f * 39.0f + 1.0f) * 640.0f) << "the last tick's";
    EXPECT_FLOAT_EQ(m_track->getShownBikeMarkers()[2].y, m_track->getBikeMarkers()[2].y);
    quiet.finish();
}

// ---- End to end ----

TEST_F(TrackRace, ASavedTrackLoadsCountsDownAndRaces)
{
    const std::string file = savedTrackFile();
    m_track->setState(Track::StateInited);
    ASSERT_EQ(m_track->loadFile(kz::String(file.c_str()), true, true), 0);
    // The track is in StateLoadingGraphics here, so the request is only remembered and takes
    // effect in the tick after the load is done.
    m_track->requestStart();
    // Ticks at 60 a second: the load is done at 3000 ms.
    int ticks = 0;
    while (m_track->getState() == Track::StateLoadingGraphics && ticks < 400) {
        // Steps of 17, 17 and 16 ms make 50 ms for three ticks, so 180 ticks give exactly 3000 ms.
        // After 179 ticks the clock is at 2984 and the load is still waiting.
        m_clock.advance(ticks % 3 == 2 ? 16 : 17);
        ticked();
        ++ticks;
    }
    EXPECT_EQ(ticks, 180);
    ticked();
    ASSERT_EQ(m_track->getState(), Track::StateStarting) << "the remembered start";
    // The last countdown poll switches to StateStarted but holds the race step, so the 600 ticks
    // that follow count exactly 600.
    ticked(Track::kCountdownPolls);
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    ticked(600);
    EXPECT_EQ(m_track->getRaceTicks(), 600u);
    EXPECT_EQ(m_track->getState(), Track::StateStarted);
}

} // namespace track_race_test
