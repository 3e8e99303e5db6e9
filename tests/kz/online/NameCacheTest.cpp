// The player-name cache's rings and queue without a back end: full rings answer at once outside
// their locks, the own id is never queued, and the pending queue keeps each PID once.

#include "tests/support/LogCapture.h"

#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace namecacheunittest {
namespace {

using kz::online::GamertagCacheClient;
using kz::online::GMVGametagCacheClient;

// Records each callback as one line of text, so a test can compare whole answers, their order and
// their context numbers at once.
class Answers : public GamertagCacheClient::SingleResultListener {
public:
    void onNameResult(uint64_t pid, const char* name, uint32_t context) override
    {
        // A null name prints as "(null)", which keeps "no answer" apart from an empty name.
        m_names.push_back(std::to_string(pid) + "=" + (name != nullptr ? name : "(null)") + "#" + std::to_string(context));
        // Asking again from the answer must not wait for the ring's lock.
        if (m_again != nullptr && context == 999) {
            GamertagCacheClient* again = m_again;
            // Cleared before asking again, because the new request may answer inside this very
            // call. With the pointer still set, another answer with context 999 would ask once
            // more.
            m_again = nullptr;
            again->requestName(pid, this, 1000);
        }
    }
    void onPidResult(const char* name, uint64_t pid, uint32_t context) override
    {
        m_pids.push_back(std::string(name) + "=" + std::to_string(pid) + "#" + std::to_string(context));
    }
    std::vector<std::string> m_names;
    std::vector<std::string> m_pids;
    GamertagCacheClient* m_again = nullptr;
};

class NameCacheTest : public ::testing::Test {
protected:
    NameCacheTest()
    {
        // The System must exist before the manager can be hung on it, and the manager is
        // initialised first so that an active profile is there to read. The own name is copied
        // into a std::string and does not depend on the profile afterwards.
        kz::system::System::createInstance();
        m_profiles.init();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        m_own = m_profiles.getActiveProfile()->getName().getData();
    }
    ~NameCacheTest() override
    {
        // The manager is a member of this fixture, so the System lets go of it before being
        // destroyed. Members are destroyed after this body, so m_cache goes when the System is
        // already gone.
        kz::system::System::getInstance()->m_profileManager = nullptr;
        kz::system::System::destroyInstance();
    }

    kz::system::GMVProfileManager m_profiles;
    GMVGametagCacheClient m_cache;
    Answers m_answers;
    std::string m_own;
};

TEST_F(NameCacheTest, FullRingsAnswerAtOnceAndAListenerMayAskAgainFromTheAnswer)
{
    // PIDs 100 to 199 take 100 places and stay unanswered, so the next request, PID 500, finds no
    // room.
    for (uint64_t pid = 100; pid < 200; ++pid)
        m_cache.requestName(pid, &m_answers, 1);
    EXPECT_TRUE(m_answers.m_names.empty());
    m_answers.m_again = &m_cache;
    m_cache.requestName(500, &m_answers, 999);
    // The outer answer is recorded before the listener asks again, hence 999 ahead of 1000.
    EXPECT_EQ(m_answers.m_names, (std::vector<std::string>{"500=(null)#999", "500=(null)#1000"}));
    // PID 0 and a PID with a high word can never be answered: at once too, without a name.
    m_cache.requestName(0, &m_answers, 2);
    // The low 32 bits of this PID are zero. Its answer carries an empty name, while PID 0 gets a
    // null one.
    m_cache.requestName(5ull << 32, &m_answers, 3);
    EXPECT_EQ(m_answers.m_names.size(), 4u);
    EXPECT_EQ(m_answers.m_names[2], "0=(null)#2");
    EXPECT_EQ(m_answers.m_names[3], std::to_string(5ull << 32) + "=#3");

    for (int i = 0; i < GamertagCacheClient::kPidRequestCount; ++i)
        m_cache.requestPid(GamertagCacheClient::Name(("rider" + std::to_string(i)).c_str()), &m_answers, 1);
    EXPECT_TRUE(m_answers.m_pids.empty());
    // A name that finds no room is answered with PID 0.
    m_cache.requestPid(GamertagCacheClient::Name("late"), &m_answers, 151);
    EXPECT_EQ(m_answers.m_pids, std::vector<std::string>{"late=0#151"});
}

TEST_F(NameCacheTest, TheOwnIdIsAnsweredFromTheProfileAndNeverQueued)
{
    m_cache.setService(nullptr);
    m_cache.requestName(1, &m_answers, 4);
    EXPECT_EQ(m_answers.m_names, std::vector<std::string>{"1=" + m_own + "#4"});
    EXPECT_EQ(m_cache.getName(1).getData(), m_own);
    EXPECT_EQ(m_cache.getPid(m_own.c_str()), 1u);
    EXPECT_EQ(m_cache.getName(77).getData(), std::string());
    EXPECT_EQ(m_cache.getPid("nobody"), 0u);

    // The own PID 1, PID 0 and the one with a high word are skipped and 77 counts once, which
    // leaves 77 and 78.
    const uint64_t pids[] = {1, 0, 77, 77, 1ull << 32, 78};
    m_cache.loadNames(pids, 6);
    EXPECT_EQ(m_cache.getPendingCount(), 2);
    std::vector<uint64_t> many;
    for (uint64_t pid = 1000; pid < 1200; ++pid)
        many.push_back(pid);
    // With two already pending, 200 more PIDs stop at the queue's limit.
    m_cache.loadNames(many.data(), static_cast<uint32_t>(many.size()));
    EXPECT_EQ(m_cache.getPendingCount(), GMVGametagCacheClient::kPendingCount);
}

TEST_F(NameCacheTest, NamesLongerThan15CharactersAreCut)
{
    EXPECT_STREQ(GamertagCacheClient::Name("SixteenCharsLong").text, "SixteenCharsLon");
    EXPECT_STREQ(GamertagCacheClient::Name("short").text, "short");
    EXPECT_STREQ(GamertagCacheClient::Name(nullptr).text, "");
    // The two differ in their sixteenth character, which is cut, so they compare equal.
    EXPECT_TRUE(GamertagCacheClient::Name("SixteenCharsLong") == GamertagCacheClient::Name("SixteenCharsLonX"));
}

} // namespace
} // namespace namecacheunittest
