// The leaderboards and the track hub through the real menus (the build's "GameEntry.swf") in a
// 1280 x 720 window on a private X server, drawn by the OpenGL device while the frame dumper
// writes the shown frames; keys through GameBase::sendKey as the menu robot presses them. The
// leaderboards follow the sample track focused in the career list and a run of it in the local
// session scores: its local row with the labels (leaderboards_local.png), then the Friends filter
// without a back end, its placeholders (leaderboards_online.png). The track hub
// runs a search against a scripted stand-in of the sharing services that answers through the
// game-to-menu calls as the sharing tasks do: the results with their screenshots
// (trackhub_results.png), a track's details with its screenshot (trackhub_details.png) and its
// leaderboard (trackhub_leaderboard.png).
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tScoreValue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "Source/stats/tStatsHandler.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/kzTexture.h"
#include "kz/swf/display/character.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/Source/UserInterface/WindowMenuSession.h"
#include "tests/support/SoftwareTextures.h"

#include <chrono>
#include <cstring>

namespace menuscreenswindow {

// The leaderboards table: rows of 52 pixels from (460, 184); the player's row lit with the
// accent bar at its left.
constexpr uint32_t kTableX = 460;
constexpr uint32_t kFirstRowY = 120 + 64;

// The sample track of the career list (event 1).
constexpr uint32_t kSampleTrack = 1;

std::string localized(const char* key)
{
    return GameModeRace::localize(key).getData();
}

TEST(X11OnlineMenus, TheLeaderboardsShowTheRunsLocalRowAndPlaceholdersForFriends)
{
    const auto started = std::chrono::steady_clock::now();
    zvtest::WindowedGame window("x11leaderboards", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    kz::clearFontMappings();
    MenuSession session(window, "run1");
    ASSERT_TRUE(session.start());
    GameBase& game = session.game();
    ASSERT_TRUE(session.waitForScreen("Title"));
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Career"));
    ASSERT_TRUE(session.waitForScreen("TrackList"));
    // The focus on the sample track in the career list selects its event.
    const std::string sample = std::to_string(kSampleTrack);
    for (uint32_t i = 0; i < 64 && session.member("MenuManager.focusedTrackId") != sample; ++i)
        session.press(kKeyDown);
    ASSERT_EQ(session.member("MenuManager.focusedTrackId"), sample);
    EXPECT_EQ(game.m_pGameInfo->getSelectedEvent(), 1) << "the career list selects the track's event";
    const TrackInfo* track = game.m_pTrackInfoManager->getTrackInfo(kSampleTrack);
    ASSERT_NE(track, nullptr);
    const uint32_t leaderboard = track->leaderboardId;
    // The run's finish as the statistics handler records it in the local session scores: two
    // faults in 41.25 s. (A ride in the window draws about a frame a second on the private X
    // server: too slow for this test; the robot's window test rides.)
    StatsHandler* stats = game.m_pStatsHandler;
    ASSERT_NE(stats, nullptr);
    std::vector<SplitPair> splits(256);
    stats->getLocalSessionScores().addScore(
        static_cast<uint8_t>(leaderboard),
        packScoreValue(2, score_value::Direction::LowerIsBetter, 41250, score_value::Direction::LowerIsBetter),
        splits.data(), SplitPair{});
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Leaderboards"));
    ASSERT_TRUE(session.waitForScreen("Leaderboards"));
    session.frames(4);

    // The track the career list had focused, its local scores: the run's row as the local
    // session scores hold it, with the labels of its game mode.
    const std::string screen = "MenuManager.screens.Leaderboards";
    EXPECT_EQ(session.member(screen + ".leaderboard"), std::to_string(leaderboard));
    ASSERT_GE(stats->getLocalRowCount(), 1);
    const LocalScoreRow* local = stats->getLocalRow(0);
    ASSERT_NE(local, nullptr);
    const std::string name(local->playerName, strnlen(local->playerName, sizeof(local->playerName)));
    EXPECT_FALSE(name.empty());
    const std::string row = session.member(screen + ".shownRows.0");
    EXPECT_EQ(row.rfind(std::to_string(local->rank) + "|" + name + "|", 0), 0u) << row;
    EXPECT_EQ(session.member(screen + ".shownRows.1"), "");
    EXPECT_EQ(session.member(screen + ".shownLabels.0"), localized("LB_LABEL_RANK"));
    EXPECT_EQ(session.member(screen + ".shownLabels.1"), localized("LB_LABEL_GAMERTAG"));
    // The track's own layout (its mode's two values), not the score totals' of boards 1 and 2.
    EXPECT_NE(leaderboard, 1u);
    EXPECT_NE(leaderboard, 2u);
    EXPECT_NE(session.member(screen + ".shownLabels.2"), localized("LB_LABEL_SCORE"));
    EXPECT_NE(session.member(screen + ".shownLabels.3"), "");
    EXPECT_EQ(session.member(screen + ".shownLabels.4"), "<none>");
    const zvtest::RgbPicture localPicture = session.keep("leaderboards_local.png");
    if (!localPicture.rgb.empty()) {
        // The player's own row lit, its name in white.
        const uint32_t y = kFirstRowY + 26;
        EXPECT_TRUE(localPicture.near(kTableX + 3, y, kAccent, 24)) << localPicture.describe(kTableX + 3, y);
        EXPECT_TRUE(localPicture.near(kTableX + 700, y + 20, kFocus, 16))
            << localPicture.describe(kTableX + 700, y + 20);
        EXPECT_GT(localPicture.countNear(kTableX + 110, y - 16, kTableX + 480, y + 16, kText, 40), 40);
    }

    // Friends: offline, the fetch needs a back end that is not there; the rows are placeholders.
    session.press(kKeyDown, 2);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "filter");
    session.press(kKeyRight);
    session.frames(4);
    EXPECT_EQ(session.member(screen + ".filterIndex"), "1");
    EXPECT_EQ(session.member(screen + ".shownRows.0"), "1|- - -||");
    EXPECT_EQ(session.member(screen + ".shownRows.7"), "8|- - -||");
    const std::string status = session.member(screen + ".status.text");
    EXPECT_EQ(status, "Offline: these scores need a connection.");
    const zvtest::RgbPicture onlinePicture = session.keep("leaderboards_online.png");
    if (!onlinePicture.rgb.empty()) {
        // No row lit; the placeholders' ranks in the first column.
        EXPECT_FALSE(onlinePicture.near(kTableX + 3, kFirstRowY + 26, kAccent, 24));
        EXPECT_GT(onlinePicture.countNear(kTableX + 20, kFirstRowY, kTableX + 100, kFirstRowY + 8 * 52, kText, 40), 40);
    }
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));
    session.stop();
    std::printf(
        "leaderboards window test: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
}

// ---- The track hub against a scripted stand-in of the sharing services ----

constexpr uint64_t kFirstTrack = 5100;
constexpr int32_t kResultCount = 3;
// The screenshot's two colours, in checks of 8 pixels.
constexpr uint32_t kShotA = 0xE05030;
constexpr uint32_t kShotB = 0x30C0E0;

// Answers as the sharing tasks answer: the search with three tracks, each screenshot with a
// device texture, the details and the leaderboard of the active track. Records every request.
class ScriptedSharing : public UserTrackMenuSteps {
public:
    ScriptedSharing()
    {
        for (int32_t i = 0; i < kResultCount; ++i) {
            Pallastre::PalUGCDownloadedMetaData& r = m_records[i];
            r.contentId = kFirstTrack + uint64_t(i);
            r.contentIdCopy = r.contentId + 1000;
            r.creator = 9000 + uint64_t(i);
            static const char* const names[kResultCount] = {"Hill climb", "Hillside loops", "Hill of doom"};
            static const char* const makers[kResultCount] = {"Ridgerunner", "Loopmaker", "Doomrider"};
            r.name = names[i];
            r.creatorName = makers[i];
            r.description = "A shared track";
            r.mode = 0;
            r.difficulty = 1 + i;
            r.rating = 5 - i;
            r.ratingCount = 40 - 10 * i;
            r.downloads = 300 - 100 * i;
            r.feedId = -1;
            const int32_t tags[4] = {i, 4, -1, -1};
            std::memcpy(r.tags, tags, sizeof(tags));
            r.creationDate = Pallastre::PalDateTime{2026, 11, 0, 20 + i, 12, 0, 0, 0};
        }
    }

    void enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, const std::string& text, int32_t time,
                         int32_t sort, const std::string& secondText) override
    {
        searches.push_back(text);
        FlashCallBacks::sendUserTrackOnlineSearchResults(kResultCount, m_records, false, 0, nullptr);
    }
    void requestScreenshots(const std::vector<uint64_t>& onlineIds) override
    {
        for (const uint64_t id : onlineIds) {
            screenshotRequests.push_back(id);
            FlashCallBacks::sendUserTrackScreenshotWithOnlineId(id, screenshot(), true);
        }
    }
    void setActiveTrackByOnlineId(uint64_t onlineId) override { active = onlineId; }
    void setActiveTrackByRunningId(uint16_t runningId) override
    {
        if (runningId == 0)
            active = 0;
    }
    void queryDetails(uint16_t runningId, uint32_t mask) override
    {
        detailQueries.push_back(runningId);
        TrackMetadata details;
        details.rating = 5;
        details.ratingCount = 41;
        details.downloads = 301;
        const char text[] = "Up the hill and over the loops, mind the drop at the end.";
        std::memcpy(details.description, text, std::min(sizeof(text), sizeof(details.description)));
        const int32_t tags[4] = {0, 4, -1, -1};
        std::memcpy(details.tags, tags, sizeof(tags));
        FlashCallBacks::sendUserTrackDetails(runningId, details, false, 0, -1, false);
    }
    void downloadLeaderboardForActiveTrack(int32_t a, int32_t b, int32_t c, int32_t d) override
    {
        leaderboardRequests++;
        kz::online::UGCLeaderboardRow rows[3];
        static const char* const players[3] = {"Ridgerunner", "Quickwheel", "Slowpoke"};
        for (int32_t i = 0; i < 3; ++i) {
            rows[i].playerId = 9000 + uint64_t(i) * 7;
            rows[i].name = players[i];
            rows[i].position = i + 1;
            // A timed track's faults and time in milliseconds, as the leaderboard stores them.
            rows[i].score = packScoreValue(i, score_value::Direction::LowerIsBetter, 41250 + 2375 * i,
                                           score_value::Direction::LowerIsBetter);
            rows[i].descriptor = i == 0 ? 0x40 : 0;
        }
        FlashCallBacks::sendUserTrackLeaderboards(rows, 3, 3, active, 0, 0, -1, nullptr, nullptr);
    }
    bool isOnline() override { return true; }
    uint16_t activeTrackRunningId() override { return 0; }

    std::vector<std::string> searches;
    std::vector<uint64_t> screenshotRequests;
    std::vector<uint16_t> detailQueries;
    int32_t leaderboardRequests = 0;
    uint64_t active = 0;

private:
    // A device texture in checks of the two colours, its data there; the caller's reference.
    static kz::graphics::Texture* screenshot()
    {
        auto* textures = kz::getService<kz::graphics::TextureManager>();
        if (textures == nullptr)
            return nullptr;
        zvtest::HeldTexture pattern(zvtest::makePixelTexture(64, 36, 1, [](int32_t, uint32_t x, uint32_t y) {
            const uint32_t rgb = ((x / 8 + y / 8) % 2) == 0 ? kShotA : kShotB;
            return zvtest::bgra(rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0xFF);
        }));
        // As the game's screenshots come: converted to the clips' format, linked to a device texture.
        kz::graphics::Texture* converted = kz::graphics::TextureConverter().convert(*pattern, 12, false);
        kz::graphics::Texture* texture = textures->createTexture(64, 36, 12, 1, 1024);
        if (texture != nullptr) {
            texture->setLinkedTexture(converted);
            texture->waitForData(true);
        }
        if (converted != nullptr)
            converted->release();
        return texture;
    }

    Pallastre::PalUGCDownloadedMetaData m_records[kResultCount];
};

// Pixels of either screenshot colour in the rectangle.
size_t screenshotPixels(const zvtest::RgbPicture& picture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    return picture.countNear(x0, y0, x1, y1, kShotA, 40) + picture.countNear(x0, y0, x1, y1, kShotB, 40);
}

TEST(X11OnlineMenus, TheTrackHubShowsSearchResultsDetailsAndALeaderboardFromTheSharingServices)
{
    const auto started = std::chrono::steady_clock::now();
    zvtest::WindowedGame window("x11trackhub", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    kz::clearFontMappings();
    ScriptedSharing sharing;
    struct Installed {
        explicit Installed(UserTrackMenuSteps* steps) { setUserTrackMenuSteps(steps); }
        ~Installed() { setUserTrackMenuSteps(nullptr); }
    } installed(&sharing);
    MenuSession session(window, "run1");
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForScreen("Title"));
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Track hub"));
    ASSERT_TRUE(session.waitForScreen("Track hub"));
    const std::string screen = "MenuManager.screens.Track hub";
    EXPECT_EQ(session.member(screen + ".categories.length"), "7");

    // Down to the search field, Enter to type, "hill", Enter.
    session.press(kKeyDown, 2);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "search");
    session.press(kKeyEnter);
    for (const uint32_t key : {72u, 73u, 76u, 76u})
        session.press(key);
    session.press(kKeyEnter);
    session.frames(6);
    ASSERT_EQ(sharing.searches.size(), 1u);
    EXPECT_EQ(sharing.searches[0], "hill");
    EXPECT_EQ(session.member(screen + ".tracks.length"), "3");
    EXPECT_EQ(session.member(screen + ".rows.0.name.text"), "Hill climb");
    EXPECT_EQ(session.member(screen + ".rows.2.name.text"), "Hill of doom");
    EXPECT_EQ(sharing.screenshotRequests, (std::vector<uint64_t>{kFirstTrack, kFirstTrack + 1, kFirstTrack + 2}));
    EXPECT_EQ(session.member(screen + ".rows.0.shot.hasTexture"), "true");
    session.press(kKeyDown);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "results");
    const zvtest::RgbPicture results = session.keep("trackhub_results.png");
    if (!results.rgb.empty()) {
        // Each row's screenshot clip (160 x 90 from (456, 119), rows 108 apart) shows the texture.
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_GT(screenshotPixels(results, 456, 119 + r * 108, 616, 209 + r * 108), size_t(8000)) << "row " << r;
        EXPECT_LT(screenshotPixels(results, 456, 119 + 3 * 108, 616, 209 + 3 * 108), size_t(100)) << "row 3 is empty";
    }

    // The first track's details: the service's description merged in, the screenshot in its clip.
    session.press(kKeyEnter);
    session.frames(6);
    EXPECT_EQ(session.member(screen + ".page"), "details");
    EXPECT_EQ(sharing.active, kFirstTrack);
    ASSERT_EQ(sharing.detailQueries.size(), 1u);
    EXPECT_EQ(session.member(screen + ".detailDescription.text"),
              "Up the hill and over the loops, mind the drop at the end.");
    EXPECT_EQ(session.member(screen + ".detailShot.hasTexture"), "true");
    const zvtest::RgbPicture details = session.keep("trackhub_details.png");
    if (!details.rgb.empty())
        EXPECT_GT(screenshotPixels(details, 464, 134, 784, 314), size_t(40000));

    // Its leaderboard: the third button.
    session.press(kKeyRight, 2);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "Leaderboard");
    session.press(kKeyEnter);
    session.frames(6);
    EXPECT_EQ(sharing.leaderboardRequests, 1);
    EXPECT_EQ(session.member(screen + ".page"), "board");
    EXPECT_EQ(session.member(screen + ".boardRows.length"), "3");
    EXPECT_EQ(session.member(screen + ".boardCells.0.1.text"), "Ridgerunner");
    EXPECT_EQ(session.member(screen + ".boardCells.2.1.text"), "Slowpoke");
    EXPECT_EQ(session.member(screen + ".boardCells.1.2.text"), "1");
    const zvtest::RgbPicture board = session.keep("trackhub_leaderboard.png");
    if (!board.rgb.empty())
        EXPECT_GT(board.countNear(560, 226, 900, 258, kText, 40), 40) << "the first row's name";
    session.press(kKeyEscape);
    session.press(kKeyEscape);
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));
    session.stop();
    std::printf(
        "track hub window test: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
}

} // namespace menuscreenswindow
