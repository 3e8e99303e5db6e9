// The content tasks' callback handler and task base: completions reach the task that made the call
// whichever task drains, an unregistered call id is dropped, the long-run warning repeats on the
// clock, and tasks deleted on the main thread while the Particles thread drains are never reached
// afterwards.

#include "tests/support/LogCapture.h"

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pallastretest {
namespace {

using kz::online::GMVPallastreTask;
using kz::online::GMVPallastreTaskCallBackHandler;
using Strings = std::vector<std::string>;

class TestTask : public GMVPallastreTask {
public:
    TestTask() : GMVPallastreTask(99, 2, 3) {}
    void RunStateMachine(int32_t result, int32_t parameter) override
    {
        m_heard.push_back("run " + std::to_string(result) + " " + std::to_string(parameter));
        if (result != 0)
            handleError(1, result);
    }
    void onUGCResult(int32_t error, int32_t callParam) override
    {
        m_heard.push_back("ugc " + std::to_string(error) + " " + std::to_string(callParam));
        RunStateMachine(error, callParam);
    }
    void onUserStorageResult(int32_t error, int32_t callParam) override
    {
        m_heard.push_back("storage " + std::to_string(error) + " " + std::to_string(callParam));
    }
    void onGamertagFetchCompleted(uint64_t uid, const char* name, int32_t callParam) override
    {
        m_heard.push_back("name " + std::to_string(uid) + " " + name + " " + std::to_string(callParam));
        ++m_names;
    }
    void onUIDFetchCompleted(const char* name, uint64_t uid, int32_t callParam) override
    {
        m_heard.push_back("uid " + std::string(name) + " " + std::to_string(uid) + " " + std::to_string(callParam));
    }

    Strings m_heard;
    std::atomic<int> m_names{0};
};

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

class PallastreTaskTest : public ::testing::Test {
protected:
    PallastreTaskTest() { GMVPallastreTaskCallBackHandler::publish(&m_handler); }
    ~PallastreTaskTest() override
    {
        GMVPallastreTaskCallBackHandler::publish(nullptr);
        GMVPallastreTask::setClock(nullptr);
    }

    GMVPallastreTaskCallBackHandler m_handler;
};

TEST_F(PallastreTaskTest, CompletionsReachTheirTaskWhicheverTaskDrainsAndUnknownIdsAreDropped)
{
    TestTask first;
    auto* second = new TestTask();
    const uint32_t a = m_handler.registerCall(&first, 7);
    const uint32_t b = m_handler.registerCall(second, 8);
    const uint32_t c = m_handler.registerCall(second, 9);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(c, 3u);
    GMVPallastreTaskCallBackHandler::ugcCompletion(0, static_cast<int32_t>(b));
    GMVPallastreTaskCallBackHandler::userStorageCompletion(3, a);
    m_handler.onNameResult(1234, "Rider", c);
    // Only the first task updates: the second hears its own completions all the same.
    first.update();
    EXPECT_EQ(first.m_heard, Strings{"storage 3 7"});
    EXPECT_EQ(second->m_heard, (Strings{"name 1234 Rider 9", "ugc 0 8", "run 0 8"}));
    EXPECT_EQ(m_handler.getRegisteredCount(), 0);

    // A task deleted with a call registered: the late completion is logged and dropped; a late name
    // result is dropped without a line.
    const uint32_t late = m_handler.registerCall(second, 1);
    const uint32_t lateName = m_handler.registerCall(second, 2);
    GMVPallastreTask::destroy(second);
    EXPECT_EQ(m_handler.getRegisteredCount(), 0);
    zvtest::LogCapture log;
    GMVPallastreTaskCallBackHandler::ugcCompletion(5, static_cast<int32_t>(late));
    m_handler.onNameResult(1, "x", lateName);
    first.update();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "callback not found " + std::to_string(late)), 1);
    EXPECT_EQ(zvtest::countInLog(text, "handleGametagFetchResults"), 0);
    EXPECT_EQ(first.m_heard, Strings{"storage 3 7"});
}

TEST_F(PallastreTaskTest, PidAnswersArriveAtOnceAndA257thNameResultIsDeliveredEmptyAtOnce)
{
    TestTask task;
    // No cache: the look-ups are answered as refused ones.
    m_handler.fetchUID("Rider", &task, 4);
    EXPECT_EQ(task.m_heard, Strings{"uid Rider 0 4"});
    m_handler.fetchGamertag(55, &task, 5);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 256; ++i)
        ids.push_back(m_handler.registerCall(&task, 100 + i));
    for (int i = 0; i < 256; ++i)
        m_handler.onNameResult(2000 + i, "n", ids[i]);
    // The ring held the first look-up's result and 255 of these: the last is heard at once.
    ASSERT_EQ(task.m_heard.size(), 2u);
    EXPECT_EQ(task.m_heard[1], "name 2255  355");
    task.update();
    ASSERT_EQ(task.m_heard.size(), 258u);
    EXPECT_EQ(task.m_heard[2], "name 55  5");
    EXPECT_EQ(task.m_heard[3], "name 2000 n 100");
    EXPECT_EQ(m_handler.getRegisteredCount(), 0);
}

TEST_F(PallastreTaskTest, TheLongRunWarningRepeatsEvery120SecondsOfTheClock)
{
    GMVPallastreTask::setClock(&testClock);
    g_now = 5000;
    TestTask task;
    task.start();
    EXPECT_EQ(task.m_heard, Strings{"run 0 0"});
    zvtest::LogCapture log;
    for (uint32_t t : {5060u, 5120u, 5121u, 5200u, 5241u, 5250u}) {
        g_now = t;
        task.update();
    }
    g_now = 5259;
    task.dumpStatus();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "GMVPallastre task taking a long time"), 2);
    EXPECT_EQ(zvtest::countInLog(text, "Task type 99 timeAlive 9, active tasks (ugc=0, userStorage=0), errorCode 0"), 1);
    EXPECT_EQ(task.getStartTime(), 5250u);

    // A failing completion enters the error state with the call's error.
    const uint32_t id = m_handler.registerCall(&task, 3);
    GMVPallastreTaskCallBackHandler::ugcCompletion(5, static_cast<int32_t>(id));
    task.update();
    EXPECT_TRUE(task.isComplete());
    EXPECT_EQ(task.getErrorCode(), 1);
    EXPECT_EQ(task.getExtendedError(), 5);
}

// The main thread makes tasks, has their names answered (as the name cache's thread would) and
// deletes them, while the Particles thread drains through its own task.
TEST_F(PallastreTaskTest, TasksDeletedOnTheMainThreadWhileParticlesDrainsAreNeverReachedAfterwards)
{
    TestTask drainer;
    std::atomic<bool> stop{false};
    std::thread particles([&] {
        while (!stop.load())
            drainer.update();
        drainer.update();
    });
    int delivered = 0;
    for (int round = 0; round < 400; ++round) {
        auto* task = new TestTask();
        for (int i = 0; i < 4; ++i) {
            const uint32_t id = m_handler.registerCall(task, i);
            m_handler.onNameResult(static_cast<uint64_t>(round), "rider", id);
            GMVPallastreTaskCallBackHandler::userStorageCompletion(0, m_handler.registerCall(&drainer, round));
        }
        delivered += task->m_names.load();
        GMVPallastreTask::destroy(task);
    }
    stop.store(true);
    particles.join();
    EXPECT_EQ(m_handler.getRegisteredCount(), 0);
    EXPECT_EQ(drainer.m_heard.size(), 1600u);
    EXPECT_LE(delivered, 1600);
}

} // namespace
} // namespace pallastretest
