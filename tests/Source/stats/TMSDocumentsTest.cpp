// The title-managed storage's files as their readers take them: the content version, the truth
// values of the kill switch and of a feed's enabled mark, the online feeds with the built-in
// failsafe document, the developer list and the ticker's playlist and draws.

#include "Source/stats/tTMSHandler.h"
#include "Source/stats/tTMSTickerText.h"
#include "Source/stats/tTMSUGC.h"
#include "Source/stats/tTMSValues.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/stats/kzOnlineStorage.h"
#include "kz/online/stats/kzQueryResultSet.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzSystem.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tms_documents_test {
namespace {

// A text that the readers open as a file of its own, through the memory drive.
class TitleFile {
public:
    explicit TitleFile(std::string text) : m_text(std::move(text))
    {
        m_path = kz::file::registerMemoryBlock(m_text.data(), static_cast<int>(m_text.size()));
    }
    ~TitleFile() { kz::file::unregisterMemoryBlock(m_path); }
    TitleFile(const TitleFile&) = delete;
    TitleFile& operator=(const TitleFile&) = delete;

    const char* path() const { return m_path.getData(); }

private:
    std::string m_text;
    kz::String m_path;
};

constexpr const char* kMissingTitleFile = "tms/not-there.xml";

class TMSDocuments : public testing::Test {
protected:
    zvtest::DocumentsFolder m_documents{"tms-documents"};
};

TEST_F(TMSDocuments, TheVersionTextIsOneWholeNumberOrZero)
{
    struct Case {
        const char* text;
        uint32_t version;
    };
    // A decimal number ends only at the end of the text; a hexadecimal one also at a newline.
    const Case cases[] = {
        {"12\n", 0}, {"0x0C\n", 12}, {"-3", static_cast<uint32_t>(-3)}, {"x", 0}, {"12", 12}, {"0X1f 7", 31}, {"", 0},
    };
    for (const Case& c : cases) {
        TitleFile file(c.text);
        TMSHandler handler;
        handler.loadContentVersion(file.path());
        EXPECT_EQ(handler.getContentVersion(), c.version) << '"' << c.text << '"';
    }
    // Only the first 63 bytes count: the digits after them are not read.
    TitleFile longer(std::string(62, '0') + "45");
    TMSHandler handler;
    handler.loadContentVersion(longer.path());
    EXPECT_EQ(handler.getContentVersion(), 4u);
    // A file that does not open leaves the version as it was.
    handler.loadContentVersion(kMissingTitleFile);
    EXPECT_EQ(handler.getContentVersion(), 4u);
}

TEST_F(TMSDocuments, TruthValuesAreFalseOnlyForFalseAndZero)
{
    struct Case {
        const char* attribute; // the whole attribute text, empty for none
        uint8_t killSwitch;
    };
    const Case cases[] = {
        {"value=\"FALSE\"", 0}, {"value=\"false\"", 0}, {"value=\"Falsehood\"", 0}, {"value=\"0\"", 0},
        {"value=\"00\"", 0},    {"value=\"no\"", 1},    {"value=\"true\"", 1},      {"value=\"\"", 1},
        {"", 1},                {"value=\" false\"", 1}, {"value=\"fals\"", 1},
    };
    for (const Case& c : cases) {
        TitleFile file(std::string("<UGC><killswitch ") + c.attribute + "/></UGC>");
        TMSUGC ugc;
        ugc.loadData(file.path());
        EXPECT_EQ(ugc.loaded, 1);
        EXPECT_EQ(ugc.killSwitch, c.killSwitch) << c.attribute;
    }
    // The same rule for a feed's enabled mark: a missing mark counts as enabled.
    TitleFile feeds("<UGC><online_feeds><feed name=\"A\" index=\"1\"/><feed name=\"B\" enabled=\"No\"/>"
                    "<feed name=\"C\" enabled=\"FALSE\"/><feed name=\"D\" enabled=\"0\"/></online_feeds></UGC>");
    TMSUGC ugc;
    ugc.loadData(feeds.path());
    ASSERT_EQ(ugc.feeds.getCount(), 2);
    EXPECT_STREQ(ugc.feeds[0].name.getData(), "A");
    EXPECT_STREQ(ugc.feeds[1].name.getData(), "B");
}

TEST_F(TMSDocuments, AMissingFeedFileGivesTheFailsafeFeeds)
{
    struct Expected {
        const char* name;
        int32_t index;
        const char* gfx;
        int32_t time;
        int32_t sort;
        int32_t gameType;
        uint8_t enumerated;
    };
    const Expected expected[] = {
        {"FEED_NAME_FENWARD_PICKS", 0, "fenward_picks", 0, 0, 6, 1},
        {"FEED_NAME_MOST_DOWNLOADED_WEEK", 1, "high_downloaded", 7, 2, 5, 0},
        {"FEED_NAME_HIGHEST_RATED_WEEK", 2, "high_rated", 7, 0, 5, 0},
        {"FEED_NAME_HIGHEST_RATED_ZORVAN", 6, "zorvan", 0, 0, 0, 0},
        {"FEED_NAME_HIGHEST_RATED_SKILLGAME", 7, "skillgame", 0, 0, 3, 0},
        {"FEED_NAME_HIGHEST_RATED_SUPERCROSS", 8, "supercross", 0, 0, 2, 0},
        {"FEED_NAME_NEW_ZORVAN", 3, "zorvan", 0, 1, 0, 0},
        {"FEED_NAME_NEW_SKILLGAME", 4, "skillgame", 0, 1, 3, 0},
        {"FEED_NAME_NEW_SUPERCROSS", 5, "supercross", 0, 1, 2, 0},
    };
    // Missing, and present but not a document: both fall back.
    TitleFile broken("no markup here");
    for (const char* path : {kMissingTitleFile, broken.path()}) {
        zvtest::LogCapture log;
        TMSUGC ugc;
        ugc.loadData(path);
        const std::string text = log.finish();
        EXPECT_EQ(ugc.loaded, 1) << path;
        EXPECT_EQ(ugc.killSwitch, 0);
        ASSERT_EQ(ugc.feeds.getCount(), 9) << text;
        for (int i = 0; i < 9; ++i) {
            const TMSUGCFeed& feed = ugc.feeds[i];
            EXPECT_STREQ(feed.name.getData(), expected[i].name);
            EXPECT_EQ(feed.index, expected[i].index) << expected[i].name;
            EXPECT_STREQ(feed.gfx.getData(), expected[i].gfx);
            EXPECT_EQ(feed.time, expected[i].time) << expected[i].name;
            EXPECT_EQ(feed.sort, expected[i].sort) << expected[i].name;
            EXPECT_EQ(feed.gameType, expected[i].gameType) << expected[i].name;
            EXPECT_EQ(feed.enumerated, expected[i].enumerated) << expected[i].name;
            EXPECT_EQ(feed.trackIds.getCount(), 0);
        }
    }
    zvtest::LogCapture log;
    TMSUGC ugc;
    ugc.loadData(kMissingTitleFile);
    EXPECT_NE(log.finish().find("Failed to download TMS document. Using failsafe version instead."), std::string::npos);
}

TEST_F(TMSDocuments, FeedsTakeTheirAttributesAndEnumeratedFeedsTheTrackListsAfterThem)
{
    TitleFile file(
        "<UGC>"
        "<PICKS><track id=\"1\"/></PICKS>"
        "<online_feeds>"
        "<feed name=\"F1\" index=\"3\" gfx=\"g\" time=\"14\" sort=\"DATE\" gameType=\"zorvan\"/>"
        "<feed name=\"F2\" index=\"4\" sort=\"HIGH_DOWNLOAD\" gameType=\"ALL\"/>"
        "<feed name=\"F3\" index=\"5\" sort=\"date\" gameType=\"SKILLGAME\"/>"
        "<enum name=\"PICKS\" index=\"9\" sort=\"DATE\" gameType=\"SUPERCROSS\"/>"
        "<enum name=\"LATE\" index=\"10\"/>"
        "<other name=\"X\"/>"
        "</online_feeds>"
        "<PICKS><track id=\"0x10\"/><skip id=\"5\"/><track id=\"18446744073709551615\"/><track/></PICKS>"
        "<LATE><track id=\"7x\"/></LATE>"
        "<NOBODY><track id=\"3\"/></NOBODY>"
        "</UGC>");
    TMSUGC ugc;
    ugc.loadData(file.path());
    ASSERT_EQ(ugc.feeds.getCount(), 5);
    const TMSUGCFeed& first = ugc.feeds[0];
    EXPECT_EQ(first.time, 14);
    EXPECT_EQ(first.sort, TMSUGCFeed::SortDate);
    // The kinds are compared exactly: a lower-case name is no kind.
    EXPECT_EQ(first.gameType, TMSUGCFeed::GameListed);
    EXPECT_STREQ(first.gfx.getData(), "g");
    // Without a localisation the name is shown as it stands.
    EXPECT_STREQ(first.displayName.getData(), "F1");
    EXPECT_EQ(ugc.feeds[1].sort, TMSUGCFeed::SortHighDownload);
    EXPECT_EQ(ugc.feeds[1].gameType, TMSUGCFeed::GameAll);
    EXPECT_EQ(ugc.feeds[1].time, 0);
    EXPECT_EQ(ugc.feeds[2].sort, TMSUGCFeed::SortHighRating);
    EXPECT_EQ(ugc.feeds[2].gameType, TMSUGCFeed::GameSkillGame);
    const TMSUGCFeed& picks = ugc.feeds[3];
    EXPECT_EQ(picks.enumerated, 1);
    EXPECT_EQ(picks.gameType, TMSUGCFeed::GameSupercross);
    // The list before online_feeds is not taken; a bad id and a missing one read as 0.
    ASSERT_EQ(picks.trackIds.getCount(), 3);
    EXPECT_EQ(picks.trackIds[0], 16u);
    EXPECT_EQ(picks.trackIds[1], 18446744073709551615ull);
    EXPECT_EQ(picks.trackIds[2], 0u);
    ASSERT_EQ(ugc.feeds[4].trackIds.getCount(), 1);
    EXPECT_EQ(ugc.feeds[4].trackIds[0], 0u);

    // Each load starts from an empty table.
    ugc.loadData(file.path());
    EXPECT_EQ(ugc.feeds.getCount(), 5);
    EXPECT_EQ(ugc.feeds[3].trackIds.getCount(), 3);
}

TEST_F(TMSDocuments, TheDeveloperListSkipsUserZeroAndKeepsTheLastEntryOfAUser)
{
    TitleFile file("<devs>"
                   "<dev uid=\"0\" type=\"5\"/>"
                   "<dev uid=\"1234\" type=\"1\"/>"
                   "<dev uid=\"0x10000000F\" type=\"2\"/>"
                   "<dev uid=\"1234\" type=\"3\"/>"
                   "<dev uid=\"77\"/>"
                   "<dev uid=\"12x\" type=\"4\"/>"
                   "<developer uid=\"99\" type=\"1\"/>"
                   "</devs>");
    TMSHandler handler;
    handler.loadDevelopers(file.path());
    EXPECT_EQ(handler.getDevelopers().getCount(), 3);
    EXPECT_EQ(handler.getDeveloperType(1234), 3);
    EXPECT_EQ(handler.getDeveloperType(0x10000000Full), 2);
    EXPECT_EQ(handler.getDeveloperType(77), 0);
    EXPECT_TRUE(handler.getDevelopers().contains(77));
    EXPECT_EQ(handler.getDeveloperType(0), 0);
    EXPECT_EQ(handler.getDeveloperType(99), 0);
    // A list that does not open leaves the list as it is.
    handler.loadDevelopers(kMissingTitleFile);
    EXPECT_EQ(handler.getDevelopers().getCount(), 3);
}

// The ticker with its online facts set by the test and its choices recorded.
class RecordingTicker : public TMSTickerText {
public:
    void sendMessage(uint16_t id) override { chosen.push_back(id); }
    bool isConnectedToInternet() const override { return connected; }
    bool isActiveUserSignedIn() const override { return signedIn; }
    uint64_t currentTimeSeconds() const override { return now; }
    void send(const char* text) override { sent.emplace_back(text); }

    bool connected = true;
    bool signedIn = true;
    uint64_t now = 5000;
    std::vector<uint16_t> chosen;
    std::vector<std::string> sent;
};

// The entry a draw from the given state chooses: r = (next state >> 8) mod total over the
// candidates' running sums.
uint16_t drawnTickerEntry(uint32_t state, const std::vector<std::pair<uint16_t, uint16_t>>& candidates)
{
    const uint32_t next = state * 1664525u + 1013904223u;
    uint32_t total = 0;
    for (const auto& entry : candidates)
        total += entry.second;
    const uint32_t r = (next >> 8) % total;
    uint32_t sum = 0;
    for (const auto& entry : candidates) {
        sum += entry.second;
        if (sum > r)
            return entry.first;
    }
    return 0xFFFF;
}

TEST_F(TMSDocuments, TickerDrawsFollowTheWeightsAndLeaveOutZeroAndFourForPlayersNotSignedIn)
{
    const std::vector<std::pair<uint16_t, uint16_t>> all = {{0, 7}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    const std::vector<std::pair<uint16_t, uint16_t>> signedOut = {{1, 1}, {2, 1}, {3, 1}};
    const uint32_t saved = kz::g_randomState;
    for (bool signedIn : {true, false}) {
        RecordingTicker ticker;
        ticker.signedIn = signedIn;
        std::vector<uint16_t> expected;
        for (uint32_t state : {0u, 1u, 255u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu, 42u}) {
            kz::g_randomState = state;
            ticker.sendRandomMessage();
            expected.push_back(drawnTickerEntry(state, signedIn ? all : signedOut));
        }
        EXPECT_EQ(ticker.chosen, expected) << "signed in " << signedIn;
        for (uint16_t id : ticker.chosen) {
            if (!signedIn) {
                EXPECT_TRUE(id != 0 && id != 4) << id;
            }
        }
    }
    // Many draws: a player not signed in never gets 0 or 4, one signed in gets each.
    RecordingTicker out;
    out.signedIn = false;
    RecordingTicker in;
    kz::g_randomState = 7;
    for (int i = 0; i < 400; ++i) {
        out.sendRandomMessage();
        in.sendRandomMessage();
    }
    for (uint16_t id : out.chosen)
        EXPECT_TRUE(id >= 1 && id <= 3) << id;
    for (uint16_t id = 0; id <= 4; ++id)
        EXPECT_NE(std::find(in.chosen.begin(), in.chosen.end(), id), in.chosen.end()) << id;
    kz::g_randomState = saved;

    // Without the internet connection the text is empty and nothing is drawn.
    RecordingTicker offline;
    offline.connected = false;
    offline.sendRandomMessage();
    EXPECT_TRUE(offline.chosen.empty());
    EXPECT_EQ(offline.sent, std::vector<std::string>{""});
}

TEST_F(TMSDocuments, TheTickerFileReplacesThePlaylistAndDefinesTexts)
{
    TitleFile file("<ticker>"
                   "<define id=\"10\" key=\"TICKER_A\"/>"
                   "<define id=\"11\"/>"
                   "<define id=\"10\" key=\"TICKER_B\"/>"
                   "<playlist><item id=\"10\" weight=\"3\"/><item id=\"11\"/><note id=\"12\"/><item id=\"4\" weight=\"0\"/></playlist>"
                   "</ticker>");
    RecordingTicker ticker;
    ticker.loadData(file.path());
    ASSERT_EQ(ticker.getPlaylist().getCount(), 3);
    EXPECT_EQ(ticker.getPlaylist()[0].id, 10);
    EXPECT_EQ(ticker.getPlaylist()[0].weight, 3);
    EXPECT_EQ(ticker.getPlaylist()[1].weight, 1);
    EXPECT_EQ(ticker.getPlaylist()[2].weight, 0);
    ASSERT_NE(ticker.getTexts().find(10), nullptr);
    EXPECT_STREQ(ticker.getTexts().find(10)->getData(), "TICKER_B");
    EXPECT_TRUE(ticker.getTexts().find(11)->isEmpty());

    // A file that does not open keeps what was read.
    ticker.loadData(kMissingTitleFile);
    EXPECT_EQ(ticker.getPlaylist().getCount(), 3);

    // An empty playlist leaves the ticker silent for everyone.
    TitleFile empty("<ticker><playlist/></ticker>");
    for (bool signedIn : {true, false}) {
        RecordingTicker silent;
        silent.signedIn = signedIn;
        silent.loadData(empty.path());
        EXPECT_EQ(silent.getPlaylist().getCount(), 0);
        silent.sendRandomMessage();
        EXPECT_TRUE(silent.chosen.empty());
        EXPECT_EQ(silent.sent, std::vector<std::string>{""});
    }
}

// The ticker's texts as they would go to the menus, with the top-player query's outcome given.
class SendingTicker : public TMSTickerText {
public:
    bool isConnectedToInternet() const override { return true; }
    bool isActiveUserSignedIn() const override { return signedIn; }
    uint64_t currentTimeSeconds() const override { return now; }
    void send(const char* text) override { sent.emplace_back(text); }

    bool signedIn = true;
    uint64_t now = 100000;
    std::vector<std::string> sent;
};

// One row of the statistics board's first player, in the column form.
class TopPlayerRow : public kz::online::QueryResultSet {
public:
    bool isEmpty() override { return false; }
    int32_t getTableCount() override { return 1; }
    int32_t findTable(uint32_t) override { return 0; }
    int32_t getRowCount(uint32_t) override { return 1; }
    int32_t getColumnCount(uint32_t) override { return 0; }
    int32_t getTotalRowCount(uint32_t) override { return 1; }
    uint64_t getPlayerId(uint32_t, uint32_t) override { return 5; }
    int32_t getRank(uint32_t, uint32_t) override { return 1; }
    int32_t getRankStatus(uint32_t, uint32_t) override { return 0; }
    const char* getPlayerName(uint32_t, uint32_t) override { return "Ace"; }
    uint64_t getScore(uint32_t, uint32_t) override { return 0; }
    int32_t getCurrentTable() override { return 0; }
    int32_t selectTable(uint32_t) override { return 0; }
    int32_t findColumn(uint32_t, uint32_t) override { return -1; }
    int32_t getInt(uint32_t, uint32_t, uint32_t) override { return 0; }
    uint64_t getInt64(uint32_t, uint32_t, uint32_t) override { return 0; }
    double getDouble(uint32_t, uint32_t, uint32_t) override { return 0.0; }
    double getFloat(uint32_t, uint32_t, uint32_t) override { return 0.0; }
    int32_t getValueType(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
};

TEST_F(TMSDocuments, TheTopPlayerIsShownAgainWithoutAQueryForSixHundredSeconds)
{
    auto* stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
    stats->init();
    kz::online::StatsQueryEngine* engine = stats->getQueryEngine();
    {
        SendingTicker ticker;
        // Not signed in: nothing at all.
        ticker.signedIn = false;
        ticker.sendMessage(4);
        EXPECT_TRUE(ticker.sent.empty());
        EXPECT_EQ(engine->getQueuedCount(), 0u);
        // Signed in: the board's first row is asked for once while the query runs.
        ticker.signedIn = true;
        ticker.sendMessage(4);
        ticker.sendMessage(4);
        EXPECT_TRUE(ticker.isQueryRunning());
        EXPECT_EQ(engine->getQueuedCount(), 1u);
        TopPlayerRow row;
        ticker.queryCompleted(kz::online::StatsQuery(), &row);
        EXPECT_FALSE(ticker.isQueryRunning());
        EXPECT_STREQ(ticker.getTopPlayerName().getData(), "Ace");
        EXPECT_EQ(ticker.sent.size(), 1u);
        // Within 600 seconds the name is shown again without a query; after them it is asked again.
        ticker.now += TMSTickerText::kTopPlayerReuseSeconds;
        ticker.sendMessage(4);
        EXPECT_EQ(ticker.sent.size(), 2u);
        EXPECT_EQ(engine->getQueuedCount(), 1u);
        ticker.now += 1;
        ticker.sendMessage(4);
        EXPECT_EQ(engine->getQueuedCount(), 2u);
        // A failed query shows the name fetched before.
        ticker.queryFailed(kz::online::StatsQuery());
        EXPECT_FALSE(ticker.isQueryRunning());
        EXPECT_STREQ(ticker.getTopPlayerName().getData(), "Ace");
        EXPECT_EQ(ticker.sent.size(), 3u);
        // Ids 0 and ids without a key send the empty text.
        ticker.sent.clear();
        ticker.sendMessage(0);
        ticker.sendMessage(77);
        EXPECT_EQ(ticker.sent, (std::vector<std::string>{"", ""}));
    }
    delete stats;
}

TEST_F(TMSDocuments, FailedDownloadsWaitLongerEachTimeUpToTheLongestWait)
{
    TMSHandler handler;
    std::vector<int32_t> waits;
    for (int failure = 0; failure < 10; ++failure) {
        handler.downloadFailed(kz::online::OnlineStorage::kStatusNotStored);
        EXPECT_FALSE(handler.isLoaded());
        // The failsafe feeds stand while the retry waits.
        EXPECT_EQ(handler.getUGC().feeds.getCount(), 9);
        int32_t polls = 0;
        while (handler.isRetryPending() && polls < 100000) {
            handler.poll();
            ++polls;
        }
        // The last poll starts the download again (which finds no user here).
        waits.push_back(polls - 1);
        EXPECT_FALSE(handler.isBusy());
    }
    EXPECT_EQ(waits, (std::vector<int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 72000, 72000}));
}

TEST_F(TMSDocuments, ADownloadNeedsAUserAndCodeOneEndsWithoutAPackage)
{
    auto* stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
    stats->init();
    kz::online::OnlineStorage* storage = stats->getStorage();
    {
        // No profile manager: no user may read the title storage, and every poll tries again.
        TMSHandler handler;
        handler.poll();
        handler.poll();
        EXPECT_FALSE(handler.isBusy());
        EXPECT_EQ(storage->getQueuedCount(), 0u);
    }
    {
        zvtest::ProfileSystem profiles(m_documents.path());
        TMSHandler handler;
        handler.poll();
        EXPECT_TRUE(handler.isBusy());
        EXPECT_EQ(storage->getQueuedCount(), 1u);
        // Busy: no second request.
        handler.poll();
        EXPECT_EQ(storage->getQueuedCount(), 1u);
        // The storage has no package: loaded without one, the failsafe feeds, and no more requests.
        handler.downloadFailed(static_cast<uint32_t>(TMSHandler::kCodeNoPackage));
        EXPECT_TRUE(handler.isLoaded());
        EXPECT_FALSE(handler.isRetryPending());
        EXPECT_EQ(handler.getPackageSize(), 0u);
        EXPECT_EQ(handler.getUGC().loaded, 1);
        EXPECT_EQ(handler.getUGC().feeds.getCount(), 9);
        handler.poll();
        EXPECT_FALSE(handler.isBusy());
        // The handler leaves the storage's queue with itself.
    }
    storage->update();
    delete stats;
}

} // namespace
} // namespace tms_documents_test
