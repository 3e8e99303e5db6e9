// One operation at a time on the work manager's threads, the file-request queue, the reports to
// the menus and the general file job.
#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/content/tUserTrackFileListener.h"
#include "Source/content/tUserTrackGeneralFileJob.h"
#include "tests/Source/content/UserTrackFixture.h"

#include "kz/base/kzTime.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using usertracktest::UserTrackWorld;

// Both names are in the 42-character form, so enumeration lists them. A has creation time 16,
// world 1, difficulty 0 and type 2; B has creation time 48, world 3, difficulty 2 and type 1. Both
// have online id 0, as for tracks not shared.
constexpr const char* kTrackA = "00000000000000010000001010-2-0000000000000";
constexpr const char* kTrackB = "00000000000000010000003032-1-0000000000000";

// The manager with its calls to the menus, the editor and the sharing code recorded.
class MenuRecordingManager : public UserTrackManager {
public:
    using UserTrackManager::UserTrackManager;

    // Gives a copy made under the lock, since a call may be recorded on a worker while the test
    // thread reads.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

protected:
    void sendMenuCall(const char* function) override { record(function); }
    void sendMenuResult(const char* function, bool ok) override
    {
        record(std::string(function) + (ok ? " true" : " false"));
    }
    void showFavouriteSaveResult(int32_t result) override { record("favourite " + std::to_string(result)); }
    void checkAndWarnAboutLowStorage() override { record("low storage"); }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Every listener call as a line, with the thread it came on.
class RecordingListener : public UserTrackFileListener {
public:
    // Not locked: the worker fills these, and tests read them once the pool is idle or while its
    // worker is paused.
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;

    void onJobStarted(int32_t context1, int32_t context2) override
    {
        add("started " + std::to_string(context1) + " " + std::to_string(context2));
    }
    void onOperationStarted(int32_t index, int32_t word1, int32_t, uint32_t*, int32_t, int32_t) override
    {
        add("op " + std::to_string(index) + " word " + std::to_string(word1));
    }
    void onOperationDone(int32_t result, int32_t index, uint32_t bytes, int32_t member, int32_t mode, int32_t, int32_t,
                         int32_t, int32_t) override
    {
        add("done " + std::to_string(index) + " result " + std::to_string(result) + " bytes " + std::to_string(bytes) +
            " member " + std::to_string(member) + " mode " + std::to_string(mode));
    }
    void onJobFinished(int32_t result, int32_t context1, int32_t) override
    {
        add("finished " + std::to_string(result) + " context " + std::to_string(context1));
    }

private:
    void add(const std::string& line)
    {
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
    }
};

// A saved-games folder, one worker, a delayed-operation queue and the manager over them.
class UserTrackOperationsTest : public testing::Test {
protected:
    // The order matters: the thread manager exists before the pool, the pool before the manager,
    // and the track folders before the enumeration that lists them.
    void SetUp() override
    {
        kz::time::initClock();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        // A single worker, so jobs run one after another and pausing worker 0 keeps new ones from
        // starting.
        m_pool.reset(static_cast<kz::thread::WorkManagerImpl*>(kz::thread::WorkManager::create(1)));
        m_manager = std::make_unique<MenuRecordingManager>(m_world.loader.get(), m_world.track.get(), nullptr,
                                                           m_pool.get(), &m_delayed);
        m_world.makeFolder(kTrackA, {{"displayname", "alpha"}, {"track.trk", "track bytes"}});
        m_world.makeFolder(kTrackB, {{"displayname", "beta"}, {"track.trk", "other"}});
        zvtest::LogCapture quiet;
        m_manager->enumerateInternal();
    }
    void TearDown() override
    {
        // A worker still paused by hold() would leave its job waiting and the pool never idle. The
        // manager goes after the jobs have ended, since they use it, then the pool, then the
        // thread manager.
        m_pool->setWorkerPaused(0, false);
        m_pool->waitUntilIdle();
        m_manager.reset();
        m_pool.reset();
        kz::thread::ThreadManager::destroyInstance();
    }

    // Turns a display name into a running id, or 0 when the name is not listed. It goes by the
    // visible list, so it also gives 0 during a delete, when the count reads as 0.
    uint16_t idOf(const char* name)
    {
        for (int i = 0; i < m_manager->getUserTrackCount(); ++i)
            if (m_manager->getUserTrackInfoAt(i)->getDisplayName() == kz::String(name))
                return m_manager->getUserTrackInfoAt(i)->runningId;
        return 0;
    }
    // With the worker paused, a started operation stays in progress, so a test can look at the
    // state in between for as long as it needs.
    void hold() { m_pool->setWorkerPaused(0, true); }
    // Lets the job in progress finish (its completion sets done) and runs one update.
    void finishAndUpdate()
    {
        // The update comes after the pool is idle, so it finds the operation done and reports it
        // on the test's thread.
        m_pool->setWorkerPaused(0, false);
        m_pool->waitUntilIdle();
        m_manager->update();
    }
    size_t countCalls(const std::string& call)
    {
        const std::vector<std::string> calls = m_manager->calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    UserTrackWorld m_world;
    DelayedOperationQueue m_delayed;
    std::unique_ptr<kz::thread::WorkManagerImpl> m_pool;
    std::unique_ptr<MenuRecordingManager> m_manager;
};

TEST_F(UserTrackOperationsTest, OneOperationAtATimeAndNothingStartsInTheFrameThatReports)
{
    const uint16_t alpha = idOf("alpha");
    const uint16_t beta = idOf("beta");
    ASSERT_NE(0, alpha);
    hold();
    ASSERT_TRUE(m_manager->startDeleteTrack(alpha));
    EXPECT_FALSE(m_manager->startRenameTrack(beta, kz::String("gamma")));
    EXPECT_EQ(0, m_manager->getUserTrackCount()) << "the lists read as empty during a delete";
    EXPECT_EQ(nullptr, m_manager->getUserTrackInfo(beta));

    m_pool->setWorkerPaused(0, false);
    m_pool->waitUntilIdle();
    // Done and reported are two steps: the lists are back as soon as the job ends, but the
    // operation stays taken until an update reports it.
    EXPECT_EQ(1, m_manager->getUserTrackCount()) << "available once done";
    EXPECT_FALSE(m_manager->startRenameTrack(beta, kz::String("gamma"))) << "refused until reported";

    // Work waiting for the manager to be idle is not started in the frame that reports.
    m_manager->requestEnumeration();
    // Reports the delete and frees the manager, yet leaves the requested enumeration for a later
    // update.
    m_manager->update();
    EXPECT_EQ(1u, countCalls("MenuManager.execute.sendTrackDeleteResult true"));
    EXPECT_EQ(UserTrackManager::OperationNone, m_manager->getOperation());

    // A start function may start at once.
    hold();
    // Goes ahead of the waiting enumeration, because a start function does not line up behind it.
    EXPECT_TRUE(m_manager->startRenameTrack(beta, kz::String("gamma")));
    m_manager->update();
    EXPECT_EQ(UserTrackManager::OperationRenameTrack, m_manager->getOperation()) << "the enumeration waits";
    finishAndUpdate();
    EXPECT_EQ(1u, countCalls("MenuManager.getCurrentMenu.sendTrackRenameResult true"));
    // The update before reported the rename, so it takes this second one to start the enumeration.
    m_manager->update();
    EXPECT_EQ(UserTrackManager::OperationEnumerate, m_manager->getOperation());
    finishAndUpdate();
    ASSERT_EQ(1, m_manager->getUserTrackCount());
    // Read back from disk by the enumeration, so the rename reached the folder and not just the
    // list.
    EXPECT_STREQ("gamma", m_manager->getUserTrackInfoAt(0)->getDisplayName().getData());
}

TEST_F(UserTrackOperationsTest, ReportsByKind)
{
    // A delete of a track not in the list fails; object group operations report without a result.
    const struct {
        std::function<bool(UserTrackManager&)> start;
        std::vector<std::string> reported;
    } cases[] = {
        {[](UserTrackManager& m) { return m.startDeleteTrack(999); }, {"MenuManager.execute.sendTrackDeleteResult false"}},
        {[](UserTrackManager& m) { return m.startRenameTrack(999, kz::String("x")); },
         {"MenuManager.getCurrentMenu.sendTrackRenameResult false"}},
        {[](UserTrackManager& m) { return m.startDeleteObjectGroup(999); }, {"MenuManager.execute.objectGroupOperationDone"}},
        {[](UserTrackManager& m) { return m.startRenameObjectGroup(999, kz::String("x")); },
         {"MenuManager.execute.objectGroupOperationDone"}},
        // The saves report through their jobs only.
        {[](UserTrackManager& m) { return m.startSaveOver(999); }, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a manager of its own with no recorded calls and no enumeration, so its
        // list is empty and 999 matches nothing. The old one is released before the new one is
        // built on the same pool and queue.
        m_manager.reset();
        m_manager = std::make_unique<MenuRecordingManager>(m_world.loader.get(), m_world.track.get(), nullptr,
                                                           m_pool.get(), &m_delayed);
        ASSERT_TRUE(c.start(*m_manager));
        finishAndUpdate();
        EXPECT_EQ(c.reported, m_manager->calls());
        EXPECT_EQ(UserTrackManager::OperationNone, m_manager->getOperation());
    }
}

TEST_F(UserTrackOperationsTest, AnEnumerationRequestedTwiceRunsOnceAndGoesBeforeQueuedRequests)
{
    RecordingListener listener;
    UserTrackFileRequest request;
    request.listener = &listener;
    request.context1 = 7;
    // The id of alpha is taken now, before the enumeration renumbers the tracks; the request keeps
    // that number.
    ASSERT_TRUE(m_manager->startGeneralAsynchFileOperation(idOf("alpha"), request));
    m_manager->requestEnumeration();
    m_manager->requestEnumeration();
    // Told to the menu at the first request, before an update has started the work.
    EXPECT_EQ(1u, countCalls("MenuManager.execute.userTrackEnumerationStarted"));

    hold();
    m_manager->update();
    EXPECT_EQ(UserTrackManager::OperationEnumerate, m_manager->getOperation());
    EXPECT_TRUE(listener.lines.empty());
    finishAndUpdate();
    EXPECT_EQ(1u, countCalls("MenuManager.execute.userTrackEnumerationCompleted"));

    // The queued request next; during it the lists keep their true count.
    hold();
    m_manager->update();
    EXPECT_EQ(UserTrackManager::OperationGeneralFile, m_manager->getOperation());
    EXPECT_EQ(2, m_manager->getUserTrackCount());
    finishAndUpdate();
    // Result 4 is the answer for a running id not in the list, the same as for 999 in the tests
    // below.
    const std::vector<std::string> expected = {"started 7 0", "finished 4 context 7"};
    EXPECT_EQ(expected, listener.lines) << "the enumeration gave new running ids";

    for (int frame = 0; frame < 3; ++frame) {
        m_manager->update();
        // A second enumeration still pending would start in one of these frames.
        EXPECT_EQ(UserTrackManager::OperationNone, m_manager->getOperation());
    }
    EXPECT_EQ(1u, countCalls("MenuManager.execute.userTrackEnumerationCompleted")) << "ran once";
}

TEST_F(UserTrackOperationsTest, ASeventeenthQueuedRequestIsRefusedAndOverwritesNothing)
{
    RecordingListener listener;
    UserTrackFileRequest request;
    request.listener = &listener;
    // The id 999 is not checked when queued, so the requests take their places and fail one by one
    // when run.
    for (int i = 0; i < UserTrackManager::kFileRequestQueueSize; ++i) {
        request.context1 = i;
        ASSERT_TRUE(m_manager->startGeneralAsynchFileOperation(999, request));
    }
    // A context unlike the 16 queued ones, 0 to 15, so a slot overwritten by the refused request
    // would show up as 99 in the lines.
    request.context1 = 99;
    {
        zvtest::LogCapture log;
        EXPECT_FALSE(m_manager->startGeneralAsynchFileOperation(999, request));
        EXPECT_NE(std::string::npos, log.finish().find("File operation queue full"));
    }
    std::vector<std::string> expected;
    for (int i = 0; i < UserTrackManager::kFileRequestQueueSize; ++i) {
        // One update starts the next request and the one in finishAndUpdate reports it, so each
        // request takes two frames, in the order queued.
        m_manager->update();
        finishAndUpdate();
        expected.push_back("started " + std::to_string(i) + " 0");
        expected.push_back("finished 4 context " + std::to_string(i));
    }
    EXPECT_EQ(expected, listener.lines);
    m_manager->update();
    EXPECT_EQ(UserTrackManager::OperationNone, m_manager->getOperation());
}

TEST_F(UserTrackOperationsTest, SaveCompletionsReachRowZeroFromTheWorker)
{
    m_world.setTrackBytes("new track bytes");
    ASSERT_TRUE(m_manager->startSaveNew(kz::String("fresh")));
    finishAndUpdate();
    const uint16_t saved = m_manager->getLastHandledRunningId();
    // The completion lands in row 0 of the delayed operations; nothing here executes that row, so
    // the entry stays for the test to examine.
    ASSERT_EQ(1u, m_delayed.getCount(0));
    const auto* finished = dynamic_cast<const DOUserTrackSaveFinished*>(m_delayed.getOperation(0, 0));
    ASSERT_NE(nullptr, finished);
    EXPECT_EQ(DOUserTrackSaveFinished::KindSaveNew, finished->m_kind);
    EXPECT_EQ(0, finished->m_result);
    EXPECT_EQ(saved, finished->m_runningId);
    EXPECT_EQ(saved, idOf("fresh"));
    EXPECT_TRUE(m_manager->calls().empty()) << "the worker tells nothing itself: row 0 answers the download";

    ASSERT_TRUE(m_manager->startSaveOver(saved));
    finishAndUpdate();
    // The first completion is still there, so the second is at index 1.
    ASSERT_EQ(2u, m_delayed.getCount(0));
    finished = dynamic_cast<const DOUserTrackSaveFinished*>(m_delayed.getOperation(0, 1));
    ASSERT_NE(nullptr, finished);
    EXPECT_EQ(DOUserTrackSaveFinished::KindSaveOver, finished->m_kind);
    EXPECT_EQ(0, finished->m_result);
    EXPECT_EQ(saved, finished->m_runningId) << "a save over keeps the running id";
    EXPECT_TRUE(m_manager->calls().empty());
}

// ---- The general file job ----

struct FileOpCase {
    const char* name;
    std::vector<UserTrackFileOperation> operations;
    std::vector<std::string> expected;
    // What "score.sco" holds afterwards.
    const char* score;
};

TEST_F(UserTrackOperationsTest, GeneralFileJobOperations)
{
    // Smaller than the 11 bytes of "track bytes", so a load into it must fail with result 3; the
    // 64 of the next buffer are enough.
    unsigned char small[4] = {};
    unsigned char large[64] = {};
    unsigned char score[] = {'s', 'c', 'o', 'r', 'e'};
    unsigned char scoreBack[16] = {};
    // Leaves the mode at its default, which the listener lines show as 0, a load. The member
    // doubles as word1, so the op lines show that the word is passed through.
    auto load = [](int32_t member, unsigned char* buffer, uint32_t length, bool stop) {
        UserTrackFileOperation op;
        op.member = member;
        op.buffer = buffer;
        op.length = length;
        op.stopOnFailure = stop ? 1 : 0;
        op.word1 = member;
        return op;
    };
    // Member 1 is score.sco and member 0 track.trk, as the results below show. The copy made from
    // this save keeps its stop flag.
    UserTrackFileOperation save = load(1, score, sizeof(score), true);
    save.mode = UserTrackFileOperation::ModeSave;
    UserTrackFileOperation badMode = load(0, large, sizeof(large), false);
    badMode.mode = 5;
    // Keeps the length of 5 but has no buffer, so the 5 bytes announced cannot be supplied.
    UserTrackFileOperation saveWithoutBytes = save;
    saveWithoutBytes.buffer = nullptr;
    const char* const older = "an older and longer score";
    // The cases share one folder and run in this order; the one that really replaces score.sco is
    // last, so those before it can expect the older text. In the lines, 0 is success, 2 a missing
    // member, 3 an operation refused, such as for a buffer too small, and 6 a save that failed. In
    // these cases a failure reaches the finished line only with the stop flag set; without it the
    // job goes on and finishes with 0. A save reports 0 bytes even when it succeeds.
    const FileOpCase cases[] = {
        {"no operations", {}, {"started 0 0", "finished 0 context 0"}, older},
        {"a buffer too small goes on without the stop flag",
         {load(0, small, sizeof(small), false), load(0, large, sizeof(large), false)},
         {"started 0 0", "op 0 word 0", "done 0 result 3 bytes 0 member 0 mode 0", "op 1 word 0",
          "done 1 result 0 bytes 11 member 0 mode 0", "finished 0 context 0"},
         older},
        {"a buffer too small stops with the flag",
         {load(0, small, sizeof(small), true), load(0, large, sizeof(large), false)},
         {"started 0 0", "op 0 word 0", "done 0 result 3 bytes 0 member 0 mode 0", "finished 3 context 0"},
         older},
        {"a missing member", {load(4, large, sizeof(large), false)},
         {"started 0 0", "op 0 word 4", "done 0 result 2 bytes 0 member 4 mode 0", "finished 0 context 0"},
         older},
        {"members outside 0 to 6 and unknown modes",
         {load(7, large, sizeof(large), false), load(-1, large, sizeof(large), false), badMode},
         {"started 0 0", "op 0 word 7", "done 0 result 3 bytes 0 member 7 mode 0", "op 1 word -1",
          "done 1 result 3 bytes 0 member -1 mode 0", "op 2 word 0", "done 2 result 3 bytes 0 member 0 mode 5",
          "finished 0 context 0"},
         older},
        {"a save whose bytes do not all arrive leaves the member as it was",
         {saveWithoutBytes},
         {"started 0 0", "op 0 word 1", "done 0 result 6 bytes 0 member 1 mode 1", "finished 6 context 0"},
         older},
        {"a save replaces the member whole, then its member loaded",
         {save, load(1, scoreBack, sizeof(scoreBack), true)},
         {"started 0 0", "op 0 word 1", "done 0 result 0 bytes 0 member 1 mode 1", "op 1 word 1",
          "done 1 result 0 bytes 5 member 1 mode 0", "finished 0 context 0"},
         "score"},
    };
    const uint16_t alpha = idOf("alpha");
    const std::string folder = m_manager->getUserTrackInfo(alpha)->container->getFolderName().getData();
    // Longer than the new score of 5 bytes, so old text left behind by a save in place would show
    // at the end.
    UserTrackWorld::writeFile(m_world.savedGames() + folder + "/score.sco", older);
    for (const FileOpCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        UserTrackFileRequest request;
        request.listener = &listener;
        request.operations = c.operations;
        ASSERT_TRUE(m_manager->startGeneralAsynchFileOperation(alpha, request));
        m_manager->update();
        finishAndUpdate();
        EXPECT_EQ(c.expected, listener.lines);
        // The listener is called on the worker, so one given by other code must be ready for calls
        // from another thread.
        for (std::thread::id thread : listener.threads)
            EXPECT_NE(std::this_thread::get_id(), thread);
        EXPECT_TRUE(m_manager->calls().empty()) << "the manager reports nothing for it";
        EXPECT_EQ(c.score, m_world.member(*m_manager->getUserTrackInfo(alpha), "score.sco"));
        // Exactly these three members, so a save leaves no temporary file behind and the failed
        // load of member 4 creates nothing.
        EXPECT_EQ((std::set<std::string>{"displayname", "score.sco", "track.trk"}), m_world.members(folder));
    }
    EXPECT_EQ("track bytes", std::string(reinterpret_cast<char*>(large), 11));
    EXPECT_EQ("score", std::string(reinterpret_cast<char*>(scoreBack), 5));
}

TEST_F(UserTrackOperationsTest, GeneralFileJobOnACachedTrackAndAnUnknownId)
{
    UserTrackInfo received;
    const uint16_t cached = m_manager->insertCachedTrack(received);
    unsigned char buffer[64];
    UserTrackFileOperation op;
    op.buffer = buffer;
    op.length = sizeof(buffer);

    // Used directly, past the queue and the one-operation rule; init also starts it, which is why
    // waiting for the pool is enough.
    UserTrackGeneralFileJob job(*m_manager);
    // Neither case reaches its operation, so no op line is heard. The two results can differ: for
    // an unknown id the listener hears 4 while the job itself ends with 0, whereas a cached track
    // gives 2 in both places.
    const struct {
        uint16_t runningId;
        std::vector<std::string> heard;
        int32_t jobResult;
    } cases[] = {
        {cached, {"started 3 0", "finished 2 context 3"}, 2},
        {999, {"started 3 0", "finished 4 context 3"}, 0},
    };
    for (const auto& c : cases) {
        RecordingListener listener;
        UserTrackFileRequest request;
        request.listener = &listener;
        request.context1 = 3;
        request.operations = {op};
        job.init(c.runningId, request);
        m_pool->waitUntilIdle();
        EXPECT_EQ(c.heard, listener.lines);
        EXPECT_EQ(c.jobResult, job.getResult());
    }
    m_manager->update();
}

// Holds its first operation (the container mounted) until released.
class BlockingListener : public RecordingListener {
public:
    // A promise can be set once, so a listener serves for a single operation; a second set_value
    // would throw.
    std::promise<void> entered;
    std::promise<void> release;

    void onOperationStarted(int32_t index, int32_t word1, int32_t word2, uint32_t* length, int32_t context1,
                            int32_t context2) override
    {
        // Records first, then signals, then waits: when the test has seen entered, the line is
        // written and the worker sits inside the operation until release is set.
        RecordingListener::onOperationStarted(index, word1, word2, length, context1, context2);
        entered.set_value();
        release.get_future().wait();
    }
};

TEST_F(UserTrackOperationsTest, SynchronousLoadsWaitWhileAJobHoldsAContainer)
{
    const uint16_t alpha = idOf("alpha");
    const uint16_t cached = m_manager->insertCachedTrack(UserTrackInfo());
    BlockingListener listener;
    unsigned char buffer[64];
    UserTrackFileOperation op;
    op.buffer = buffer;
    op.length = sizeof(buffer);
    UserTrackFileRequest request;
    request.listener = &listener;
    request.operations = {op};
    ASSERT_TRUE(m_manager->startGeneralAsynchFileOperation(alpha, request));
    m_manager->update();
    // From here on the job is known to be inside its operation; without this wait the loads below
    // could get there first.
    listener.entered.get_future().wait();

    // A cached entry is refused without a mount, so without waiting.
    auto preload = std::async(std::launch::async, [&] { return m_manager->preloadUserTrack(cached); });
    ASSERT_EQ(std::future_status::ready, preload.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(1028, preload.get());
    EXPECT_EQ(1028, m_manager->preloadUserTrack(999));

    // Set to 0 so that a read going ahead too early would show in the length.
    m_world.loader->setTrackBufferLength(0);
    auto read = std::async(std::launch::async, [&] { return m_manager->readUserTrackFile(alpha); });
    EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(200)));
    EXPECT_EQ(0, m_world.loader->getTrackBufferLength());
    // Must come before read.get(), which would otherwise wait for a job that is itself waiting for
    // this release.
    listener.release.set_value();
    EXPECT_TRUE(read.get());
    EXPECT_EQ("track bytes", std::string(reinterpret_cast<char*>(m_world.loader->getTrackBuffer()),
                                         static_cast<size_t>(m_world.loader->getTrackBufferLength())));
    finishAndUpdate();
    EXPECT_EQ("finished 0 context 0", listener.lines.back());
}

// Notes its deletion.
class DeletionNotedManager : public MenuRecordingManager {
public:
    DeletionNotedManager(UserTrackWorld& world, kz::thread::WorkManager* pool, DelayedOperationQueue* delayed,
                         bool& deleted)
        : MenuRecordingManager(world.loader.get(), world.track.get(), nullptr, pool, delayed), m_deleted(deleted)
    {
    }
    ~DeletionNotedManager() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// Releasing the manager at shut-down waits for its operation only until the deadline: one that no
// worker takes (or one stuck on its worker) is logged and keeps the manager, which its job still
// uses once it runs; an idle manager goes at once.
TEST_F(UserTrackOperationsTest, ReleasingTheManagerEndsByTheDeadlineAndKeepsItForAJobStillThere)
{
    // Appears again as 50 ms in the log text searched for below, so both must change together.
    constexpr uint32_t kShortDeadlineMs = 50;
    struct Case {
        const char* what;
        bool withOperation;
    };
    const Case cases[] = {
        {"an operation no worker has taken", true},
        {"no operation", false},
    };
    for (const Case& c : cases) {
        bool deleted = false;
        // A raw pointer, because release takes the manager over and decides whether to delete it.
        auto* manager = new DeletionNotedManager(m_world, m_pool.get(), &m_delayed, deleted);
        {
            zvtest::LogCapture quiet;
            manager->enumerateInternal();
        }
        if (c.withOperation) {
            ASSERT_GT(manager->getUserTrackCount(), 0) << c.what;
            const uint16_t first = manager->getUserTrackInfoAt(0)->runningId;
            // Paused before the delete starts, so the job stays in the queue and the manager
            // cannot become idle by the deadline.
            hold();
            ASSERT_TRUE(manager->startDeleteTrack(first)) << c.what;
        }
        zvtest::LogCapture log;
        const auto before = std::chrono::steady_clock::now();
        UserTrackManager::release(manager, kShortDeadlineMs);
        // Far above the 50 ms deadline to allow for a slow machine, yet it catches a release that
        // waits for the operation itself.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << c.what;
        const std::string printed = log.finish();
        // Deleted exactly when no operation was under way, with the log line in exactly the other
        // case.
        EXPECT_EQ(deleted, !c.withOperation) << c.what;
        EXPECT_EQ(printed.find("did not end within 50 ms") != std::string::npos, c.withOperation) << c.what << "\n"
                                                                                                  << printed;
        if (c.withOperation) {
            // The kept manager takes its job to the end (under the sanitizer a freed one would show).
            m_pool->setWorkerPaused(0, false);
            m_pool->waitUntilIdle();
            // A wait of 0 ms just asks whether the manager is idle now. The job has ended and yet
            // the manager is still there, since release had already given up on deleting it.
            EXPECT_TRUE(manager->waitUntilIdleFor(0)) << c.what;
            EXPECT_FALSE(deleted) << c.what;
        }
    }
}

} // namespace
