// The friends component over a scripted platform and a cache whose answers the test gives: cached
// names enter the list at once, unknown ones never do, a load completes once every look-up has
// answered, and the list is read by position, by id and by the statistics queries.

#include "kz/online/friends/kzGMVFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/kzOnlineClientRegistry.h"
#include "kz/online/kzVelbyPlatform.h"
#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/kzStatsQuery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace friendstest {
namespace {

using kz::online::GamertagCacheClient;
using kz::online::GMVFriendsClient;

// Names and statuses are separate lists and may differ in length. An index past the end gives a
// null name or kStatusUnknown.
class FriendsPlatform : public kz::online::VelbyPlatform {
public:
    uint32_t getFriendCount() override { return static_cast<uint32_t>(m_names.size()); }
    const char* getFriendName(uint32_t index) override { return index < m_names.size() ? m_names[index].c_str() : nullptr; }
    int32_t getFriendStatus(uint32_t index) override { return index < m_status.size() ? m_status[index] : kStatusUnknown; }
    // Counts the call and changes nothing; the list changes when the test assigns m_names.
    void refreshFriendList() override { ++m_refreshes; }

    std::vector<std::string> m_names;
    std::vector<int32_t> m_status;
    int m_refreshes = 0;
};

// A cache that knows some names and keeps the PID requests for the test to answer.
class TestCache : public GamertagCacheClient {
public:
    // Answers from m_known at once, with 0 for a name it doesn't have. Such names then wait in the
    // inherited request ring until answerAll.
    uint64_t getPid(const char* name) override
    {
        auto found = m_known.find(name);
        return found != m_known.end() ? found->second : 0;
    }
    int32_t waiting() const { return m_pidRequests.getCount(); }
    std::string waitingName(int32_t i) const { return m_pidRequests.at(i).name.text; }
    // Answers every waiting request from the back end's names (0 for an unknown one).
    void answerAll(const std::map<std::string, uint64_t>& backEnd)
    {
        for (int32_t i = 0; i < m_pidRequests.getCount(); ++i) {
            // A reference into the ring, so the ring may be cleared only after the last listener
            // has been called.
            const PidRequest& request = m_pidRequests.at(i);
            auto found = backEnd.find(request.name.text);
            // The context goes back unchanged. It is the friend's index in the platform list, and
            // that is how an answer finds its place.
            request.listener->onPidResult(request.name.text, found != backEnd.end() ? found->second : 0, request.context);
        }
        m_pidRequests.clear();
    }

    std::map<std::string, uint64_t> m_known;
};

class Loaded : public kz::online::FriendsClient::Listener {
public:
    void onFriendsLoaded(uint32_t count) override { m_counts.push_back(count); }
    std::vector<uint32_t> m_counts;
};

class FriendsTest : public ::testing::Test {
protected:
    FriendsTest()
    {
        kz::online::VelbyPlatform::install(&m_platform);
        m_friends.setFriendsListener(&m_loaded);
    }
    // The platform is installed as a global pointer to a member of this fixture, so it has to be
    // removed before the member is destroyed.
    ~FriendsTest() override { kz::online::VelbyPlatform::install(nullptr); }

    std::vector<uint64_t> published()
    {
        std::vector<uint64_t> ids;
        m_friends.getFriends(ids);
        return ids;
    }

    FriendsPlatform m_platform;
    TestCache m_cache;
    GMVFriendsClient m_friends;
    Loaded m_loaded;
};

TEST_F(FriendsTest, CachedNamesEnterAtOnceUnknownOnesNeverAndTheLoadCompletesWhenAllAnswered)
{
    m_platform.m_names = {"cached", "known", "nobody", "SixteenCharsLong"};
    m_cache.m_known = {{"cached", 11}};
    EXPECT_FALSE(m_friends.isFriendListReady(0));

    m_friends.refreshFriends(0);
    EXPECT_EQ(m_platform.m_refreshes, 1);
    // This update starts the load: it reads the platform's names, takes cached ids directly and
    // queues the rest.
    m_friends.update();
    // The cached name needed no look-up; the other three wait, the long one cut to 15 characters.
    ASSERT_EQ(m_cache.waiting(), 3);
    EXPECT_EQ(m_cache.waitingName(2), "SixteenCharsLon");
    // With three look-ups still open, a further update must neither report the load nor make the
    // list ready.
    m_friends.update();
    EXPECT_TRUE(m_loaded.m_counts.empty());
    EXPECT_FALSE(m_friends.isFriendListReady(0));

    // The long name is answered under its cut form, the one that was asked for. "nobody" is not in
    // the map and gets 0.
    m_cache.answerAll({{"known", 22}, {"SixteenCharsLon", 44}});
    m_friends.update();
    // The listener hears the number of platform friends, 4, not the 3 whose ids were found.
    EXPECT_EQ(m_loaded.m_counts, std::vector<uint32_t>{4});
    EXPECT_EQ(published(), (std::vector<uint64_t>{11, 22, 44}));
    EXPECT_TRUE(m_friends.isFriendListReady(0));
    EXPECT_TRUE(m_friends.isFriend(22));
    EXPECT_FALSE(m_friends.isFriend(33));
    // This id is 4294967318, whose low 32 bits are 22. It would pass as a friend if the comparison
    // dropped the upper half.
    EXPECT_FALSE(m_friends.isFriend(22ull | (1ull << 32)));

    // By the platform friend's own index, as its name is: 0 for the unknown name and past the end,
    // never the index itself.
    const uint64_t expected[] = {11, 22, 0, 44, 0};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(m_friends.getFriendId(i), expected[i]) << i;
}

TEST_F(FriendsTest, AFriendsIdStaysWithItsNameWhateverOrderTheAnswersComeIn)
{
    m_platform.m_names = {"first", "unknown", "third", "fourth"};
    m_friends.refreshFriends(0);
    m_friends.update();
    ASSERT_EQ(m_cache.waiting(), 4);
    // The back end answers the later names first and does not know one.
    m_friends.onPidResult("fourth", 40, 3);
    // The last argument is the friend's index. Answers come here as 3, 2, 1, 0, so storing them in
    // order of arrival would give each name a wrong id.
    m_friends.onPidResult("third", 30, 2);
    m_friends.onPidResult("unknown", 0, 1);
    m_friends.onPidResult("first", 10, 0);
    m_friends.onPidResult("stray", 99, 7); // an index the load never asked for
    m_friends.update();
    ASSERT_FALSE(m_friends.isLoading());
    const std::pair<const char*, uint64_t> expected[] = {{"first", 10}, {"unknown", 0}, {"third", 30}, {"fourth", 40}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(m_friends.getFriendName(i), expected[i].first) << i;
        EXPECT_EQ(m_friends.getFriendId(i), expected[i].second) << i;
    }
    // The published list follows the platform's order, not the order of the answers, and leaves
    // out the unknown name.
    EXPECT_EQ(published(), (std::vector<uint64_t>{10, 30, 40}));
    EXPECT_FALSE(m_friends.isFriend(0)) << "an unknown name's 0 is nobody";
    EXPECT_FALSE(m_friends.isFriend(99));
}

TEST_F(FriendsTest, ReadinessFollowsInvalidationAndRefreshKeepsThePreviousList)
{
    m_platform.m_names = {"cached"};
    m_cache.m_known = {{"cached", 11}};
    m_friends.refreshFriends(0);
    m_friends.update();
    // The first update starts the load and the second completes it, even when every name is cached
    // and nothing has to be waited for.
    m_friends.update();
    ASSERT_TRUE(m_friends.isFriendListReady(0));

    m_friends.invalidateFriends();
    EXPECT_FALSE(m_friends.isFriendListReady(0));
    m_friends.refreshFriends(0);
    // Ready again right after the refresh and before any update: the previous list serves until
    // the new load completes.
    EXPECT_TRUE(m_friends.isFriendListReady(0));
    EXPECT_EQ(published(), std::vector<uint64_t>{11});

    // A refresh while a load runs is ignored.
    m_platform.m_names = {"nobody"};
    // The names are read in update, not in refreshFriends: they were changed after the refresh,
    // and the load still picks up "nobody".
    m_friends.update();
    ASSERT_TRUE(m_friends.isLoading());
    m_friends.refreshFriends(0);
    // Two refreshes reached the platform, one for each load; the one made during the load did not.
    EXPECT_EQ(m_platform.m_refreshes, 2);
    m_cache.answerAll({});
    m_friends.update();
    EXPECT_TRUE(published().empty());
    // The second load reports 1 for its one platform friend, although that friend was not found
    // and the published list is empty.
    EXPECT_EQ(m_loaded.m_counts, (std::vector<uint32_t>{1, 1}));
}

TEST_F(FriendsTest, TheListHashFollowsThePublishedIdsInOrder)
{
    // FNV-1a over the ids, each least significant byte first, as an independent computation.
    const auto fnv = [](const std::vector<uint64_t>& ids) {
        // The start value and the factor below are the standard 32-bit FNV constants. An empty
        // list hashes to the start value itself, not to 0. Id 11 goes in as the byte 11 followed
        // by seven zero bytes.
        uint32_t hash = 2166136261u;
        for (uint64_t id : ids)
            for (int i = 0; i < 8; ++i)
                hash = (hash ^ static_cast<uint8_t>(id >> (8 * i))) * 16777619u;
        return hash;
    };
    // Two updates finish a load here because all the names are cached; one unknown name would
    // leave it open and the hash would be that of the previous list.
    const auto load = [this](const std::vector<std::string>& names) {
        m_platform.m_names = names;
        m_friends.invalidateFriends();
        m_friends.refreshFriends(0);
        m_friends.update();
        m_friends.update();
        return m_friends.getFriendListHash(0);
    };
    m_cache.m_known = {{"a", 11}, {"b", 22}, {"c", 33}};
    EXPECT_EQ(fnv({}), m_friends.getFriendListHash(0)) << "no list yet";
    const uint32_t two = load({"a", "b"});
    EXPECT_EQ(fnv({11, 22}), two);
    EXPECT_EQ(two, load({"a", "b"})) << "an equal list";
    EXPECT_NE(two, load({"a", "b", "c"})) << "a friend added";
    EXPECT_NE(two, load({"b", "a"})) << "the order counts";
    EXPECT_EQ(0u, kz::online::FriendsClient().getFriendListHash(0)) << "the component with nothing behind it";
}

TEST_F(FriendsTest, NamesThatFindTheCacheRingFullGetPidZeroAndTheLoadStillCompletes)
{
    // Five names more than the ring can hold.
    for (int i = 0; i < GamertagCacheClient::kPidRequestCount + 5; ++i)
        m_platform.m_names.push_back("rider" + std::to_string(i));
    m_friends.refreshFriends(0);
    m_friends.update();
    EXPECT_EQ(m_cache.waiting(), GamertagCacheClient::kPidRequestCount);
    // Only names that got a place in the ring are answered, so the test relies on the ring holding
    // at least 150 requests for rider149 to be among them.
    m_cache.answerAll({{"rider0", 100}, {"rider149", 249}});
    m_friends.update();
    // The five names without a place count as answered with 0. If they were waited for, the load
    // would never end.
    EXPECT_FALSE(m_friends.isLoading());
    EXPECT_EQ(published(), (std::vector<uint64_t>{100, 249}));
}

TEST_F(FriendsTest, StatusAndNamesComeFromThePlatform)
{
    m_platform.m_names = {"a", "b", "c", "d"};
    m_platform.m_status = {0, 1, 2, 7};
    // Platform status 0 -> 2, 1 -> 1, 2 -> 3, anything else 0; out of range the platform says 2.
    const int32_t expected[] = {2, 1, 3, 0, 3};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m_friends.getFriendStatus(i), expected[i]) << i;
        // Any status other than 0 counts as online, and that includes 3, which is also what an
        // index past the end gives.
        EXPECT_EQ(m_friends.isFriendOnline(i), expected[i] != 0) << i;
    }
    EXPECT_EQ(m_friends.getFriendCount(), 4);
    EXPECT_STREQ(m_friends.getFriendName(1), "b");
    EXPECT_EQ(m_friends.getFriendName(4), nullptr);
}

// Fills in the two overrides with nothing, as the test needs just the inherited collectPlayers.
class NoBoards : public kz::online::StatsDBMapping {
public:
    int32_t fillQuerySpecs(const kz::online::StatsQuery&, kz::online::QuerySpecs**) override { return 0; }
    void fillWriteProperties(const kz::online::StatsEntry&, kz::online::StatsWriteProperties&) override {}
};

TEST_F(FriendsTest, AByPlayersQueryAsksForTheFriendsFoundAndNotForPlayerZero)
{
    m_platform.m_names = {"cached", "nobody", "other"};
    m_cache.m_known = {{"cached", 11}, {"other", 33}};
    m_friends.refreshFriends(0);
    m_friends.update();
    // Only "nobody" was waiting, and the empty map answers it with 0; the other two ids came from
    // the cache.
    m_cache.answerAll({});
    m_friends.update();
    ASSERT_EQ(published(), (std::vector<uint64_t>{11, 33}));

    NoBoards mapping;
    kz::online::StatsQuery query;
    query.type = kz::online::StatsQuery::TypeLeaderboardByPlayers;
    query.playerId = 42;
    std::vector<uint64_t> out(4, 0);
    // The querying player comes first and the published friends follow: 1 + 2 = 3. The fourth slot
    // keeps its 0, so nothing was written for the unknown friend.
    EXPECT_EQ(mapping.collectPlayers(query, out.data()), 3);
    EXPECT_EQ(out, (std::vector<uint64_t>{42, 11, 33, 0}));
}

TEST(FriendsComponentsTest, TheCreatorsMakeTheBackEndVariantsAndTheirTimersDriveTheirUpdates)
{
    ASSERT_TRUE(kz::online::registerOnlineComponents());
    using Registry = kz::online::OnlineClientRegistry;
    kz::online::OnlineClient* names = Registry::create(kz::online::OnlineClient::DescGamertagCache);
    kz::online::OnlineClient* friends = Registry::create(kz::online::OnlineClient::DescFriends);
    ASSERT_NE(dynamic_cast<kz::online::GMVGametagCacheClient*>(names), nullptr);
    auto* gmvFriends = dynamic_cast<GMVFriendsClient*>(friends);
    ASSERT_NE(gmvFriends, nullptr);
    // A second create returns the component that already exists, so there is one object to delete
    // per kind.
    EXPECT_EQ(Registry::create(kz::online::OnlineClient::DescFriends), friends);

    FriendsPlatform platform;
    platform.m_names = {"nobody"};
    kz::online::VelbyPlatform::install(&platform);
    gmvFriends->refreshFriends(0);
    // The timer callback does what update does in the other tests: it starts the load, which then
    // waits for "nobody".
    gmvFriends->onTimeout(10);
    EXPECT_TRUE(gmvFriends->isLoading());
    // The cache has no service yet: its timer leaves the request waiting.
    names->onTimeout(10);
    EXPECT_TRUE(gmvFriends->isLoading());
    kz::online::VelbyPlatform::install(nullptr);
    // The test deletes what the registry created. Each deletion must also clear the class's global
    // instance, or later tests would reach a dead object.
    delete friends;
    delete names;
    EXPECT_EQ(kz::online::FriendsClient::getInstance(), nullptr);
    EXPECT_EQ(GamertagCacheClient::getInstance(), nullptr);
}

} // namespace
} // namespace friendstest
