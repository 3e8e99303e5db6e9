// What the track hub's lists, the details panel, a user track's leaderboard, the menu images and
// the race overlays hand the menus, as the contract movie records each call.
#include "Source/DelayedOperation/tDOSendBoxArt.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFeedIcons.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "Source/stats/tStatsHandler.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"
#include "kz/swf/root.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/SoftwareTextures.h"

#include <cstring>

namespace game_to_menu_lists_test {

using Record = Pallastre::PalUGCDownloadedMetaData;
using Row = kz::online::UGCLeaderboardRow;

// The contract movie with the menus ready, a signed-in profile whose back-end id is kMe, and the
// player's user tracks as the user-track manager lists them.
class GameToMenuLists : public zvtest::ContractMovie {
protected:
    // Leaderboard rows and track creators are matched by these two numbers, so they must stay
    // different from each other and from the other ids in the tests. The expected gamertags
    // "p7001" and "p7002" spell them out.
    static constexpr uint64_t kMe = 7001;
    static constexpr uint64_t kNemesis = 7002;

    void SetUp() override
    {
        // The profile system's logger takes the log first, so that the contract movie's sink
        // comes after it and hears the calls' lines.
        m_profiles = std::make_unique<zvtest::ProfileSystem>(m_scratch.path());
        ContractMovie::SetUp();
        // The id goes on profile 0, which exists once the profile system has been made. The
        // "myTrack" and "me" members expected below come from comparing creators and row players
        // with it.
        static_cast<kz::system::GMVProfile*>(m_profiles->profiles->getProfile(0))->setOnlineId(kMe);
        ready();
        // Drops whatever was recorded while the menus became ready, so that a test's first
        // takeTrace() holds nothing but its own calls.
        takeTrace();
    }
    void TearDown() override
    {
        // A test's Track is a local of its body and is already destroyed here, so the game's
        // pointer is cleared before the base's TearDown runs.
        m_game->m_pTrack = nullptr;
        ContractMovie::TearDown();
        // Goes last, in the reverse of the order of SetUp. One test has already reset the pointer
        // itself, and a second reset of an empty unique_ptr does nothing.
        m_profiles.reset();
    }

    // A local track of the online id; its running id.
    uint16_t storeLocally(uint64_t onlineId)
    {
        // The manager is made on first use and kept, so a second call adds its track to the same
        // list instead of replacing the first one.
        if (m_game->m_pUserTrackManager == nullptr)
            m_game->m_pUserTrackManager = new UserTrackManager();
        UserTrackInfo info;
        info.onlineId = onlineId;
        // The running id is handed out by the manager, so tests build their expected text from
        // this return value and not from a fixed number.
        return m_game->m_pUserTrackManager->insertCachedTrack(info);
    }
    void setNemesis(uint64_t id)
    {
        // Tests that never call this leave the stats handler as the base fixture set it up. The
        // nemesis then has to come from the call's own arguments.
        if (m_game->m_pStatsHandler == nullptr)
            m_game->m_pStatsHandler = new StatsHandler();
        m_game->m_pStatsHandler->setComparisonFriend(id);
    }
    static Record record(uint64_t onlineId, uint64_t creator, const char* name)
    {
        Record r;
        r.contentId = onlineId;
        // A different number from contentId, so that a mix-up of the two shows: the menus'
        // "leaderboardId" is this one, the "onlineId" the other. Record 900 gives "1900" and
        // "900".
        r.contentIdCopy = onlineId + 1000;
        r.creator = creator;
        r.name = name;
        r.creatorName = "Maker";
        r.description = "A track";
        r.mode = 2;
        r.difficulty = 3;
        r.rating = 4;
        r.ratingCount = 12;
        r.downloads = 99;
        r.feedId = 5;
        // The -1 in the second place tells two ways of reading tags apart. Feeds and search
        // results stop at it and send [5], while the details panel skips it and sends [5, 7, 8].
        const int32_t tags[4] = {5, -1, 7, 8};
        std::memcpy(r.tags, tags, sizeof(tags));
        r.creationDate = Pallastre::PalDateTime{2000, 9, 2, 26, 0, 0, 0, 0};
        return r;
    }
    // The expected date goes through the game's own formatter, so the tests check that year, month
    // and day arrive there and leave the look of the text to formatDate.
    static std::string dateText(const Record& r)
    {
        GameUtils::SystemTime time;
        time.year = r.creationDate.year;
        time.month = r.creationDate.month;
        time.day = r.creationDate.day;
        return GameUtils::formatDate(time).getData();
    }
    // The trace's line of a queued call once the Menu row ran.
    std::vector<std::string> menuCalls()
    {
        // Runs the queued operations first and then empties the trace. Lines that came from the
        // queue start with "row6", those of direct calls with "now"; a direct call not yet taken
        // would be returned here as well.
        menuPass();
        return takeTrace();
    }

    std::unique_ptr<zvtest::ProfileSystem> m_profiles;
};

// Track 900 is stored locally, so its entry carries the running id, while 901 has no local copy
// and gets -1. The two creators are the player and the nemesis, which covers both marks in one
// call.
TEST_F(GameToMenuLists, AFeedsTracksAreMatchedWithTheLocalTracksAndTheSignedInPlayersOwnAreMarked)
{
    const uint16_t local = storeLocally(900);
    // A local track with online id 0 sits in the list beside the real match; it must not be taken
    // for either record.
    storeLocally(0);
    setNemesis(kNemesis);
    const Record records[] = {record(900, kMe, "Mine"), record(901, kNemesis, "Theirs")};
    FlashCallBacks::onlineFeedLoaded(3, records, 2);
    const std::vector<std::string> calls = menuCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Both records carry the same creation date, so one text serves for both entries.
    const std::string date = zvtest::jsonText(dateText(records[0]));
    // "nemesis" is written for both tracks, true or false, but "myTrack" appears just on the
    // player's own. The rating count is quoted text here, whereas the search results send it as a
    // plain number.
    const std::string expected =
        "row6 MenuManager.execute.onlineFeedLoaded(3, [{name: \"Mine\", id: " + std::to_string(local) +
        ", onlineId: \"900\", creator: \"Maker\", profileIcon: 0, nemesis: false, myTrack: true, date: " + date +
        ", rawdate: 0, type: 2, difficulty: 3, leaderboardId: \"1900\", description: \"A track\", rating: 4, "
        "ratingCount: \"12\", downloads: 99, tags: [5]}, {name: \"Theirs\", id: -1, onlineId: \"901\", creator: "
        "\"Maker\", profileIcon: 0, nemesis: true, date: " +
        date +
        ", rawdate: 0, type: 2, difficulty: 3, leaderboardId: \"1901\", description: \"A track\", rating: 4, "
        "ratingCount: \"12\", downloads: 99, tags: [5]}])";
    EXPECT_EQ(calls[0], expected);
}

TEST_F(GameToMenuLists, SearchResultsCarryTheirFeedsAndASearchWithoutAListOnlyFails)
{
    // The largest id travels as its decimal text; "myTrack" compares the creator's id, not the
    // name the player shares with others.
    Record mine = record(UINT64_MAX, kMe, "Mine");
    // The creator's name no longer fits the player, yet "myTrack: true" is still expected, since
    // the id in the record is kMe.
    mine.creatorName = "Someone else";
    const Record records[] = {mine};
    kz::online::UGCFeedHeaders feeds;
    // The strings are read in pairs of feed name and icon name. Five strings make two feeds, with
    // ids 0 and 1, and the fifth has no partner and is dropped.
    for (const char* text : {"Picks", "fenward_picks", "Newest", "current_new", "unpaired"})
        feeds.pushBack(kz::String(text));
    FlashCallBacks::sendUserTrackOnlineSearchResults(1, records, true, 3, &feeds);
    std::vector<std::string> calls = menuCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The leaderboard id is UINT64_MAX + 1000, which wraps around in 64 bits to 999. The text ends
    // just before the date, so the comparison covers the start of the call up to there.
    const std::string feedPart =
        "row6 MenuManager.execute.sendUserTrackOnlineSearchResults([{name: \"Picks\", id: 0, icon: "
        "\"images/trackhub/feed_icons/fenward_picks.png\"}, {name: \"Newest\", id: 1, icon: "
        "\"images/trackhub/feed_icons/current_new.png\"}], [{id: -1, onlineId: \"18446744073709551615\", feedId: 5, "
        "leaderboardId: \"999\", name: \"Mine\", date: ";
    EXPECT_EQ(calls[0].substr(0, feedPart.size()), feedPart) << calls[0];
    // Picks up after the date, which is left out of both checks. Searching for the joined text
    // also fixes the order of the members and that this entry closes the list.
    EXPECT_NE(calls[0].find("creator: \"Someone else\", profileIcon: 0, nemesis: false, myTrack: true, type: 2, "
                            "difficulty: 3, description: \"A track\", dlcRequired: false, rating: 4, ratingCount: 12, "
                            "myRating: 0, downloads: 99, tags: [5], favourite: false, admin: false}])"),
              std::string::npos)
        << calls[0];
    EXPECT_TRUE(logged("item count: 1"));

    // Search mode: the one feed of the results; another player's track has no "myTrack".
    const Record theirs[] = {record(5, 1234, "Theirs")};
    // With the flag false and no feed list, the call supplies a single feed itself: a text key as
    // its name, the id -1 and no icon.
    FlashCallBacks::sendUserTrackOnlineSearchResults(1, theirs, false, 0, nullptr);
    calls = menuCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("([{name: \"TRACK_HUB_SEARCH_RESULTS_TITLE\", id: -1}], [{id: -1"), std::string::npos)
        << calls[0];
    EXPECT_EQ(calls[0].find("myTrack"), std::string::npos) << calls[0];

    // Emptied so that the failure line looked for below can come from nothing but the next call.
    m_log.clear();
    FlashCallBacks::sendUserTrackOnlineSearchResults(0, nullptr, true, 0, nullptr);
    EXPECT_EQ(menuCalls(),
              std::vector<std::string>{"row6 MenuManager.execute.sendUserTrackOnlineSearchResultsFailed()"});
    EXPECT_TRUE(logged("Search failed: Network error"));
}

// Several kinds share an icon: 7 and 10 give "supercross", 6 and 15 "high_downloaded". Both 16 and
// -1 fall back to the general name, so a number off either end still yields a usable file name.
TEST_F(GameToMenuLists, TheFeedKindsIconNames)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "fenward_picks"},   {1, "current_new"},      {2, "friend_created"},      {5, "high_rated"},
        {6, "high_downloaded"}, {7, "supercross"},       {10, "supercross"},         {11, "zorvan"},
        {12, "skillgame"},      {15, "high_downloaded"}, {16, "general_unspecific"}, {-1, "general_unspecific"}};
    for (const auto& [kind, name] : cases)
        EXPECT_STREQ(onlineFeedIconName(kind), name) << kind;
}

TEST_F(GameToMenuLists, TheDetailsPanelListsBikesAndTagsAndTheNextMedalsLimits)
{
    TrackMetadata details;
    details.rating = 3;
    // Larger than a signed 32-bit number can hold. The menus must get it as the text "4000000000",
    // while the log line prints the same bits as signed: 4000000000 - 4294967296 = -294967296.
    details.ratingCount = 4000000000u;
    details.downloads = 17;
    details.banned = 1;
    // One bit for each bike: 0x05 has bits 0 and 2 set, which the panel receives as the list [0,
    // 2].
    details.allowedBikes = 0x05;
    const int32_t tags[4] = {5, -1, 7, 8};
    std::memcpy(details.tags, tags, sizeof(tags));
    details.myRating = 2;
    details.multiController = 1;
    // The description fills its field without a terminator.
    std::memset(details.description, 'd', sizeof(details.description));
    // Both columns differ from medal to medal, so a limit taken from the wrong row shows up. Medal
    // 1, for example, has 9 and 50000, medal 2 has 8 and 40000.
    for (int m = 0; m < 4; ++m) {
        details.medalLimits[m][0] = 10 - m;
        details.medalLimits[m][1] = 60000 - 10000 * m;
    }
    // Exactly as long as the field. Reading on past the missing terminator would make the sent
    // text longer than this one and fail the comparison.
    const std::string description(sizeof(details.description), 'd');
    const std::string head =
        "row6 MenuManager.execute.sendUserTrackDetails({id: 12, rating: 3, ratingCount: "
        "\"4000000000\", downloads: 17, banned: 1, admin: true, allowedBikes: [0, 2], myRating: 2, ";
    const std::string labels =
        "primaryScoreLabel: " + zvtest::jsonText(ScoreMetaDataBitPacker::getLabelText(0, 0).getData()) +
        ", secondaryScoreLabel: " + zvtest::jsonText(ScoreMetaDataBitPacker::getLabelText(0, 1).getData());
    // The argument is the row of medalLimits to print, which is the next medal and not the one
    // held. A player with medal 0 is therefore shown limits(1, ...), and one without a score
    // limits(0, ...).
    const auto limits = [](int32_t medal, const TrackMetadata& d) {
        return ", nextMedalPrimaryScoreLimit: " +
               zvtest::jsonText(ScoreMetaDataBitPacker::formatScoreValue(0, 0, d.medalLimits[medal][0]).getData()) +
               ", nextMedalSecondaryScoreLimit: " +
               zvtest::jsonText(ScoreMetaDataBitPacker::formatScoreValue(0, 1, d.medalLimits[medal][1]).getData());
    };
    // Holds one player's situation: the score id and medal passed in, the medal the panel should
    // report and the text of the limits, empty when none are sent.
    struct Case {
        uint64_t scoreId;
        int32_t medal;
        int32_t sentMedal;
        std::string next;
    };
    // Without a score the player has no medal, whatever the medal argument; medal 3 has no next
    // one, and medal 2's next only for a rider of the last licence (none here).
    const Case cases[] = {{0, 2, -1, limits(0, details)},
                          {55, 0, 0, limits(1, details)},
                          {55, 1, 1, limits(2, details)},
                          {55, 2, 2, ""},
                          {55, 3, 3, ""}};
    for (const Case& c : cases) {
        FlashCallBacks::sendUserTrackDetails(12, details, true, c.scoreId, c.medal, true);
        const std::vector<std::string> calls = menuCalls();
        ASSERT_EQ(calls.size(), 1u);
        // The whole call is compared, so the empty "next" of medals 2 and 3 also proves that no
        // limit members are sent for them.
        EXPECT_EQ(calls[0], head + "medal: " + std::to_string(c.sentMedal) +
                                ", description: " + zvtest::jsonText(description) +
                                ", multiController: true, tags: [5, 7, 8], " + labels + c.next + "})")
            << c.medal;
    }
    // Without score labels the panel ends with the tags.
    FlashCallBacks::sendUserTrackDetails(12, details, false, 0, -1, false);
    const std::vector<std::string> calls = menuCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("tags: [5, 7, 8]})"), std::string::npos) << calls[0];
    // "admin 0" ties this line to the last call, because the calls in the loop all passed true.
    EXPECT_TRUE(logged("Online data: rating 3 ratingCount -294967296 downloads 17 banned 1 admin 0"));
}

TEST_F(GameToMenuLists, TheCreatorsPartOfTheDetailsComesQueuedWithItsDelayOrAtOnce)
{
    // A delay of 2 lets two passes go by without a call, and the third one makes it.
    FlashCallBacks::sentUserTrackGamertag(4, "Maker", 77, true, 2);
    menuPass();
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    EXPECT_EQ(menuCalls(),
              std::vector<std::string>{
                  "row6 MenuManager.execute.sendUserTrackDetails({id: 4, creator: \"Maker\", profileIcon: 0})"});
    // With the queued flag false the call is in the trace without a menu pass. A null name is sent
    // as an empty string, so the member is still there.
    FlashCallBacks::sentUserTrackGamertag(5, nullptr, 77, false, 0);
    EXPECT_EQ(takeTrace(), std::vector<std::string>{
                               "now MenuManager.execute.sendUserTrackDetails({id: 5, creator: \"\", profileIcon: 0})"});
    EXPECT_TRUE(logged("sending user track creator for rid 4, creator: Maker"));
}

// ---- Leaderboards ----

Row row(uint64_t player, int64_t score, int32_t rank, uint64_t descriptor = 0)
{
    Row r;
    r.playerId = player;
    r.score = static_cast<uint64_t>(score);
    r.position = rank;
    r.name = ("p" + std::to_string(player)).c_str();
    r.country = 3;
    r.descriptor = descriptor;
    return r;
}

// The rows' members one by one: "rank", "gamertag", "me" and "nemesis" of each.
std::vector<std::string> rowSummaries(const std::string& call)
{
    std::vector<std::string> out;
    for (size_t at = call.find("{rank: "); at != std::string::npos; at = call.find("{rank: ", at + 1)) {
        // A row holds no nested objects, so the first closing brace ends it.
        const size_t end = call.find('}', at);
        const std::string object = call.substr(at, end - at);
        const auto member = [&](const std::string& name) {
            // Steps over the name, the colon and the space to the value. The member must be
            // present, as a failed find would give a meaningless position. String values keep
            // their quotes, which is why the expected summaries contain them.
            const size_t from = object.find(name + ": ") + name.size() + 2;
            return object.substr(from, object.find(", ", from) - from);
        };
        // The header (the last argument) starts like a row.
        if (member("rank") == "\"LB_LABEL_RANK\"")
            continue;
        // Reached after the header has been skipped, and that order matters: the header has no
        // "me" or "nemesis" member to read.
        out.push_back(member("rank") + " " + member("gamertag") + " me " + member("me") + " nemesis " +
                      member("nemesis"));
    }
    return out;
}

// The ten fetched rows contain neither the player nor the nemesis, so both are added behind them,
// as rows 10 and 11. The player's score is tried below and above the nemesis's 7000 to see both
// orders.
TEST_F(GameToMenuLists, ThePlayerAndTheNemesisAreAppendedTheLowerScoreFirst)
{
    setNemesis(kNemesis);
    std::vector<Row> fetched;
    for (int i = 0; i < 10; ++i)
        fetched.push_back(row(100 + i, 20000 - i, 1 + i));
    for (const int64_t playerScore : {int64_t{5000}, int64_t{9000}}) {
        // Ranks 500 and 400 lie beyond the printed range, so both appended rows show dots in place
        // of a number.
        const Row player = row(kMe, playerScore, 500);
        const Row nemesis = row(kNemesis, 7000, 400);
        // The -1 says that the nemesis is not among the fetched rows. 1234 is the size of the
        // whole board, which comes back as "totalNumber" and is independent of the ten rows
        // passed.
        FlashCallBacks::sendUserTrackLeaderboards(fetched.data(), 10, 1234, 42, 1, 0, -1, &player, &nemesis);
        const std::vector<std::string> calls = menuCalls();
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::string> rows = rowSummaries(calls[0]);
        ASSERT_EQ(rows.size(), 12u) << calls[0];
        EXPECT_EQ(rows[0], "\"1\" \"p100\" me false nemesis false");
        const std::string nemesisRow = "\" . . .\" \"p7002\" me false nemesis true";
        const std::string playerRow = "\" . . .\" \"p7001\" me true nemesis false";
        const bool nemesisFirst = playerScore <= 7000;
        EXPECT_EQ(rows[10], nemesisFirst ? nemesisRow : playerRow) << playerScore;
        EXPECT_EQ(rows[11], nemesisFirst ? playerRow : nemesisRow) << playerScore;
        // The indices must follow the swap of the rows. For 5000 the nemesis is at 10 and the
        // player at 11, for 9000 the other way round.
        const std::string indices =
            nemesisFirst ? "playerIndex: 11, nemesisIndex: 10" : "playerIndex: 10, nemesisIndex: 11";
        EXPECT_NE(calls[0].find(", type: 1, " + indices + ", totalNumber: 1234})"), std::string::npos) << calls[0];
        // rfind with position 0 can match at the very start only, so this checks what the call
        // begins with. The track's id travels as quoted text.
        EXPECT_EQ(calls[0].rfind("row6 MenuManager.execute.sendUserTrackLeaderboards(\"42\", [", 0), 0u) << calls[0];
    }
}

TEST_F(GameToMenuLists, RanksAbove102AreNotPrintedAndOneScoreValueLeavesTheFirstColumnEmpty)
{
    // A word with metadata and one value (value 0 of type 1).
    const uint64_t oneValue = ScoreMetaDataBitPacker::kPresent | (uint64_t{1} << 26);
    ASSERT_EQ(ScoreMetaDataBitPacker::getScoreValueCount(oneValue), 1);
    // The ranks surround the limit: 102 is still printed, 103 becomes dots, and 0 is printed as it
    // is. The first row is the player's own, and the last has no replay bit.
    const Row fetched[] = {row(kMe, 300, 102, 0x40), row(11, 200, 103, 0x40), row(12, 100, 0)};
    // The nemesis is among the fetched rows (index 2), the player too: nothing is appended.
    FlashCallBacks::sendUserTrackLeaderboards(fetched, 3, 3, 42, 0, oneValue, 2, nullptr, nullptr);
    const std::vector<std::string> calls = menuCalls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> rows = rowSummaries(calls[0]);
    ASSERT_EQ(rows.size(), 3u) << calls[0];
    EXPECT_EQ(rows[0].substr(0, 6), "\"102\" ");
    EXPECT_EQ(rows[1].substr(0, 8), "\" . . .\"");
    EXPECT_EQ(rows[2].substr(0, 4), "\"0\" ");
    // Goes the same way as the row's score: the raw 300 is decoded with the metadata word and then
    // formatted. The single value is expected in "score1", with "score0" left empty.
    const std::string value0 = ScoreMetaDataBitPacker::formatScoreValue(
                                   oneValue, 0, ScoreMetaDataBitPacker::decodeScoreValue(oneValue, 0, 300))
                                   .getData();
    EXPECT_NE(calls[0].find("flag: \"3\", gamertag: \"p7001\", hasReplay: true, score0: \"\", score1: " +
                            zvtest::jsonText(value0) +
                            ", nemesis: false, me: true, profileIcon: 0, playerId: \"7001\"}"),
              std::string::npos)
        << calls[0];
    // A row without the replay flag has none to show.
    EXPECT_NE(calls[0].find("gamertag: \"p12\", hasReplay: false"), std::string::npos) << calls[0];
    // The header's labels shift like the scores, so the label of value 0 stands under "score1".
    // The player's index 0 is found from the rows, as no player row was passed; the nemesis's 2 is
    // the argument.
    EXPECT_NE(calls[0].find("{rank: \"LB_LABEL_RANK\", gamertag: \"LB_LABEL_GAMERTAG\", score0: \"\", score1: " +
                            zvtest::jsonText(ScoreMetaDataBitPacker::getLabelText(oneValue, 0).getData()) +
                            ", type: 0, playerIndex: 0, nemesisIndex: 2, totalNumber: 3}"),
              std::string::npos)
        << calls[0];
}

// With the profile system gone there is nobody to mark as "me". The fetched row is not sent, and
// the menus get the track's id and the board type 3 with the failure.
TEST_F(GameToMenuLists, WithoutASignedInProfileOnlyTheFailureIsSent)
{
    m_profiles.reset();
    const Row fetched[] = {row(1, 1, 1)};
    FlashCallBacks::sendUserTrackLeaderboards(fetched, 1, 1, 42, 3, 0, -1, nullptr, nullptr);
    EXPECT_EQ(menuCalls(),
              std::vector<std::string>{"row6 MenuManager.execute.getUserTrackLeaderboardFailed(\"42\", \"0\", 3)"});
}

// ---- Images ----

TEST_F(GameToMenuLists, AScreenshotGoesOnEveryTargetClipAndTheCallGivesItsReferenceBack)
{
    zvtest::HeldTexture shot(zvtest::makeSoftwareTexture(4, 4, 2));
    const int32_t before = shot->getReferenceCount();
    // The call uses up one reference, so one is added for it beforehand. Without this the call
    // would release the reference the test itself holds.
    shot->addRef();
    FlashCallBacks::sendUserTrackScreenshotWithOnlineId(42, shot.get(), false);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.execute.getUserTrackScreenshotTarget(\"42\")"}));
    // The two clips hold a reference each; the number between them is skipped.
    EXPECT_EQ(shot->getReferenceCount(), before + 2);
    gameswf::root* root = m_game->m_pMenuMovie->getRoot();
    gameswf::as_value clip;
    for (const char* name : {"shotA", "shotB"}) {
        // The clips are looked up by name on the movie's root and asked for their texture, which
        // shows that the image reached the screen objects and not merely the reference count.
        ASSERT_TRUE(root->get_root_object()->get_member(name, &clip)) << name;
        auto* character = dynamic_cast<gameswf::character*>(clip.to_object());
        ASSERT_NE(character, nullptr) << name;
        EXPECT_EQ(character->get_engine_texture(), shot.get()) << name;
    }
    // Box art goes on the cross-promotion clip, as does the cross-promotion image.
    shot->addRef();
    FlashCallBacks::sendBoxArt(2, shot.get());
    shot->addRef();
    FlashCallBacks::sendXpromoImage(1, shot.get());
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.execute.getXpromoImageTarget(2)",
                                                     "now MenuManager.execute.getXpromoImageTarget(1)"}));
    // Both images go on the same clip, so they add one reference and not two: the two screenshot
    // clips and this one make three.
    EXPECT_EQ(shot->getReferenceCount(), before + 3);
    // Without a texture: the failure calls.
    FlashCallBacks::sendBoxArt(2, nullptr);
    FlashCallBacks::sendXpromoImage(1, nullptr);
    // Both calls got a null texture, but just the box art tells the menus of it. The
    // cross-promotion image leaves a line in the log.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.execute.boxArtLoadFailed(2)"}));
    EXPECT_TRUE(logged("XPROMO TEXTURE IS NULL!"));
}

TEST_F(GameToMenuLists, ADeferredScreenshotReachesTheClipsOnTheMenuRowAndAGoneTrackReportsItsLocalId)
{
    zvtest::HeldTexture shot(zvtest::makeSoftwareTexture(4, 4, 2));
    const int32_t before = shot->getReferenceCount();
    const uint16_t local = storeLocally(555);
    shot->addRef();
    // The track is named by its local running id, and the menus are asked for the target by its
    // online id, 555.
    FlashCallBacks::sendScreenCapture(local, shot.get(), true);
    EXPECT_TRUE(takeTrace().empty());
    // The queued operation holds the call's reference until its row runs.
    EXPECT_EQ(shot->getReferenceCount(), before + 1);
    EXPECT_EQ(menuCalls(),
              (std::vector<std::string>{"row6 MenuManager.execute.getUserTrackScreenshotTarget(\"555\")"}));
    EXPECT_EQ(shot->getReferenceCount(), before + 2);
    // A local track that is not there: the texture is given back and the menus hear the local id.
    shot->addRef();
    // The manager holds a single track, so this id has no match. The reference is back before any
    // menu pass, while the failure call itself still waits for the row.
    FlashCallBacks::sendScreenCapture(static_cast<uint16_t>(local + 50), shot.get(), true);
    EXPECT_EQ(shot->getReferenceCount(), before + 2);
    EXPECT_EQ(menuCalls(), (std::vector<std::string>{"row6 MenuManager.execute.userTrackScreenshotLoadFailed(" +
                                                     std::to_string(local + 50) + ")"}));
    // A queued image that never runs gives its reference back with the queue.
    shot->addRef();
    delete new DOSendBoxArt(shot.get(), 1);
    EXPECT_EQ(shot->getReferenceCount(), before + 2);
}

// ---- Race overlays ----

TEST_F(GameToMenuLists, GhostMarkersAreHeldOnTheScreenTurnedAndFadedOverThePlayersBike)
{
    Track track;
    // Without a camera the markers' view is the identity: the bike body at the origin is at
    // the middle of the screen (640, 360).
    TrackTestAccess::addLocalBike(track, new Bike(track, 0));
    // Empty when there is no bike to place, so it is checked before it is read.
    const std::optional<kz::Vector2<float>> bike = track.playerBikeOnScreen();
    ASSERT_TRUE(bike.has_value());
    EXPECT_EQ(bike->x, 640.0f);
    EXPECT_EQ(bike->y, 360.0f);
    // Covers both held edges, a marker on the bike and one too deep. x 1250 is held at 1160 and 50
    // at 120, y 700 at 620. Depth 1.5 lies past 1.0, where the scale reaches zero, and that marker
    // is sent inactive with nothing but its id.
    const GhostIndicator indicators[] = {
        {3, 1250.0f, 300.0f, 0.96f}, {1, 650.0f, 370.0f, 0.95f}, {2, 640.0f, 360.0f, 1.5f}, {0, 50.0f, 700.0f, 0.97f}};
    // The turn is -x * 180 / 1280, taken from x before it is held at the edge: 1250 gives
    // -175.78125, 650 gives -91.40625 and 50 gives -7.03125. The marker 10 pixels from the bike in
    // both directions drops to alpha 20, the distant ones keep 100.
    FlashCallBacks::updateInGameGhostIndicators(indicators, 4, &*bike);
    // The scales are (1 - (depth - 0.95) x 20) x 100 in single precision: 0.96 and 0.97 are not
    // exact floats.
    EXPECT_EQ(
        menuCalls(),
        std::vector<std::string>{
            "row6 MenuManager.execute.updateInGameGhostIndicators({0: {playerId: 3, active: 1, x: 1160, y: 300, "
            "scale: 80.000015, alpha: 100, rot: -175.78125}, 1: {playerId: 1, active: 1, x: 650, y: 370, scale: 100, "
            "alpha: 20, rot: -91.40625}, 2: {playerId: 2, active: 0}, 3: {playerId: 0, active: 1, x: 120, y: 620, "
            "scale: 59.99992, alpha: 100, rot: -7.03125}})"});
    GhostOpponentEntry names[2];
    std::strcpy(names[0].name, "Own ghost");
    names[0].type = GhostOpponentEntry::TypeOwn;
    // A name that fills its field without a terminator.
    std::memset(names[1].name, 'n', sizeof(names[1].name));
    names[1].type = GhostOpponentEntry::TypeRival;
    names[1].profileIcon = 2;
    FlashCallBacks::setInGameGhostPlayerNames(names, 2);
    // A null list with count 0 still makes a call, with an empty list, so the menus hear that
    // there are no names.
    FlashCallBacks::setInGameGhostPlayerNames(nullptr, 0);
    EXPECT_EQ(menuCalls(), (std::vector<std::string>{
                               "row6 MenuManager.execute.setInGameGhostPlayerNames([{name: \"Own ghost\", type: "
                               "0, profileIcon: 0}, {name: \"" +
                                   std::string(sizeof(names[1].name), 'n') + "\", type: 1, profileIcon: 2}])",
                               "row6 MenuManager.execute.setInGameGhostPlayerNames([])"}));
}

TEST_F(GameToMenuLists, TheWarningsCarryTheirLocalisedTextsAndTheirUrgency)
{
    // The two warnings are queued and arrive in the order they were made. The flag passes through
    // unchanged, true for one and false for the other, so a fixed value would be noticed.
    FlashCallBacks::showFaultsLeftWarningMessage(10, true);
    FlashCallBacks::showTimeLeftWarningMessage(1800, false);
    EXPECT_EQ(menuCalls(),
              (std::vector<std::string>{
                  "row6 MenuManager.execute.showFaultsLeftWarningMessage(\"10 FAULTS LEFT\", true)",
                  "row6 MenuManager.execute.showTimeLeftWarningMessage(" +
                      zvtest::jsonText(std::string(GameUtils::formatTicksAsTime(1800).getData()) + " TIME LEFT") +
                      ", false)"}));
}

TEST_F(GameToMenuLists, TheOverlayTextsAreSentAtOnceAndKeptWhileTheMenusAreNotReady)
{
    // The list is shared by the whole program, so entries left by an earlier test would otherwise
    // turn up in this one's call and counts.
    overlayTextList().clear();
    OverlayTextEntry entry;
    entry.m_id = -5;
    // A format, not finished text: the first value, 40, is put in when the list is sent and gives
    // "40.0 m".
    entry.m_text = "%.1f m";
    entry.m_valueCount = 1;
    entry.m_values[0] = 40.0f;
    entry.m_x = 100.0f;
    entry.m_y = 200.0f;
    entry.m_scale = 0.5f;
    entry.m_alpha = 1.0f;
    ASSERT_TRUE(overlayTextList().append(entry));
    // While the menus are not ready nothing is sent and the entry stays in the list. The second
    // call, after the flag is set again, sends that same entry and empties the list.
    m_game->m_menuManagerReady.store(0);
    FlashCallBacks::showOverlayTexts();
    EXPECT_TRUE(takeTrace().empty());
    EXPECT_EQ(overlayTextList().getCount(), 1);
    m_game->m_menuManagerReady.store(1);
    FlashCallBacks::showOverlayTexts();
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{"now MenuManager.execute.showOverlayTexts([{id: -5, name: \"40.0 m\", "
                                       "x: 100, y: 200, scale: 0.5, alpha: 1}])"});
    EXPECT_EQ(overlayTextList().getCount(), 0);
}

} // namespace game_to_menu_lists_test
