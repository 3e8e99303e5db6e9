// The user-track menu functions with recording user-track steps in place of the sharing services:
// the track limit of downloads, the tags of an upload, playing with and without a ghost, rating,
// reporting, the active track, the permissions and the track information of the local store.

#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/sharing/tSharingManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/UserInterface/RecordingMenuSteps.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace user_track_menu_test {
namespace {

using RecordingSteps = zvtest::RecordingMenuSteps;

// Drives the user-track functions through the contract movie and checks what they ask of the
// recording steps, what they return and what they log. Some functions act within the call and
// others wait for mainPass, so a test reads steps() before or after that pass to tell them apart.
// The track store, the steps and, in some tests, a track, a profile or a sharing manager are lent
// to the game as plain pointers. Each must be taken back before its object goes.
class UserTrackMenuFunctions : public zvtest::ContractMovie {
protected:
    // The base set-up creates the game that the track store is then hung on, so it has to come
    // first.
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_profiles.signIn();
        m_game->m_pUserTrackManager = &m_tracks;
        setUserTrackMenuSteps(&m_steps);
    }
    // Both pointers lead to members of this fixture, so they are cleared before the game is torn
    // down and the members die.
    void TearDown() override
    {
        setUserTrackMenuSteps(nullptr);
        m_game->m_pUserTrackManager = nullptr;
        ContractMovie::TearDown();
    }
    // Returns everything traced during the call, for tests that need more than the returned value.
    // No main or menu pass is run, so queued work stays queued.
    std::vector<std::string> call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        return takeTrace();
    }
    // The returned value is the last line traced, as "=> true"; an empty text means that nothing
    // was traced at all.
    std::string result(const std::vector<gameswf::as_value>& arguments)
    {
        const std::vector<std::string> trace = call(arguments);
        return trace.empty() ? "" : trace.back();
    }
    // Empties the record as it reads it, so a second call in a row gives an empty list.
    std::vector<std::string> steps() { return std::exchange(m_steps.calls, {}); }

    // m_profiles keeps its files in m_folder and is built from it, so the folder stays declared
    // above it.
    zvtest::ScratchFolder m_folder{"user-track-menu-profile"};
    profiletest::ProfileWorld m_profiles{m_folder};
    UserTrackManager m_tracks;
    RecordingSteps m_steps;
};

using Lines = std::vector<std::string>;

// Formats through the game's own packer, so the expected limits follow its format instead of
// repeating it here.
std::string ScoreFormatText(int32_t value)
{
    return ScoreMetaDataBitPacker::formatScoreValue(0, 0, value).getData();
}

// The limit is checked before the steps are reached: a full store records no download, and the
// menus are told of a failure with error 7.
TEST_F(UserTrackMenuFunctions, ADownloadPastTheTrackLimitIsRefusedBeforeAnySharingCall)
{
    call({"downloadTrack", "12345678901234"});
    EXPECT_EQ(steps(), Lines{"downloadTrack 12345678901234"});
    // A malformed id is no track.
    call({"downloadTrack", "12x"});
    // An online id has to be a text; the number 77 gives 0, just as the malformed "12x" does.
    call({"downloadTrack", 77});
    EXPECT_EQ(steps(), (Lines{"downloadTrack 0", "downloadTrack 0"}));
    {
        // The capture lasts for the filling loop alone and is gone before the log is searched for
        // the refusal.
        zvtest::LogCapture quiet;
        UserTrackInfo info;
        for (int i = 0; i < UserTrackManager::kMaxTracks; ++i)
            m_tracks.insertCachedTrack(info);
    }
    // The same empty information inserted again counts as a further track, so the loop really
    // fills the store. Without that the refusal below would prove nothing.
    ASSERT_EQ(m_tracks.getUserTrackCount(), 5000);
    call({"downloadTrack", "5"});
    EXPECT_TRUE(steps().empty());
    EXPECT_TRUE(logged("FlashCallBacks::userTrackDownloadCompleted, success: 0, id: 0, error: 7"));
}

TEST_F(UserTrackMenuFunctions, AnUploadPassesFourTagsAndRunsOnTheMainThread)
{
    // Two tags are given where the step takes four; the places left over are filled with -1, so 4
    // and 9 become [4, 9, -1, -1].
    gameswf::as_array* two = newMenuArray();
    ASSERT_NE(two, nullptr);
    two->push(gameswf::as_value(4));
    two->push(gameswf::as_value(9));
    call({"uploadTrack", 12, "Cliffs", 2, gameswf::as_value(two)});
    // Nothing may be recorded yet: the upload is queued and runs in the main pass that follows.
    EXPECT_TRUE(steps().empty());
    mainPass();
    EXPECT_EQ(steps(), Lines{"uploadTrack 12 Cliffs 2 -2 [4, 9, -1, -1] 0"});
    // Tags that are no array are none.
    call({"uploadTrack", 12, "Cliffs", 2, "4,9"});
    mainPass();
    EXPECT_EQ(steps(), Lines{"uploadTrack 12 Cliffs 2 -2 [-1, -1, -1, -1] 0"});
    // A track without a stored replay: the menus hear the showcase replay failed.
    call({"downloadUserTrackShowcaseReplay", 12});
    // Checked on both sides of the main pass, because the failure has to be reported from there
    // and not from within the call.
    EXPECT_FALSE(logged("Replay fail"));
    mainPass();
    EXPECT_TRUE(logged("Replay fail"));
}

TEST_F(UserTrackMenuFunctions, PlayingRatingReportingAndTheActiveTrackReachTheSharingSteps)
{
    struct Case {
        std::vector<gameswf::as_value> arguments;
        Lines steps;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Local ids keep 16 bits: 70000 becomes 4464 and 65537 becomes 1. For the active track a text
    // means an online id, up to the largest unsigned 64-bit value, and a number a local one; NaN
    // and a boolean are neither and change nothing. Clearing is the same step as activating local
    // track 0.
    const Case cases[] = {
        {{"rateUserTrack", 70000, "456", 4}, {"rateTrack 456 4 4464", "rateActiveTrack 4464 4"}},
        {{"reportUserTrack", "456", 2}, {"reportTrack 456 2"}},
        {{"setActiveUserTrackForCache", "18446744073709551615", true}, {"activeOnline 18446744073709551615"}},
        {{"setActiveUserTrackForCache", 65537}, {"activeRunning 1"}},
        {{"setActiveUserTrackForCache", nan}, {}},
        {{"setActiveUserTrackForCache", true}, {}},
        {{"clearActiveUserTrackForCache"}, {"activeRunning 0"}},
        {{"startUserTrackInfoQuery", 8, 16}, {"queryDetails 8 16"}},
        {{"cancelUserTrackDownload"}, {"cancelDownload"}},
        {{"cancelTrackUpload"}, {"cancelUpload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0].to_string());
        // The steps are read with no main pass between, so the functions in this table must act
        // within the call.
        call(c.arguments);
        EXPECT_EQ(steps(), c.steps);
    }
    // Six arguments: called as the menus' native, past the puppet's five.
    auto play = [&](int row) {
        // The recorded line has its own order: the fourth argument, "123", comes before the
        // second, "99". With row -1 the ghost value 5 is dropped to 0 along with the row.
        zvtest::callNative(kUserTrackNatives, kUserTrackNativeCount, "startPlayUserTrack", {3, "99", 0, "123", 5, row});
        return steps();
    };
    EXPECT_EQ(play(2), Lines{"startPlayingTrack 3 123 99 ghost 5 2"});
    // Row -1: no ghost, ghost value and row 0.
    EXPECT_EQ(play(-1), Lines{"startPlayingTrack 3 123 99 no-ghost 0 0"});

    // A leaderboard replay only of the active track; missing leaderboard arguments are 0.
    m_steps.active = 8;
    // Track 7 is not the active track 8, so this call must leave no step; the next one passes its
    // last two arguments on as "downloadFullReplay 1 3".
    call({"loadUserTrackLeaderboardReplay", 7, 1, 3});
    call({"loadUserTrackLeaderboardReplay", 8, 1, 3});
    call({"getActiveUserTrackLeaderboard", 2, 5});
    mainPass();
    EXPECT_EQ(steps(), (Lines{"downloadFullReplay 1 3", "downloadLeaderboard 2 5 0 0"}));

    EXPECT_EQ(result({"isTrackSharingOnline"}), "=> true");
    EXPECT_EQ(result({"getTMSDataState"}), "=> 3");
    for (const char* name : {"isShareTracksAllowed", "isTrackHubAllowed", "isGetTracksAllowed"})
        EXPECT_EQ(result({name}), "=> true") << name;
    // With the recording steps gone and no sharing manager set in this test, the answer falls to
    // false.
    setUserTrackMenuSteps(nullptr);
    EXPECT_EQ(result({"isTrackSharingOnline"}), "=> false");
}

// Without installed steps the sharing calls reach the game's sharing manager; without a
// connection it answers the menus itself.
TEST_F(UserTrackMenuFunctions, TheGamesStepsReachTheSharingManagerWhichAnswersWithoutAConnection)
{
    // Passing null removes the recording steps, and the calls then take the game's own way to its
    // sharing manager.
    setUserTrackMenuSteps(nullptr);
    // No sharing manager: nothing happens.
    call({"reportUserTrack", "77", 3});
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    // The manager lives on this test's stack, so the game's pointer to it is cleared before the
    // checks at the end.
    SharingManager sharing(nullptr, nullptr);
    m_game->m_pSharingManager = &sharing;
    EXPECT_EQ(result({"isTrackSharingOnline"}), "=> false");
    // The answer may be traced during the call or in a later menu pass, so the lines of both are
    // put together before the search.
    std::vector<std::string> answers = call({"reportUserTrack", "77", 3});
    call({"rateUserTrack", 5, "77", 4});
    EXPECT_TRUE(logged("Connection failure, task: "));
    menuPass();
    for (const std::string& line : takeTrace())
        answers.push_back(line);
    m_game->m_pSharingManager = nullptr;
    std::string all;
    for (const std::string& line : answers)
        all += line + "\n";
    EXPECT_NE(all.find("userTrackReportCompleted"), std::string::npos) << all;
}

// A track counts as the player's own when its creatorId is the signed-in player's online id.
// Having an online id turns shared from -1 to 1, and that id is returned as decimal text, which
// keeps all 64 bits where a script number would round it.
TEST_F(UserTrackMenuFunctions, TheInformationOfANeverSharedTrackAndOfTheOwnSharedTrack)
{
    UserTrackInfo local;
    local.difficulty = 2;
    local.type = 3;
    local.world = 1;
    const uint16_t localId = m_tracks.insertCachedTrack(local);
    UserTrackInfo own;
    own.onlineId = 0x1122334455667788ull;
    own.creatorId = m_profiles.current()->getOnlineId();
    const uint16_t ownId = m_tracks.insertCachedTrack(own);

    const std::string never = result({"getInstantUserTrackInfo", localId});
    EXPECT_NE(never.find("id: " + std::to_string(localId) +
                         ", difficulty: 2, type: 3, mytrack: false, onlineId: "
                         "\"0\", shared: -1, profileIcon: 0, world: 1"),
              std::string::npos)
        << never;
    const std::string shared = result({"getInstantUserTrackInfo", ownId});
    EXPECT_NE(shared.find("mytrack: true, onlineId: \"1234605616436508552\", shared: 1"), std::string::npos) << shared;
    // No such track, or no signed-in player: no value.
    EXPECT_EQ(result({"getInstantUserTrackInfo", 999}), "=> undefined");
    // The track is still in the store, so the missing value comes from the missing player alone.
    m_profiles.signOut();
    EXPECT_EQ(result({"getInstantUserTrackInfo", localId}), "=> undefined");
}

TEST_F(UserTrackMenuFunctions, TheRunningTracksSettingsOnceItIsLoadedAndTheRoomForASharedSave)
{
    // No track is running yet, which gives the same undefined as a track that is still loading.
    EXPECT_EQ(result({"getUserTrackSettings"}), "=> undefined");
    Track track;
    m_game->m_pTrack = &track;
    TrackSettings& settings = track.getSettings();
    settings.setDescription(kz::String("Up the cliffs"));
    settings.setDifficulty(3);
    // The two limits of medal 1 are set separately and must come back side by side as the pair [2,
    // 45000].
    settings.setMedalLimit(1, TrackSettings::ScorePrimary, 2);
    settings.setMedalLimit(1, TrackSettings::ScoreSecondary, 45000);
    // The settings are already filled in here, so the undefined that follows depends on the state
    // and not on missing data.
    track.setState(Track::StateLoading);
    EXPECT_EQ(result({"getUserTrackSettings"}), "=> undefined");
    track.setState(Track::StateLoaded);
    const std::string loaded = result({"getUserTrackSettings"});
    // track is local to this test; the text has been taken, so the game can let go of it before
    // the checks.
    m_game->m_pTrack = nullptr;
    EXPECT_NE(loaded.find("description: \"Up the cliffs\", descriptionDetailed: \"\""), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("difficulty: 3, medalScores: [["), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("[2, 45000]"), std::string::npos) << loaded;
    // One bracket opens the outer list and five open the pairs, six in all; another list among the
    // settings would change this count.
    EXPECT_EQ(zvtest::countInLog(loaded, "["), 6) << "five limit pairs";

    // Without an editor the save is the fixed part alone.
    EXPECT_EQ(result({"hasStorageSpaceForSharing"}), "=> true");
    EXPECT_TRUE(logged("Initial Save estimated sizes 25532 estimated 25532"));
}

TEST_F(UserTrackMenuFunctions, TheResultNamesTheNextMedalsLimitsWhileOneIsLeft)
{
    // Without a finished run the result is an empty object, not undefined.
    EXPECT_EQ(result({"getUserTrackResultInfo"}), "=> {}");
    // The profile is lent to the game before the medals are asked for, and taken back at the end
    // of the test.
    m_game->m_pProfile = &m_profiles.profile;
    MedalManager* medals = PlayerProfileData::gameMedals();
    ASSERT_NE(medals, nullptr);
    m_steps.hasRun = true;
    for (int medal = 0; medal < 5; ++medal) {
        // The limits differ for each medal, as 31 and 32 for medal 3, so a value from the wrong
        // row shows.
        m_steps.run.limits[medal][0] = 10 * medal + 1;
        m_steps.run.limits[medal][1] = 10 * medal + 2;
    }
    struct Case {
        int32_t medal;
        int32_t licence;
        int32_t nextEntry;
    };
    // Gold is the last medal below licence 5; platinum is the last one.
    const Case cases[] = {{2, 4, -1}, {2, 5, 3}, {3, 5, -1}, {0, 0, 1}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.medal) + " " + std::to_string(c.licence));
        m_steps.run.medal = c.medal;
        m_steps.run.medalOld = 0;
        medals->setLicense(c.licence);
        const std::string info = result({"getUserTrackResultInfo"});
        EXPECT_NE(info.find("medal: " + std::to_string(c.medal) + ", medalOld: 0, primaryScoreLabel: "),
                  std::string::npos)
            << info;
        const std::string limit =
            c.nextEntry < 0 ? "" : zvtest::jsonText(ScoreFormatText(m_steps.run.limits[c.nextEntry][0]));
        // When no medal is left the member must be missing altogether, not present with an empty
        // value.
        EXPECT_EQ(info.find("nextMedalPrimaryScoreLimit") != std::string::npos, c.nextEntry >= 0) << info;
        if (c.nextEntry >= 0)
            EXPECT_NE(info.find("nextMedalPrimaryScoreLimit: " + limit), std::string::npos) << info;
    }
    m_game->m_pProfile = nullptr;
}

// The digits are read as an unsigned 64-bit number and handed back signed, so 18446744073709551615
// becomes -1 and one more no longer fits and gives 0. A leading space, a trailing letter or a lone
// minus makes the whole text 0; nothing is parsed in part.
TEST(GameUtilsParseInt64, DecimalTextsAndTheirFaults)
{
    struct Case {
        const char* text;
        int64_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"123", 123},
        {"-42", -42},
        {"18446744073709551615", -1},
        {"18446744073709551616", 0},
        {"", 0},
        {"-", 0},
        {"12a", 0},
        {" 12", 0},
        {nullptr, 0},
    };
    // The null case needs a text of its own in the message, since a null pointer must not be
    // streamed as a string.
    for (const Case& c : cases)
        EXPECT_EQ(GameUtils::parseInt64(c.text), c.value) << (c.text != nullptr ? c.text : "null");
}

} // namespace
} // namespace user_track_menu_test
