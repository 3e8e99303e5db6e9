// Content packs as the handler finds them in content folders, with packs written by the engine's
// pack writer, and what of them reaches the game.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFilePack.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the content pack handler on real folders and packs in a scratch directory. A test writes
// items under DLCContent/, has them enumerated, and reads the handler's ids, counters and log.
// What a pack adds to the game is checked after the delayed operation queue has been processed,
// because enumeration itself only mounts and queues. The fixture's file manager is registered as a
// service, so handler and checks see the same drives. The last test leaves the fixture aside and
// holds a job on a worker thread to see how its owner can let go of it.
class DLCHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Content folders are found under "DLCContent/" of the working directory.
        m_previous = fs::current_path();
        // The working directory belongs to the whole process, so the old one is kept for TearDown
        // to put back.
        fs::current_path(m_scratch.root());
        m_files.reset(kz::file::createFileManager());
        // Lets a path without a drive, such as pack7/tracks.xml, be found on a mounted data pack.
        m_files->addFlag(kz::file::FileManager::SearchAllDrives);
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game.m_pEditorTips = new EditorTips();
        m_game.m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_handler = std::make_unique<DLCHandler>(m_game);
    }
    void TearDown() override
    {
        // The handler goes first, while the file manager is still registered and alive. The
        // service is then unregistered before the manager behind it is destroyed.
        m_handler.reset();
        kz::unregisterService(kz::ServiceFileManager);
        m_files.reset();
        fs::current_path(m_previous);
    }

    // Writes a pack of the files (path inside the pack to content) with the engine's writer.
    void writePack(const std::string& relative, const std::map<std::string, std::string>& files)
    {
        // A new folder for each call (stage-1, stage-2 and so on) keeps the files of an earlier
        // pack out of this one.
        const std::string stage = "stage-" + std::to_string(++m_stages);
        for (const auto& [path, bytes] : files)
            m_scratch.write(stage + "/" + path, bytes);
        const std::string packPath = m_scratch / relative;
        fs::create_directories(fs::path(packPath).parent_path());
        // The writer takes each file from the path it stores it under.
        kz::file::FileManagerImpl writer;
        // Mounted as a drive, the stage folder makes a file's path inside the pack also the path
        // it is read from: packinfo/pack.xml is found at stage-1/packinfo/pack.xml.
        writer.mountDirectory(kz::String((m_scratch / stage).c_str()), kz::String("stage:"));
        writer.addFlag(kz::file::FileManager::SearchAllDrives);
        kz::file::FileManager* const saved = kz::file::g_fileManager;
        kz::file::g_fileManager = &writer;
        kz::file::FilePack pack;
        // The empty pack is written first so that open finds a file; the added files go in with
        // the commit.
        ASSERT_TRUE(kz::file::FilePack::writeEmptyPack(kz::String(packPath.c_str())));
        ASSERT_TRUE(pack.open(kz::String(packPath.c_str())));
        for (const auto& entry : files)
            pack.addFile(kz::String(entry.first.c_str()));
        ASSERT_TRUE(pack.commit(true));
        pack.close();
        kz::file::g_fileManager = saved;
    }
    // A content folder with its configs pack (pack.xml's Params attributes as given) and a data
    // pack holding the pack's tracks, events and tips.
    void writeItem(const std::string& folder, int packId, const std::string& params,
                   const std::string& displayName = "")
    {
        const std::string base = "DLCContent/" + folder;
        // The params text is pasted in as it stands, so callers pass complete attributes with
        // their quotes. Pack 7 with world="2" gives a Params element with id="7" and world="2"; an
        // empty text leaves the id alone.
        writePack(base + "/data/configs.pak",
                  {{"packinfo/pack.xml", "<pack><Params id=\"" + std::to_string(packId) + "\" " + params + "/></pack>"}});
        const std::string pack = "pack" + std::to_string(packId);
        // Every id follows from the pack number: pack 7 has track 107, event 7 and a tip with id
        // 107, all under pack7/. Two items with different numbers therefore never share an id.
        const std::string track = std::to_string(100 + packId);
        writePack(base + "/data/data.pak",
                  {{pack + "/tracks.xml", "<Tracks><Track id=\"" + track + "\" mode=\"zorvan\"/></Tracks>"},
                   {pack + "/events.xml",
                    "<events><event id=\"" + std::to_string(packId) + "\"><Track id=\"" + track + "\"/></event></events>"},
                   {pack + "/editortips.xml", "<tips><tip id=\"" + track + "\" mode=\"0\"/></tips>"}});
        // The display name is optional; the title update test needs it for the name put into the
        // message.
        if (!displayName.empty())
            m_scratch.write(base + "/displayname", displayName);
    }
    // One Menu frame with a refresh requested (the enumeration runs inline without a work
    // manager); its log.
    std::string enumerate()
    {
        // The capture is new for each call, so a test can check that a second run no longer logs
        // what the first one did.
        zvtest::LogCapture log;
        m_handler->requestRefresh();
        m_handler->update();
        return log.finish();
    }
    // The ids in the handler's own order. Pack 0, the base game, is in the list even when no item
    // is installed.
    std::vector<int32_t> packIds() const
    {
        kz::DynamicArray<int32_t> ids;
        m_handler->getPackIds(ids);
        return std::vector<int32_t>(ids.begin(), ids.end());
    }

    zvtest::ScratchFolder m_scratch{"content-packs"};
    fs::path m_previous;
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase m_game;
    std::unique_ptr<DLCHandler> m_handler;
    // Raised before use, so the first stage folder is number 1.
    int m_stages = 0;
};

TEST_F(DLCHandlerTest, AnAcceptedPacksContentArrivesWithTheNextRowZero)
{
    // The pack arrives in two steps. Enumeration mounts it and lists its id, while track 107 stays
    // unknown until the queue is processed.
    writeItem("seven", 7, "world=\"2\"");
    EXPECT_EQ(enumerate().find("TU needed"), std::string::npos);
    EXPECT_EQ(packIds(), (std::vector<int32_t>{0, 7}));
    EXPECT_TRUE(m_files->fileExists(kz::String("pack7/tracks.xml"), false)) << "the data pack is mounted";
    // The worker only mounts: the descriptions are read on the main thread between frames.
    EXPECT_EQ(m_game.m_pTrackInfoManager->getTrackInfo(107), nullptr);
    // One operation in row 0 covers the whole pack: its tracks, events and tips.
    EXPECT_EQ(m_game.m_pDelayedOperationQueue->getCount(0), 1u);

    m_game.m_pDelayedOperationQueue->processAll();
    const TrackInfo* track = m_game.m_pTrackInfoManager->getTrackInfo(107);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->pack, 7);
    // The track's own entry names no event. The 7 comes from events.xml, so this holds only when
    // both files were read and joined.
    EXPECT_EQ(track->eventId, 7);
    const EventInfo* event = m_game.m_pTrackInfoManager->getEventInfo(7);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->pack, 7);
    // Level 1 counts the tips of mode 0, which is the pack's single one. The assertion stops the
    // test before getTip(0) could read an empty list.
    ASSERT_EQ(m_game.m_pEditorTips->countTips(1), 1);
    EXPECT_EQ(EditorTips::idOf(m_game.m_pEditorTips->getTip(0)), 107);
    EXPECT_EQ(EditorTips::packOf(m_game.m_pEditorTips->getTip(0)), 7);
}

TEST_F(DLCHandlerTest, TheEnumerationRunsOnlyWhenRequested)
{
    writeItem("seven", 7, "");
    m_handler->update();
    // The mount counter shows whether an enumeration ran: with one item it goes up by one per run.
    // Here it stays 0 without a request, becomes 1 with one, and stays 1 on the following update.
    EXPECT_EQ(m_handler->getMountCounter(), 0);
    m_handler->requestRefresh();
    m_handler->update();
    EXPECT_FALSE(m_handler->isRefreshRequested()) << "the request is taken by the run";
    EXPECT_EQ(m_handler->getMountCounter(), 1);
    m_handler->update();
    EXPECT_EQ(m_handler->getMountCounter(), 1);
}

TEST_F(DLCHandlerTest, AnInstalledPackIsMountedAgainUnderANewNumberAndDropped)
{
    writeItem("seven", 7, "");
    enumerate();
    m_game.m_pDelayedOperationQueue->processAll();
    EXPECT_EQ(m_handler->getMountCounter(), 1);

    // The second run mounts the folder again as configs2, finds pack 7 already installed and drops
    // the new mount. The counter still moves to 2, since it counts mounts made and not packs kept.
    const std::string log = enumerate();
    EXPECT_EQ(m_handler->getMountCounter(), 2);
    EXPECT_EQ(packIds(), (std::vector<int32_t>{0, 7}));
    // The queue was emptied above, so any operation counted here would come from the second run.
    EXPECT_EQ(m_game.m_pDelayedOperationQueue->getCount(0), 0u) << "nothing is added twice";
    // Its second mount is gone again, the first stays.
    EXPECT_FALSE(m_files->fileExists(kz::String("configs2:\\packinfo\\pack.xml"), false));
    EXPECT_TRUE(m_files->fileExists(kz::String("configs1:\\packinfo\\pack.xml"), false));
    EXPECT_EQ(log.find("failed"), std::string::npos);
}

TEST_F(DLCHandlerTest, APackNeedingANewerGameIsRefusedWithTheTitleUpdateMessage)
{
    kz::localization::LocalizatorImpl strings(GameBase::kEnglish);
    strings.setBasePath(kz::String("localization/"));
    // The text holds the placeholder twice, so the check below fails if only the first one is
    // replaced.
    m_scratch.write("localization/english/strings.xml",
                    "<root><string name=\"DLC_TU_REQUIRED_TEXT\"><value>%DLC_NAME% needs an update; "
                    "%DLC_NAME% stays off</value></string></root>\n");
    strings.addLanguageFile(kz::String("strings.xml"));
    kz::registerService(&strings, kz::ServiceLocalizator);

    const struct {
        const char* folder;
        int packId;
        const char* params;
        bool accepted;
    } cases[] = {
        {"needs-one", 11, "requiredVersion=\"1\"", false},
        {"needs-zero", 12, "requiredVersion=\"0\"", true},
        {"needs-nothing", 13, "", true},
    };
    // A required version of 1 is already too new for the game as set up here, while 0 and a
    // missing attribute both pass.
    for (const auto& item : cases)
        writeItem(item.folder, item.packId, item.params, std::string("Pack ") + item.folder);
    const std::string log = enumerate();
    // The localizer is a local object, so its service entry is removed before it goes out of
    // scope.
    kz::unregisterService(kz::ServiceLocalizator);

    EXPECT_EQ(zvtest::countInLog(log, "TU needed! Not loading DLC"), 1) << log;
    EXPECT_NE(log.find("DLC_TU_REQUIRED_TITLE"), std::string::npos) << log;
    EXPECT_NE(log.find("Pack needs-one needs an update; Pack needs-one stays off"), std::string::npos) << log;
    std::vector<int32_t> ids = packIds();
    for (const auto& item : cases) {
        const bool listed = std::find(ids.begin(), ids.end(), item.packId) != ids.end();
        EXPECT_EQ(listed, item.accepted) << item.folder;
    }
    // The refused item is remembered: the next enumeration does not mount it.
    const int32_t mounts = m_handler->getMountCounter();
    const std::string again = enumerate();
    // Installed packs are mounted anew in each run and then dropped, so two accepted items add 2.
    // A third mount would mean that the refused item was tried again.
    EXPECT_EQ(m_handler->getMountCounter(), mounts + 2) << "only the two installed ones";
    EXPECT_EQ(again.find("TU needed"), std::string::npos);
}

TEST_F(DLCHandlerTest, ASkippedItemIsDroppedWithoutMountingOrMessage)
{
    // No configs pack: the item fails once and is remembered.
    m_scratch.write("DLCContent/broken/data/readme.txt", "no packs here");
    const std::string first = enumerate();
    EXPECT_NE(first.find("DLC file pack mount failed"), std::string::npos) << first;
    // The failed attempt counts as a mount too, which makes the unchanged 1 after the second run
    // proof that the item was passed over.
    EXPECT_EQ(m_handler->getMountCounter(), 1);
    // The stub device carries the folder and name the handler finds on disk, so itemKey gives the
    // key under which the item was remembered.
    kz::file::FileDeviceStub probe(m_files.get(), kz::file::FileDevice::SubTypeContent, kz::String("DLCContent/"),
                                   kz::String("broken"), kz::String());
    EXPECT_TRUE(m_handler->isSkipped(DLCHandler::itemKey(probe)));

    const std::string second = enumerate();
    EXPECT_EQ(m_handler->getMountCounter(), 1) << "not mounted again";
    EXPECT_EQ(second.find("failed"), std::string::npos) << second;
    EXPECT_EQ(second.find("DLC message"), std::string::npos) << second;
    EXPECT_EQ(packIds(), (std::vector<int32_t>{0}));
}

TEST_F(DLCHandlerTest, APackWithoutAUsableIdIsRefusedWithTheLoadFailedMessage)
{
    // Pack 0 is the base game's (its tips would be read twice) and pack numbers are kept in 8 bits.
    writePack("DLCContent/no-id/data/configs.pak", {{"packinfo/pack.xml", "<pack><Other id=\"5\"/></pack>"}});
    // 300 does not fit in 8 bits; cut down to them it would become 44 and pass for another pack.
    // The other item has no Params element and so no id at all.
    writeItem("too-big", 300, "");
    const std::string log = enumerate();
    // Two refused items give two log lines and two messages, one of each per item.
    EXPECT_EQ(zvtest::countInLog(log, "DLC file pack mount failed"), 2) << log;
    EXPECT_EQ(zvtest::countInLog(log, "DLC message DLC_LOAD_FAILED_TITLE"), 2) << log;
    EXPECT_EQ(packIds(), (std::vector<int32_t>{0}));
    EXPECT_EQ(m_game.m_pDelayedOperationQueue->getCount(0), 0u);
}

TEST_F(DLCHandlerTest, ARemovedPackLosesItsEntryAndDrivesButNotItsTracksAndEvents)
{
    writeItem("seven", 7, "world=\"3\"");
    writeItem("eight", 8, "");
    enumerate();
    // The content has to be in the game before the folder is removed, or the last two checks would
    // have nothing to find.
    m_game.m_pDelayedOperationQueue->processAll();
    // Only installed items have entries: pack 0 is in the id list but not counted here.
    ASSERT_EQ(m_handler->getEntryCount(), 2);

    fs::remove_all(m_scratch.root() / "DLCContent" / "seven");
    enumerate();
    EXPECT_EQ(packIds(), (std::vector<int32_t>{0, 8}));
    kz::DynamicArray<WorldInfo> worlds;
    m_handler->getWorldInfos(worlds);
    // The two left are the built-in worlds. Pack 8 names no world and adds none.
    EXPECT_EQ(worlds.getCount(), 2) << "its world went with it";
    // The folders are listed in no set order: of the first two configs drives one is left.
    EXPECT_NE(m_files->fileExists(kz::String("configs1:\\packinfo\\pack.xml"), false),
              m_files->fileExists(kz::String("configs2:\\packinfo\\pack.xml"), false));
    // Dropping a pack does not take back what its queued operation added, so track 107 and event 7
    // can still be looked up.
    EXPECT_NE(m_game.m_pTrackInfoManager->getTrackInfo(107), nullptr);
    EXPECT_NE(m_game.m_pTrackInfoManager->getEventInfo(7), nullptr);
}

TEST_F(DLCHandlerTest, TheWorldListHoldsTheBuiltInWorldsThenThePacksWorlds)
{
    kz::DynamicArray<WorldInfo> worlds;
    m_handler->getWorldInfos(worlds);
    ASSERT_EQ(worlds.getCount(), 2);
    // Both built-in worlds have number 0; the flag and the name tell them apart.
    EXPECT_EQ(worlds[0].world, 0);
    EXPECT_EQ(worlds[0].flag, 0);
    EXPECT_STREQ(worlds[0].name.getData(), "WORLD_0_NAME");
    EXPECT_EQ(worlds[1].world, 0);
    EXPECT_EQ(worlds[1].flag, 1);
    EXPECT_STREQ(worlds[1].name.getData(), "WORLD_BRENNOCK_NAME");

    writeItem("seven", 7, "world=\"4\"");
    // World 0 is already built in, so this pack adds no row and the list grows from 2 to 3, not to
    // 4.
    writeItem("eight", 8, "world=\"0\"");
    enumerate();
    // The array still holds the two worlds from the first call. A count of 3 shows that the list
    // is refilled; appending would give 5.
    m_handler->getWorldInfos(worlds);
    ASSERT_EQ(worlds.getCount(), 3);
    EXPECT_EQ(worlds[2].world, 4);
    EXPECT_EQ(worlds[2].flag, 0);
    EXPECT_STREQ(worlds[2].name.getData(), "WORLD_4_NAME");
}


// An enumeration held on its worker until released; it records whether it ran to its end.
class HeldEnumerationJob : public DLCEnumerateJob {
public:
    HeldEnumerationJob(std::shared_future<void> release, std::promise<void>& entered, bool& finished)
        : m_release(std::move(release)), m_entered(entered), m_finished(finished)
    {
    }

protected:
    void enumerateInternal() override
    {
        // A promise can be set only once, so each of these jobs can be started only once.
        m_entered.set_value();
        m_release.wait();
        m_finished = true;
    }

private:
    std::shared_future<void> m_release;
    // This and the flag refer to locals of the test, which therefore waits for the pool to be idle
    // before they go out of scope.
    std::promise<void>& m_entered;
    bool& m_finished;
};

// An owner ending a job whose enumeration is stuck on a worker returns by the deadline and leaves
// the job to the run, which then finishes into a live object; an idle job is deleted at once.
TEST(DLCEnumerateJobTest, ReleasingAJobStuckOnItsWorkerEndsByTheDeadline)
{
    constexpr uint32_t kShortDeadlineMs = 50;
    kz::ServiceRegistry registry;
    // A thread manager an earlier test left (a program's start makes one) stays; replacing it
    // would lose it.
    const bool ownThreads = kz::thread::ThreadManager::getInstance() == nullptr;
    if (ownThreads)
        kz::thread::ThreadManager::createInstance();
    {
        kz::thread::WorkManagerImpl pool(1);
        // With a work manager registered the job runs on the pool's thread. Run inline, the held
        // enumeration would block the test before it could release it.
        ASSERT_TRUE(kz::registerService(&pool, kz::ServiceWorkManager));
        std::promise<void> release;
        std::promise<void> entered;
        bool finished = false;
        auto* job = new HeldEnumerationJob(release.get_future().share(), entered, finished);
        job->start();
        // Waits until the worker is inside the enumeration, so that the release below meets a run
        // in progress and not one still queued. The 20 seconds are only an upper limit.
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(job->isRunning());
        EXPECT_FALSE(job->waitUntilIdleFor(kShortDeadlineMs));

        zvtest::LogCapture log;
        const auto before = std::chrono::steady_clock::now();
        DLCEnumerateJob::release(job, kShortDeadlineMs);
        // The limit lies far above the 50 ms deadline to allow for a slow machine, yet still
        // catches a release that waits for the run to end.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_NE(log.finish().find("did not end within 50 ms"), std::string::npos);

        // The kept job takes its run to the end (under the sanitizer a freed job would show).
        release.set_value();
        pool.waitUntilIdle();
        EXPECT_TRUE(finished);
        EXPECT_FALSE(job->isRunning());

        std::promise<void> idleRelease;
        std::promise<void> idleEntered;
        bool idleFinished = false;
        // Set before the start, so the enumeration passes its wait at once and the job is idle
        // when it is released.
        idleRelease.set_value();
        auto* idle = new HeldEnumerationJob(idleRelease.get_future().share(), idleEntered, idleFinished);
        idle->start();
        pool.waitUntilIdle();
        zvtest::LogCapture quiet;
        DLCEnumerateJob::release(idle, kShortDeadlineMs);
        EXPECT_EQ(quiet.finish().find("did not end"), std::string::npos);
        // The job is gone by now, so the check reads the test's own flag and not the object.
        EXPECT_TRUE(idleFinished);
        kz::unregisterService(kz::ServiceWorkManager);
    }
    // The pool's block has ended by here, so its thread is finished before the thread manager is
    // destroyed.
    if (ownThreads)
        kz::thread::ThreadManager::destroyInstance();
}

} // namespace
