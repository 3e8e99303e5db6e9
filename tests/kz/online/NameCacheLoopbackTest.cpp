// The player-name cache against the loopback back end's scripted account look-ups: a names batch
// resolves every waiting PID with two calls, a PIDs batch follows only when no PID waits, unknown
// PIDs and names are answered empty, the cache keeps the last 256 answers, and a failed call fails
// the waiting requests.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/support/LogCapture.h"

#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"

#include <functional>
#include <string>
#include <vector>

namespace namecachetest {
namespace {

using kz::online::GamertagCacheClient;
using kz::online::GMVGametagCacheClient;
using gmservicetest::Member;
using gmservicetest::SameJson;
using Strings = std::vector<std::string>;

// First argument of the script and request calls below, next to a method number. In the order a
// full run uses them, 12 turns PIDs into accounts, 14 accounts into names, 13 names into accounts
// and 11 accounts into PIDs.
constexpr unsigned kAccounts = 29;

// Name and PID answers share one list, so their relative order can be checked. The context number
// at the end of a line ties an answer to its request. An empty name shows as two spaces in a row,
// as in "name 99  #4", and so differs from a null one.
class Recorder : public GamertagCacheClient::SingleResultListener, public GamertagCacheClient::BatchListener {
public:
    void onNameResult(uint64_t pid, const char* name, uint32_t context) override
    {
        m_events.push_back("name " + std::to_string(pid) + " " + (name != nullptr ? name : "(null)") + " #" +
                           std::to_string(context));
    }
    void onPidResult(const char* name, uint64_t pid, uint32_t context) override
    {
        m_events.push_back("pid " + std::string(name) + " " + std::to_string(pid) + " #" + std::to_string(context));
    }
    void onBatchCompleted() override { ++m_completed; }
    void onBatchFailed(int32_t error) override { m_failed.push_back(error); }

    Strings m_events;
    int m_completed = 0;
    std::vector<int32_t> m_failed;
};

class NameCacheLoopbackTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // The order matters: the System must exist before the profile manager is attached, and login
    // must succeed before the cache gets its service. A failed login ends the set-up there.
    void SetUp() override
    {
        kz::system::System::createInstance();
        m_profiles.init();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_accounts));
        m_cache.setService(&m_accounts);
        m_cache.setBatchListener(&m_recorder);
        m_own = m_profiles.getActiveProfile()->getName().getData();
    }
    void TearDown() override
    {
        // m_profiles belongs to the fixture and not to the System, so it is detached before the
        // System is destroyed.
        kz::system::System::getInstance()->m_profileManager = nullptr;
        kz::system::System::destroyInstance();
    }

    // Rounds of the back end's client and of the cache's update until done answers true.
    bool Run(const std::function<bool()>& done, int iRounds = 3000)
    {
        // The condition is tested before each round and once more after the last, so a result from
        // the final round still counts. Pumping before update lets an answer that has just arrived
        // be handled in the same round. The limit on rounds makes a missing answer fail the test
        // instead of hanging it.
        for (int i = 0; i < iRounds; ++i) {
            if (done())
                return true;
            Pump(1);
            m_cache.update();
        }
        return done();
    }

    kz::system::GMVProfileManager m_profiles;
    // Declared ahead of m_cache, which is given its address, so it is destroyed after the cache.
    Vexmar::HovAccountManagementClient m_accounts;
    GMVGametagCacheClient m_cache;
    Recorder m_recorder;
    std::string m_own;
};

TEST_F(NameCacheLoopbackTest, ANamesBatchTakesTwoCallsThenThePidsBatchRunsAndUnknownsAnswerEmpty)
{
    // The gaps are deliberate: acc-9 gets no name in the second answer, so PID 99 ends up empty,
    // and the third answer leaves out Ghost, which ends up as PID 0.
    ScriptAnswer(kAccounts, 12, R"({"outs": [[[1234, "acc-1"], [99, "acc-9"], [555, "acc-5"]]]})");
    ScriptAnswer(kAccounts, 14, R"({"outs": [[["acc-1", "Rider"], ["acc-5", "Racer"]]]})");
    ScriptAnswer(kAccounts, 13, R"({"outs": [[["Rider", "acc-1"]]]})");
    ScriptAnswer(kAccounts, 11, R"({"outs": [[["acc-1", 1234]]]})");
    zvtest::LogCapture log;

    // The PID look-up is queued first, yet waits for the names batch.
    m_cache.requestPid(GamertagCacheClient::Name("Rider"), &m_recorder, 1);
    m_cache.requestPid(GamertagCacheClient::Name("Ghost"), &m_recorder, 2);
    m_cache.requestName(1234, &m_recorder, 3);
    m_cache.requestName(99, &m_recorder, 4);
    // The own id is answered at once and never asked.
    m_cache.requestName(1, &m_recorder, 5);
    // Checked before any update has run, which proves that the answer did not need a call.
    ASSERT_EQ(m_recorder.m_events, Strings{"name 1 " + m_own + " #5"});
    // Mixes a repeated PID, one already requested, the own id and 0. The request checked below
    // asks for 1234, 99 and 555, each once.
    const uint64_t queued[] = {555, 1234, 1, 0, 555};
    m_cache.loadNames(queued, 5);
    EXPECT_EQ(m_cache.getPendingCount(), 2);

    ASSERT_TRUE(Run([&] { return m_recorder.m_completed == 1; }));
    EXPECT_EQ(m_cache.getPendingCount(), 0);
    // Both PID requests are still unanswered at this point, although they were made first.
    EXPECT_EQ(m_recorder.m_events, (Strings{"name 1 " + m_own + " #5", "name 1234 Rider #3", "name 99  #4"}));
    // PID 555 was loaded without a listener, so the cache is the only place where its name shows
    // up.
    EXPECT_EQ(m_cache.getName(555).getData(), std::string("Racer"));
    EXPECT_EQ(m_cache.getName(99).getData(), std::string());

    ASSERT_TRUE(Run([&] { return m_recorder.m_completed == 2; }));
    EXPECT_EQ(m_recorder.m_events.size(), 5u);
    // Traced through the scripts: Rider gives acc-1, and acc-1 gives 1234.
    EXPECT_EQ(m_recorder.m_events[3], "pid Rider 1234 #1");
    EXPECT_EQ(m_recorder.m_events[4], "pid Ghost 0 #2");
    EXPECT_EQ(m_cache.getPid("Rider"), 1234u);
    EXPECT_EQ(m_cache.getPid(m_own.c_str()), 1u);
    EXPECT_EQ(m_cache.getPid("Ghost"), 0u);

    // Exactly two calls per batch, the names batch first, and the own id in none of them.
    const std::string first = NextRequest(kAccounts);
    EXPECT_EQ(Member(first, "name"), "\"LookupHovAccountIDsByPids\"");
    EXPECT_TRUE(SameJson(Member(first, "args"), "[[1234, 99, 555]]"));
    const std::string second = NextRequest(kAccounts);
    EXPECT_EQ(Member(second, "name"), "\"LookupUsernamesByHovAccountIDs\"");
    // The accounts follow the ascending order of their PIDs, 99, 555 and 1234, not the order in
    // which the PIDs were asked.
    EXPECT_TRUE(SameJson(Member(second, "args"), R"([["acc-9", "acc-5", "acc-1"]])"));
    const std::string third = NextRequest(kAccounts);
    EXPECT_EQ(Member(third, "name"), "\"LookupHovAccountIDsByUsernames\"");
    EXPECT_TRUE(SameJson(Member(third, "args"), R"([["Rider", "Ghost"]])"));
    const std::string fourth = NextRequest(kAccounts);
    EXPECT_EQ(Member(fourth, "name"), "\"LookupPrincipalIds\"");
    // Ghost has no account from the previous call, so the second call goes out with acc-1 alone.
    EXPECT_TRUE(SameJson(Member(fourth, "args"), R"([["acc-1"]])"));

    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "PID 99 is not found"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Gamertag Ghost is not found"), 1);
}

TEST_F(NameCacheLoopbackTest, The257thAnswerOverwritesTheFirstCacheEntry)
{
    std::string accounts;
    std::string names;
    // Builds both answers in step: i = 0 pairs PID 1000 with acc-000 and rider0, and i = 256 pairs
    // PID 1256 with acc-256 and rider256.
    for (int i = 0; i < 257; ++i) {
        char account[16];
        std::snprintf(account, sizeof account, "acc-%03d", i);
        accounts += std::string(i > 0 ? ", " : "") + "[" + std::to_string(1000 + i) + ", \"" + account + "\"]";
        names += std::string(i > 0 ? ", " : "") + "[\"" + account + "\", \"rider" + std::to_string(i) + "\"]";
    }
    ScriptAnswer(kAccounts, 12, R"({"outs": [[)" + accounts + "]]}");
    ScriptAnswer(kAccounts, 14, R"({"outs": [[)" + names + "]]}");
    // One PID is requested, but all 257 answered entries go into the cache, so a single batch is
    // enough to run past its end.
    m_cache.requestName(1000, &m_recorder, 1);
    ASSERT_TRUE(Run([&] { return m_recorder.m_completed == 1; }));
    // Answers are written in the order of the accounts: the 257th went where the first was.
    EXPECT_EQ(m_recorder.m_events, Strings{"name 1000 rider0 #1"});
    // The listener was told rider0, yet the cache has already lost it: entry 257 reused the first
    // slot, while 1001 in the second slot is untouched.
    EXPECT_EQ(m_cache.getName(1000).getData(), std::string());
    EXPECT_EQ(m_cache.getName(1001).getData(), std::string("rider1"));
    EXPECT_EQ(m_cache.getName(1256).getData(), std::string("rider256"));
    EXPECT_EQ(m_cache.getPid("rider256"), 1256u);
}

TEST_F(NameCacheLoopbackTest, AFailedCallFailsTheWaitingRequestsOfItsKindAndTheNextBatchRuns)
{
    // Only the first call of the names batch fails; the PID look-up uses other methods and is left
    // unaffected.
    ScriptError(kAccounts, 12, "80030002");
    zvtest::LogCapture log;
    m_cache.requestName(1234, &m_recorder, 1);
    m_cache.requestName(77, &m_recorder, 2);
    m_cache.requestPid(GamertagCacheClient::Name("Rider"), &m_recorder, 3);
    ASSERT_TRUE(Run([&] { return !m_recorder.m_failed.empty(); }));
    // The listener gets the cache's own error value, not the code scripted for the back end.
    EXPECT_EQ(m_recorder.m_failed, std::vector<int32_t>{GMVGametagCacheClient::ErrorEmptyResult});
    // Waiting requests are answered with an empty name on failure too, so a listener cannot tell
    // failure from an unknown PID by the name alone.
    EXPECT_EQ(m_recorder.m_events, (Strings{"name 1234  #1", "name 77  #2"}));
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Fetch uid 1234 failed with error=3"), 1);

    // The PID request was not touched and goes next.
    ScriptAnswer(kAccounts, 13, R"({"outs": [[["Rider", "acc-1"]]]})");
    ScriptAnswer(kAccounts, 11, R"({"outs": [[["acc-1", 1234]]]})");
    // The count reaches 1 with this batch, so the failed one before it was not counted as
    // completed.
    ASSERT_TRUE(Run([&] { return m_recorder.m_completed == 1; }));
    EXPECT_EQ(m_recorder.m_events.back(), "pid Rider 1234 #3");
}

TEST_F(NameCacheLoopbackTest, ACallRefusedAtOnceFailsTheWaitingRequestsOnceItsContextHasEnded)
{
    // A client bound to no session refuses every call before sending it.
    Vexmar::HovAccountManagementClient unbound;
    // A separate cache keeps the fixture's logged-in one out of the test. Updates are called by
    // hand, without Run, to observe each step.
    GMVGametagCacheClient cache;
    cache.setService(&unbound);
    cache.setBatchListener(&m_recorder);
    zvtest::LogCapture log;
    cache.requestName(1234, &m_recorder, 1);
    // Takes three updates in all: the first starts the batch and stays busy although the call was
    // refused, the second lets the call's context end without reporting anything, and the third
    // fails the requests.
    cache.update();
    EXPECT_TRUE(cache.isBusy());
    cache.update();
    EXPECT_FALSE(cache.isBusy());
    EXPECT_TRUE(m_recorder.m_events.empty());
    cache.update();
    EXPECT_EQ(m_recorder.m_events, Strings{"name 1234  #1"});
    EXPECT_EQ(m_recorder.m_failed, std::vector<int32_t>{GMVGametagCacheClient::ErrorRefused});
    // Back to idle, so a refused batch does not block later ones.
    EXPECT_EQ(cache.getBatchType(), GMVGametagCacheClient::BatchIdle);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "LookupHovAccountIDsByPids failed: "), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Fetch uid 1234 failed with error=4"), 1);
}

} // namespace
} // namespace namecachetest
