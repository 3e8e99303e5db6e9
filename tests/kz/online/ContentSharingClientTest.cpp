// The content-sharing client's rings: operations are told once, in the update after the one that
// started them; 40 run at once and the 41st starts in the update that cleans one up; a full
// pending ring refuses the 21st request with a failure told at the next update; operations without
// a task (17, 19) complete with error 0; cleaned-up tasks are deleted by the Particles thread only
// outside its task pass, also while both threads run.

#include "tests/support/LogCapture.h"

#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace contentsharingtest {
namespace {

using kz::online::ContentSharingClient;
using kz::online::GMVContentSharingClient;
using Result = ContentSharingClient::UGCResult;

class RecordingListener : public ContentSharingClient::UGCListener {
public:
    void ugcTaskCompleted(const Result* result) override { m_results.push_back(*result); }
    std::vector<Result> m_results;
};

// A client whose operations finish when the test says, and may be held after finishing as if a
// back-end call were still out.
class ScriptedClient : public ContentSharingClient {
public:
    std::set<uint32_t> m_complete;
    std::set<uint32_t> m_held;
    std::vector<uint32_t> m_started;
    std::vector<uint32_t> m_cleaned;

protected:
    bool initOperation(UGCOperation& operation) override
    {
        m_started.push_back(operation.id);
        return true;
    }
    bool isOperationComplete(uint32_t id) override { return m_complete.count(id) != 0; }
    uint64_t getOperationValue(uint32_t id) override { return id * 10; }
    int32_t getOperationError(uint32_t id) override { return id % 2 == 0 ? 7 : 0; }
    int32_t getOperationExtendedError(uint32_t) override { return 99; }
    bool canCleanUpOperation(uint32_t id) override { return m_held.count(id) == 0; }
    void operationCleanUp(uint32_t id) override { m_cleaned.push_back(id); }
};

TEST(ContentSharingClientTest, AnOperationIsToldOnceInTheUpdateAfterItStartedAndHeldUntilItsCallsAreBack)
{
    ScriptedClient client;
    RecordingListener listener;
    const uint32_t first = client.rateContent(5, 3, &listener);
    const uint32_t second = client.getScore(6, &listener);
    EXPECT_EQ(second, first + 1);
    client.update();
    EXPECT_EQ(client.m_started, (std::vector<uint32_t>{first, second}));
    EXPECT_TRUE(listener.m_results.empty());

    client.m_complete = {first, second};
    client.m_held = {second};
    for (int i = 0; i < 3; ++i)
        client.update();
    ASSERT_EQ(listener.m_results.size(), 2u);
    // The newest is looked at first.
    const Result& told = listener.m_results[0];
    EXPECT_EQ(told.type, ContentSharingClient::UGCTaskGetScore);
    EXPECT_EQ(told.value, second * 10u);
    EXPECT_EQ(told.error, second % 2 == 0 ? 7 : 0);
    EXPECT_EQ(told.extendedError, told.error != 0 ? 99 : 0);
    EXPECT_EQ(listener.m_results[1].type, ContentSharingClient::UGCTaskRateContent);
    EXPECT_EQ(client.m_cleaned, std::vector<uint32_t>{first});
    EXPECT_EQ(client.getActiveCount(), 1);

    client.m_held.clear();
    client.update();
    EXPECT_EQ(listener.m_results.size(), 2u);
    EXPECT_EQ(client.m_cleaned, (std::vector<uint32_t>{first, second}));
    EXPECT_EQ(client.getActiveCount(), 0);
}

TEST(ContentSharingClientTest, The41stStartsInTheUpdateThatCleansOneUpAndTheOthersKeepTheirOrder)
{
    ScriptedClient client;
    RecordingListener listener;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 41; ++i) {
        ids.push_back(client.checkAdminStatus(&listener));
        if (i % 20 == 19)
            client.update();
    }
    client.update();
    EXPECT_EQ(client.getActiveCount(), 40);
    EXPECT_EQ(client.getPendingCount(), 1);
    EXPECT_EQ(client.m_started.size(), 40u);

    // One from the middle finishes: it is cleaned up and the 41st starts in the same update.
    client.m_complete = {ids[17]};
    client.update();
    EXPECT_EQ(client.m_cleaned, std::vector<uint32_t>{ids[17]});
    EXPECT_EQ(client.m_started.back(), ids[40]);
    EXPECT_EQ(client.getPendingCount(), 0);
    EXPECT_EQ(client.getActiveCount(), 40);

    // Everything finishes: the others are told newest first, in the order they started.
    listener.m_results.clear();
    client.m_complete.insert(ids.begin(), ids.end());
    client.update();
    EXPECT_EQ(client.getActiveCount(), 0);
    std::vector<uint32_t> expected;
    for (int i = 40; i >= 0; --i)
        if (i != 17)
            expected.push_back(ids[i]);
    EXPECT_EQ(std::vector<uint32_t>(client.m_cleaned.begin() + 1, client.m_cleaned.end()), expected);
}

TEST(ContentSharingClientTest, TheFullPendingRingRefusesThe21stWithAFailureToldAtTheNextUpdate)
{
    ScriptedClient client;
    RecordingListener waiting;
    RecordingListener refused;
    for (int i = 0; i < ContentSharingClient::kPendingSize; ++i)
        client.reportContent(1, 0, &waiting);
    zvtest::LogCapture log;
    // The refused search's query is the client's to delete (the sanitizer checks the leak).
    client.enumerateContent(nullptr, new kz::online::UGCSearchQuery(), 50, &refused);
    EXPECT_EQ(client.getPendingCount(), ContentSharingClient::kPendingSize);
    EXPECT_TRUE(refused.m_results.empty());
    client.update();
    ASSERT_EQ(refused.m_results.size(), 1u);
    EXPECT_EQ(refused.m_results[0].type, ContentSharingClient::UGCTaskEnumerateContent);
    EXPECT_EQ(refused.m_results[0].error, ContentSharingClient::kErrorRefused);
    EXPECT_EQ(client.m_started.size(), 20u);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "requests wait"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "failed: the pending ring was full"), 1);
}

// A client whose start keeps no query: the query goes with the start (the sanitizer build checks
// the leak), and one whose start is put off keeps it for the next try.
TEST(ContentSharingClientTest, AQueryNoStartKeepsIsDeletedOnceTheSearchStarts)
{
    class PutOffClient : public ContentSharingClient {
    public:
        int m_tries = 0;

    protected:
        bool initOperation(UGCOperation& operation) override
        {
            EXPECT_NE(operation.query, nullptr);
            return ++m_tries > 1;
        }
    };
    PutOffClient client;
    RecordingListener listener;
    client.enumerateContent(nullptr, new kz::online::UGCSearchQuery(), 50, &listener);
    client.update();
    EXPECT_EQ(client.getPendingCount(), 1);
    client.update();
    EXPECT_EQ(client.getPendingCount(), 0);
    EXPECT_EQ(client.m_tries, 2);
    client.update();
    ASSERT_EQ(listener.m_results.size(), 1u);
    EXPECT_EQ(listener.m_results[0].type, ContentSharingClient::UGCTaskEnumerateContent);
}

// A listener that goes: its waiting and refused requests never start (their queries deleted), its
// running operation tells no one, and another listener's requests keep their order and answers.
TEST(ContentSharingClientTest, ACancelledListenerHearsNothingAndItsWaitingRequestsNeverStart)
{
    ScriptedClient client;
    RecordingListener going;
    RecordingListener staying;
    const uint32_t running = client.rateContent(1, 3, &going);
    client.update();
    std::vector<uint32_t> kept;
    for (int i = 0; i < ContentSharingClient::kPendingSize; ++i) {
        if (i % 3 == 0)
            kept.push_back(client.reportContent(2, 0, &staying));
        else
            client.enumerateContent(nullptr, new kz::online::UGCSearchQuery(), 50, &going);
    }
    client.enumerateContent(nullptr, new kz::online::UGCSearchQuery(), 50, &going);
    client.cancelOperations(&going);
    EXPECT_EQ(client.getPendingCount(), static_cast<int32_t>(kept.size()));
    kept.push_back(client.getScore(4, &staying));

    client.m_complete = {running};
    client.update();
    EXPECT_EQ(client.m_cleaned, std::vector<uint32_t>{running});
    ASSERT_EQ(client.m_started.size(), kept.size() + 1);
    EXPECT_EQ(std::vector<uint32_t>(client.m_started.begin() + 1, client.m_started.end()), kept);
    EXPECT_EQ(client.getPendingCount(), 0);
    client.m_complete.insert(kept.begin(), kept.end());
    client.update();
    EXPECT_TRUE(going.m_results.empty());
    EXPECT_EQ(staying.m_results.size(), kept.size());
}

TEST(ContentSharingClientTest, OperationsWithoutATaskCompleteInTheSecondUpdateWithErrorZero)
{
    GMVContentSharingClient client;
    RecordingListener listener;
    zvtest::LogCapture log;
    const uint32_t stats = client.updateStats(9, 1, 2, 3, 4, &listener);
    const uint32_t promo = client.loadCrossPromo(nullptr, 4, &listener);
    const uint32_t unknown = client.createUgcid(&listener);
    EXPECT_EQ(promo, stats + 1);
    EXPECT_EQ(unknown, promo + 1);
    client.update();
    EXPECT_EQ(listener.m_results.size(), 0u);
    // The third has a task, which has not run: only 17 and 19 are told.
    client.update();
    ASSERT_EQ(listener.m_results.size(), 2u);
    for (const Result& result : listener.m_results) {
        EXPECT_TRUE(result.type == ContentSharingClient::UGCTaskUpdateStats ||
                    result.type == ContentSharingClient::UGCTaskCrossPromoLoad);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.value, 0u);
        EXPECT_EQ(result.value2, 0u);
    }
    EXPECT_EQ(zvtest::countInLog(log.finish(), "GMVContentSharingClient::initOperation, fail"), 2);
}

// The check-admin task fails at its start without an online profile: each operation makes, runs,
// reports and cleans up a task, whose deletion waits for the Particles thread.
TEST(ContentSharingClientTest, ACleanedUpTaskIsDeletedByTheParticlesThreadOutsideItsPass)
{
    GMVContentSharingClient client;
    client.init();
    RecordingListener listener;
    client.checkAdminStatus(&listener);
    client.update();
    EXPECT_EQ(client.getTaskCount(), 1);
    client.updateTasks();
    client.update();
    ASSERT_EQ(listener.m_results.size(), 1u);
    EXPECT_EQ(listener.m_results[0].type, ContentSharingClient::UGCTaskCheckAdminStatus);
    EXPECT_EQ(listener.m_results[0].error, 25);
    EXPECT_EQ(client.getTaskCount(), 0);
    EXPECT_EQ(client.getRetiredCount(), 1);
    client.updateTasks();
    EXPECT_EQ(client.getRetiredCount(), 0);

    // Both threads at once: the main thread requests, reports and cleans up while the Particles
    // thread runs its passes.
    std::atomic<bool> stop{false};
    std::thread particles([&] {
        while (!stop.load())
            client.updateTasks();
    });
    listener.m_results.clear();
    int requested = 0;
    while (listener.m_results.size() < 300u) {
        if (requested < 300 && client.getPendingCount() < 10) {
            client.checkAdminStatus(&listener);
            ++requested;
        }
        client.update();
    }
    stop.store(true);
    particles.join();
    client.updateTasks();
    for (const Result& result : listener.m_results)
        EXPECT_EQ(result.error, 25);
    EXPECT_EQ(client.getTaskCount(), 0);
    EXPECT_EQ(client.getRetiredCount(), 0);
    client.deinit();
}

} // namespace
} // namespace contentsharingtest
