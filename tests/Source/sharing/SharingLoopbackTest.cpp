// The sharing manager over the real content-sharing client on the loopback back end: a search and a
// feed answered by the content protocol reach the menus' contract movie decoded, with the names and
// dates the back end sent, and so do the two leaderboards of a track on the player's storage, which
// are written into the track's two leaderboard files as the layout's python reader reads them;
// screenshots downloaded from user storage through the HTTP peer become textures of the real
// texture manager that reach the menus.

#include "tests/kz/online/ContentSharingLoopback.h"

#include "Source/DelayedOperation/tDOInitGetLeaderboard.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/content/tScreenshotConverted.h"
#include "Source/content/tScreenshotReceiverSet.h"
#include "Source/sharing/tScreenshotCache.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/tDemoRun.h"
#include "kz/event/kzEventManager.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/system/kzWordFilter.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/content/UserTrackFixture.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"
#include "tests/Source/sharing/ActiveTrackFrames.h"
#include "tests/Source/sharing/RecordDeviceTextures.h"
#include "tests/Source/sharing/RecordRide.h"
#include "tests/Source/stats/FinishingHandler.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoftwareTextures.h"

#include "ViroriDeze/HTTP/HTTPModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sharing_loopback_test {
namespace {

using contentsharingloopback::kStorage;
using contentsharingloopback::kUgc;
using contentsharingloopback::Property;

// A track as the content protocol answers a search: its id, creator, name and creation date.
std::string datedTrack(uint64_t id, uint32_t creator, const std::string& name, int day)
{
    const std::string date =
        R"({"year": 2026, "month": 2, "day": )" + std::to_string(day) + R"(, "hour": 9, "minute": 30, "second": 5})";
    return R"({"m_contentID": )" + std::to_string(id) + R"(, "m_creatorPID": )" + std::to_string(creator) +
           R"(, "m_metadataBlob": "", "m_properties": [)" + Property(8, "string", "\"" + name + "\"") + ", " +
           Property(4, "datetime", date) + ", " + Property(10, "uint64", "1024") + "]}";
}

class SharingLoopback : public contentsharingloopback::ContentSharingLoopback {
protected:
    void SetUp() override
    {
        ContentSharingLoopback::SetUp();
        if (HasFatalFailure())
            return;
        m_scratch.write("GameEntry.swf", zvtest::readWholeFile(ZV_CONTRACT_MOVIE));
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(m_game->m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        m_game->m_pMenuMovie = m_game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(m_game->m_pMenuMovie, nullptr);
        zvtest::g_contractTrace = &m_trace;
        m_game->m_pMenuMovie->callFunction("Contract.ready");
        // No package in the title storage: the failsafe feeds, loaded.
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        // A track on the player's storage, whose leaderboard files the boards are written to.
        m_world = std::make_unique<usertracktest::UserTrackWorld>();
        kz::online::FriendsClient::setInstance(&m_friends);
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_pool.reset(static_cast<kz::thread::WorkManagerImpl*>(kz::thread::WorkManager::create(1)));
        m_userTracks = std::make_unique<UserTrackManager>(m_world->loader.get(), m_world->track.get(), nullptr,
                                                          m_pool.get(), m_game->m_pDelayedOperationQueue);
        m_world->makeFolder(kTrackFolder, {{"displayname", "Canyon Run"}, {"track.trk", "track bytes"}});
        m_userTracks->enumerateInternal();
        ASSERT_EQ(1, m_userTracks->getUserTrackCount());
        m_runningId = m_userTracks->getUserTrackInfoAt(0)->runningId;
        m_manager = std::make_unique<SharingManager>(m_userTracks.get(), &m_titleStorage);
        m_game->m_pSharingManager = m_manager.get();
        menuPass();
    }
    void TearDown() override
    {
        if (m_game != nullptr) {
            m_game->m_pSharingManager = nullptr;
            m_manager.reset();
            if (m_pool != nullptr)
                m_pool->waitUntilIdle();
            m_userTracks.reset();
            m_pool.reset();
            m_world.reset();
            kz::online::FriendsClient::setInstance(nullptr);
            kz::thread::ThreadManager::destroyInstance();
            zvtest::g_contractTrace = nullptr;
            GameBase::setInstance(nullptr);
            delete m_game;
            kz::unregisterService(kz::ServiceFileManager);
        }
        ContentSharingLoopback::TearDown();
    }

    std::vector<std::string> menuPass()
    {
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kFirstMenuRow);
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kSecondMenuRow);
        return std::exchange(m_trace, {});
    }
    // Frames until the menus heard a call with the piece; that call's line.
    std::string heardWith(const std::string& piece)
    {
        std::string found;
        Run([&] {
            for (const std::string& line : menuPass())
                if (line.find(piece) != std::string::npos)
                    found = line;
            return !found.empty();
        });
        return found;
    }

    // Frames of the user-track manager's file jobs until both leaderboard files are written.
    void writeLeaderboardFiles()
    {
        UserTrackLeaderboards& boards = m_manager->getLeaderboards();
        for (int frame = 0; frame < 20; ++frame) {
            m_userTracks->update();
            m_pool->waitUntilIdle();
            if (frame > 0 && boards.getFileCache(0).isIdle() && boards.getFileCache(1).isIdle())
                break;
        }
    }
    std::string trackFile(const char* member) const { return m_world->savedGames() + kTrackFolder + "/" + member; }

    static constexpr const char* kTrackFolder = "00000000000000010000001010-2-0000000000000";
    // A track shared as online id 88.
    static constexpr const char* kSharedTrackFolder = "00000000000000010000002010-2-0000000000058";
    // The services the menus and the textures register, for the test's life.
    kz::ServiceRegistry m_registry;
    zvtest::ScratchFolder m_scratch{"sharing-loopback"};
    std::unique_ptr<usertracktest::UserTrackWorld> m_world;
    std::unique_ptr<kz::thread::WorkManagerImpl> m_pool;
    std::unique_ptr<UserTrackManager> m_userTracks;
    leaderboardtest::Friends m_friends;
    uint16_t m_runningId = 0;
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase* m_game = nullptr;
    TMSHandler m_titleStorage;
    std::unique_ptr<SharingManager> m_manager;
    std::vector<std::string> m_trace;
};

TEST_F(SharingLoopback, ASearchAndAFeedReachTheMenusWithTheBackEndsNamesAndDates)
{
    ScriptAnswer(kUgc, 14, R"({"outs": [[)" + datedTrack(5, 1234, "Canyon Run", 14) + "]]}");
    m_manager->enumerateTracks(kz::String("Canyon"), 0);
    const std::string search = heardWith("sendUserTrackOnlineSearchResults");
    EXPECT_NE(search.find(R"(name: "Canyon Run")"), std::string::npos) << search;
    EXPECT_NE(search.find(R"(creator: "Rider")"), std::string::npos) << search;
    EXPECT_NE(search.find(R"(date: "2/14/2026")"), std::string::npos) << search;

    ScriptAnswer(kUgc, 14, R"({"outs": [[)" + datedTrack(6, 1234, "Dune Loop", 20) + "]]}");
    m_manager->getFeeds(1);
    const std::string feed = heardWith("onlineFeedLoaded");
    EXPECT_NE(feed.find(R"(name: "Dune Loop")"), std::string::npos) << feed;
    EXPECT_NE(feed.find(R"(date: "2/20/2026")"), std::string::npos) << feed;
}

TEST_F(SharingLoopback, BothLeaderboardsReachTheMenusWithTheBackEndsNamesAndScoresAndAtMost102Rows)
{
    const auto statSet = [](int pid, const std::string& name, int score) {
        return R"({"m_pid": )" + std::to_string(pid) + R"(, "m_name": ")" + name +
               R"(", "m_timeStamp": {"year": 2024, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 0}, )"
               R"("m_score": )" +
               std::to_string(score) + R"(, "m_scoreDescriptor": 71})";
    };
    ScriptAnswer(kUgc, 12,
                 R"({"outs": [[{"m_boardID": 88, "m_rows": [)" + statSet(4321, "Zed", 64 * 900) + ", " +
                     statSet(8, "Amy", 64 * 800) + "]}]]}");
    std::string global;
    for (int i = 0; i < 150; ++i)
        global += (i > 0 ? ", " : "") + std::string(R"({"m_statSet": )") +
                  statSet(100 + i, "Rider" + std::to_string(i), 64 * (5000 - i)) + R"(, "m_unnamed": 0, "m_rank": )" +
                  std::to_string(i + 1) + R"(, "m_score": )" + std::to_string(64 * (5000 - i)) + "}";
    ScriptAnswer(kUgc, 11, R"({"outs": [[{"m_boardID": 88, "m_rows": [)" + global + "]}]]}");

    UserTrackLeaderboards& boards = m_manager->getLeaderboards();
    boards.setActiveTrackParameters(m_runningId, 600, 88, 0, 0, 1, true);
    boards.downloadLeaderboard(600, 88, m_runningId, 0, 1, 0, 1, 150);
    m_game->m_pDelayedOperationQueue->processRow(DOInitGetLeaderboard::kRow);
    const std::string board = heardWith("sendUserTrackLeaderboards");
    EXPECT_NE(board.find(R"(gamertag: "Rider0")"), std::string::npos) << board;
    EXPECT_NE(board.find(R"(gamertag: "Rider101")"), std::string::npos) << board;
    EXPECT_EQ(board.find(R"(gamertag: "Rider102")"), std::string::npos) << "102 rows at most";
    EXPECT_EQ(102, boards.getGlobalCount());
    EXPECT_EQ(2, boards.getFriendCount());
    EXPECT_STREQ("Amy", boards.getFriendsBoard()[1].name.getData());
    EXPECT_EQ(64u * 800, boards.getFriendsBoard()[1].score);

    // Both boards went into the track's files, as the layout's reader reads them.
    writeLeaderboardFiles();
    const std::string friendsFile = leaderboardtest::runCacheFileScript({"read", trackFile("leaderboard_f.lbd")});
    EXPECT_NE(friendsFile.find(R"("userId": 4321)"), std::string::npos) << friendsFile;
    EXPECT_NE(friendsFile.find(R"("rank": 2, "replay": "", "score": 51200, "userId": 8)"), std::string::npos)
        << friendsFile;
    EXPECT_NE(friendsFile.find(R"("trailing": 0)"), std::string::npos) << friendsFile;
    const std::string globalFile = leaderboardtest::runCacheFileScript({"read", trackFile("leaderboard_g.lbd")});
    EXPECT_NE(globalFile.find(R"("rank": 102, "replay": "", "score": 313536, "userId": 201)"), std::string::npos)
        << globalFile;
    EXPECT_EQ(globalFile.find(R"("rank": 103)"), std::string::npos) << "102 rows at most";
    EXPECT_NE(globalFile.find(R"("trailing": 0)"), std::string::npos) << globalFile;

    // The friends board as the memory cache keeps it for a track not on storage, with the names the
    // name cache gives now.
    boards.saveOnlineTrackLBCache(600, 0, 0);
    boards.saveOnlineTrackLBCache(600, 1, 0);
    ASSERT_TRUE(boards.loadOnlineTrackLBCache(600, 0, 0, true, false));
    boards.onlineTrackLBCacheHit(0, 600, 0, true);
    const std::string friends = heardWith("sendUserTrackLeaderboards");
    EXPECT_NE(friends.find(R"(gamertag: "Ghost", hasReplay: false, score0: "134217727", score1: "4473:54.555")"),
              std::string::npos)
        << friends;
    EXPECT_NE(
        friends.find(R"(gamertag: "Unknown Player", hasReplay: false, score0: "134217727", score1: "4473:54.655", )"
                     R"(nemesis: false, me: false, profileIcon: 0, playerId: "8")"),
        std::string::npos)
        << friends;
}

// What the screenshot conversions offered: the texture of each online id, held.
class ConvertedScreenshots : public ScreenshotConvertedReceiver {
public:
    ConvertedScreenshots() { ScreenshotReceiverSet::add(this); }
    ~ConvertedScreenshots() override
    {
        ScreenshotReceiverSet::remove(this);
        for (auto& [id, texture] : m_textures)
            if (texture != nullptr)
                texture->release();
    }
    void handle(const ScreenshotConverted& converted) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (converted.texture != nullptr)
            converted.texture->addRef();
        m_textures.emplace_back(converted.onlineId, converted.texture);
    }
    std::vector<std::pair<uint64_t, kz::graphics::Texture*>> offers()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_textures;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<uint64_t, kz::graphics::Texture*>> m_textures;
};

// A small track screenshot: a sky that darkens upwards, a sun, and a ramp rising over the ground.
uint32_t screenshotPixel(int32_t, uint32_t x, uint32_t y)
{
    const double dx = double(x) - 92.0;
    const double dy = double(y) - 18.0;
    if (dx * dx + dy * dy < 100.0)
        return zvtest::bgra(60, 210, 250, 255);
    if (y > 64 - x / 3 && x > 24)
        return zvtest::bgra(40, 80 + (x & 31), 170, 255);
    if (y > 48)
        return zvtest::bgra(50, 150, 70, 255);
    return zvtest::bgra(230, 140 + y, 60 + 2 * y, 255);
}

// The screenshot blob the game uploads: its JPEG record, the first word counting the whole blob.
std::vector<uint8_t> screenshotBlob(kz::graphics::Texture& picture)
{
    zvtest::HeldTexture record(kz::graphics::TextureConverter().convert(picture, 38, false));
    const uint8_t* bytes = zvtest::levelPixels(*record, 0);
    std::vector<uint8_t> blob(bytes, bytes + zvtest::levelBytes(*record, 0));
    kz::ByteWriter(blob.data(), 4).u32(static_cast<uint32_t>(blob.size()));
    return blob;
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    std::string hex;
    char pair[3];
    for (const uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The menus ask for a track's screenshot: user storage finds it, the HTTP peer serves its blob, and
// the cache turns it into a texture of the texture manager, of the picture's size in the block
// format, that the menus are sent, its pixels those of the uploaded picture; asked again, the
// cached blob converts without a second download.
TEST_F(SharingLoopback, ADownloadedScreenshotReachesTheMenusAsATextureOfItsPicture)
{
    zvtest::RecordDeviceTextures textures;
    ConvertedScreenshots converted;
    constexpr int32_t kWidth = 128;
    constexpr int32_t kHeight = 64;
    zvtest::HeldTexture picture(zvtest::makePixelTexture(kWidth, kHeight, 1, screenshotPixel));
    const std::vector<uint8_t> blob = screenshotBlob(*picture);
    ASSERT_LE(blob.size(), size_t(SharingManager::kMaxScreenshotBlob));
    ASSERT_EQ(gmtest::PeerPost("/_fixture/script", R"({"path": "/shot", "body_hex": ")" + hexOf(blob) + R"("})"),
              "done");
    ScriptDownload("/shot");

    const uint64_t id = 0x5A17;
    m_manager->requestScreenshots(1, &id);
    const std::string sent = heardWith("getUserTrackScreenshotTarget");
    EXPECT_NE(sent.find(std::to_string(id)), std::string::npos) << sent;
    const std::string search = NextNamed(kStorage, "SearchContentsWithTotal");
    EXPECT_NE(gmservicetest::Member(search, "args").find(std::to_string(id)), std::string::npos) << search;
    const auto offers = converted.offers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].first, id);
    kz::graphics::Texture* texture = offers[0].second;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), kWidth);
    EXPECT_EQ(texture->getHeight(), kHeight);
    EXPECT_EQ(texture->getFormat(), SharingManager::kScreenshotTargetFormat);

    // The texture's pixels as the device holds them, to a picture beside the source.
    zvtest::HeldTexture deviceCopy(textures.renderer().readBackTexture(texture));
    ASSERT_NE(deviceCopy.get(), nullptr);
    zvtest::HeldTexture shown(kz::graphics::TextureConverter().convert(*deviceCopy, 2, false));
    ASSERT_NE(shown.get(), nullptr);
    std::vector<uint8_t> rgb;
    double error = 0;
    for (uint32_t i = 0; i < uint32_t(kWidth * kHeight); ++i) {
        const uint32_t got = zvtest::pixelWord(*shown, 0, i);
        const uint32_t want = zvtest::pixelWord(*picture, 0, i);
        for (const int shift : {16, 8, 0}) {
            rgb.push_back(static_cast<uint8_t>(zvtest::channelOf(got, shift)));
            error += std::abs(int(zvtest::channelOf(got, shift)) - int(zvtest::channelOf(want, shift)));
        }
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("downloaded-screenshot.png"), kWidth, kHeight, rgb));
    EXPECT_LT(error / (kWidth * kHeight * 3), 8.0) << "mean difference per channel";

    // Asked again: the blob the cache keeps converts, nothing is downloaded.
    EXPECT_NE(gmtest::TakePeerRequests().find("/shot"), std::string::npos);
    m_manager->requestScreenshots(1, &id);
    EXPECT_FALSE(heardWith("getUserTrackScreenshotTarget").empty());
    EXPECT_EQ(converted.offers().size(), 2u);
    EXPECT_EQ(gmtest::TakePeerRequests().find("/shot"), std::string::npos);
}

// A screenshot user storage does not hold: the menus are told it failed, once.
TEST_F(SharingLoopback, AScreenshotUserStorageDoesNotHoldIsToldAsFailedOnce)
{
    ScriptAnswer(kStorage, 2, R"({"outs": [[], 0]})");
    const uint64_t id = 0x5A18;
    m_manager->requestScreenshots(1, &id);
    int failures = 0;
    Run(
        [&] {
            for (const std::string& line : menuPass())
                if (line.find("userTrackScreenshotLoadFailed") != std::string::npos)
                    ++failures;
            return false;
        },
        60);
    EXPECT_EQ(failures, 1);
}

// A run on a user track of the player's storage: the game's track, its user-track manager and a
// statistics handler of its own, as the game has them while the run lasts.
struct RaceOnUserTrack {
    RaceOnUserTrack(GameBase& game, UserTrackManager& userTracks, uint16_t runningId) : m_game(game)
    {
        track.setTrackReference(true, runningId);
        track.setGhostOpponentDirectory(&GameGhostOpponentDirectory::instance());
        game.m_pTrack = &track;
        game.m_pUserTrackManager = &userTracks;
        game.m_pStatsHandler = &stats;
    }
    ~RaceOnUserTrack()
    {
        m_game.m_pStatsHandler = nullptr;
        m_game.m_pUserTrackManager = nullptr;
        m_game.m_pTrack = nullptr;
    }
    RaceOnUserTrack(const RaceOnUserTrack&) = delete;
    RaceOnUserTrack& operator=(const RaceOnUserTrack&) = delete;

    Track track;
    StatsHandler stats;

private:
    GameBase& m_game;
};

// A leaderboard row's full replay: a version-2 row blob (country, ghost, the replay flag, then the
// bundled record) in user storage downloads through the real replay task and decompresses into the
// input recorder to the record's words; the menus hear the success.
TEST_F(SharingLoopback, ARowsFullReplayDownloadsAndDecompressesToTheRecordsWords)
{
    kz::event::EventManager events;
    UserInputRecorder recorder(0, &events);
    UserInputRecorder expected(0, &events);
    m_game->m_pUserInputRecorder = &recorder;
    // The bundled record beside the game's files, read as the automated run reads it.
    const std::string record = zvtest::readWholeFile(
        (std::filesystem::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.rep").string());
    m_scratch.write("replays/track1.rep", record);
    char reason[160] = {};
    ASSERT_TRUE(DemoRun::readRecord(*m_files, kz::String("replays/track1.rep"), expected, reason, sizeof(reason)))
        << reason;
    std::vector<uint8_t> blob = {2, 0, 0, 0, 0};
    blob.insert(blob.end(), UserTrackLeaderboardEntry::kGhostSize, 0x5A);
    blob.push_back(1);
    blob.insert(blob.end(), record.begin(), record.end());
    ASSERT_EQ(gmtest::PeerPost("/_fixture/script", R"({"path": "/row", "body_hex": ")" + hexOf(blob) + R"("})"),
              "done");
    ScriptDownload("/row");

    UserTrackLeaderboards& boards = m_manager->getLeaderboards();
    boards.setActiveTrackParameters(0, 88, 89, 0, 0, 2, false);
    leaderboardtest::answerBoards(boards, {1234, 7}, {1234});
    menuPass();
    boards.downloadFullReplay(88, 89, 0, 0);
    const std::string completed = heardWith("userTrackLeaderboardReplayDownloadCompleted");
    EXPECT_NE(completed.find("true"), std::string::npos) << completed;
    const UserTrackLeaderboardEntry& row = boards.getFriendsBoard()[0];
    EXPECT_EQ(row.ghostState, UserTrackLeaderboardEntry::GhostLoaded);
    EXPECT_EQ(row.ghost, std::vector<uint8_t>(UserTrackLeaderboardEntry::kGhostSize, 0x5A));
    ASSERT_GT(expected.getRecordLength(), 0);
    EXPECT_EQ(recorder.getRecordLength(), expected.getRecordLength());
    for (int32_t t = 0; t < expected.getRecordLength(); ++t)
        ASSERT_EQ(recorder.getTickWord(t), expected.getTickWord(t)) << t;
    const std::string search = gmservicetest::Member(NextNamed(kStorage, "SearchContentsWithTotal"), "args");
    EXPECT_NE(search.find("1234"), std::string::npos) << search;
    m_game->m_pUserInputRecorder = nullptr;

    // A race on the track with that row's ghost picked: the downloaded ghost is used and nothing is
    // downloaded again. The run's start on the user track lets it go to the game's statistics
    // handler, which gives it to the track, and the track's ghost names come from the row's player.
    m_world->makeFolder(kSharedTrackFolder, {{"displayname", "Dune Loop"}, {"track.trk", "track bytes"}});
    m_userTracks->enumerateInternal();
    const uint16_t shared = m_userTracks->findTrack(88);
    ASSERT_NE(shared, 0);
    RaceOnUserTrack race(*m_game, *m_userTracks, shared);
    boards.getFriendsBoard()[0].name = kz::String("Rider");
    boards.downloadGhostOpponents(88, 89, true, 0, 0);
    EXPECT_FALSE(boards.isBusy());
    ASSERT_EQ(boards.getGhostCount(), 1);
    EXPECT_EQ(race.stats.getUserTrackGhostCount(), 0) << "not before the run starts";
    menuPass();
    {
        zvtest::LogCapture quiet;
        race.stats.startTrack(false);
    }
    EXPECT_TRUE(boards.isGhostSendAllowed());
    EXPECT_EQ(race.stats.getUserTrackGhostCount(), 1);
    EXPECT_EQ(race.track.getActiveGhostCount(), 1);
    // The handler's reference splits are the row's ghost data.
    EXPECT_EQ(race.stats.getSplitTime(1), static_cast<int32_t>(0x5A5A5A5Au & StatsRecord::kSplitMask));
    const GhostOpponentDirectory::Identity who = GameGhostOpponentDirectory::instance().sharedOpponent(0);
    EXPECT_EQ(who.name, "Rider");
    EXPECT_EQ(who.id, 1234u);
    EXPECT_EQ(GameGhostOpponentDirectory::instance().sharedOpponent(1).id, 0u);
    const std::string names = heardWith("setInGameGhostPlayerNames");
    EXPECT_NE(names.find("Rider"), std::string::npos) << names;

    // Leaving the run holds the ghosts back.
    {
        zvtest::LogCapture quiet;
        race.stats.exitInGame();
    }
    EXPECT_FALSE(boards.isGhostSendAllowed());
    EXPECT_EQ(race.stats.getUserTrackGhostCount(), 0);
}

// A picked row's ghost downloaded for a race on a track of the player's storage: the row blob in
// user storage fills the row through the real replay task, the ghost is copied to the same
// player's global row, and both leaderboard files of the track are written with it, as the
// layout's python reader reads them.
TEST_F(SharingLoopback, ADownloadedGhostGoesIntoBothLeaderboardFilesOfTheTrack)
{
    std::vector<uint8_t> blob = {2, 0, 0, 0, 0};
    blob.insert(blob.end(), UserTrackLeaderboardEntry::kGhostSize, 0x5A);
    blob.push_back(0);
    ASSERT_EQ(gmtest::PeerPost("/_fixture/script", R"({"path": "/row", "body_hex": ")" + hexOf(blob) + R"("})"),
              "done");
    ScriptDownload("/row");
    // The active user track is the one on the player's storage.
    UserContentState active(m_userTracks.get(), m_manager.get());
    active.runningId = m_runningId;
    active.onlineId = 600;
    m_game->m_pUserContentState = &active;
    struct Release {
        GameBase& game;
        ~Release() { game.m_pUserContentState = nullptr; }
    } release{*m_game};

    UserTrackLeaderboards& boards = m_manager->getLeaderboards();
    boards.setActiveTrackParameters(m_runningId, 600, 88, 0, 0, 2, false);
    leaderboardtest::answerBoards(boards, {1234, 7}, {9, 1234});
    menuPass();
    boards.downloadGhostOpponents(600, 88, true, 0, 0);
    ASSERT_TRUE(boards.isWaitingForGhostDownload());
    EXPECT_TRUE(Run([&] {
        menuPass();
        return !boards.isBusy();
    }));
    ASSERT_EQ(boards.getGhostCount(), 1);
    const std::vector<uint8_t> ghost(UserTrackLeaderboardEntry::kGhostSize, 0x5A);
    EXPECT_EQ(boards.getFriendsBoard()[0].ghost, ghost);
    EXPECT_EQ(boards.getGlobalBoard()[1].ghost, ghost) << "the same player's global row";
    EXPECT_EQ(boards.getGlobalBoard()[0].ghostState, UserTrackLeaderboardEntry::GhostNotLoaded);

    writeLeaderboardFiles();
    // The player's rows: ranked first among the friends and second on the global board.
    const auto held = [&](int rank, int score) {
        return R"("ghost": ")" + hexOf(ghost) + R"(", "ghostLoaded": 1, "rank": )" + std::to_string(rank) +
               R"(, "replay": "", "score": )" + std::to_string(score) + R"(, "userId": 1234)";
    };
    const std::string friendsFile = leaderboardtest::runCacheFileScript({"read", trackFile("leaderboard_f.lbd")});
    EXPECT_NE(friendsFile.find(held(1, 64 * 1000)), std::string::npos) << friendsFile;
    const std::string globalFile = leaderboardtest::runCacheFileScript({"read", trackFile("leaderboard_g.lbd")});
    EXPECT_NE(globalFile.find(held(2, 64 * 999)), std::string::npos) << globalFile;
    EXPECT_NE(globalFile.find(R"("ghost": "", "ghostLoaded": 0, "rank": 1)"), std::string::npos) << globalFile;
}

// The game's sharing manager with the player (1234) signed in, the platform's word filter and a
// small editor screenshot; the downloaded track is not loaded into a running track (its load is the
// track loader's, tested with the sample track).
class PlayerSharing : public SharingManager {
public:
    using SharingManager::SharingManager;
    kz::system::StubWordFilter m_filter;
    static constexpr uint8_t kShot[16] = {16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01};

protected:
    uint64_t signedInUserId() const override { return 1234; }
    kz::system::WordFilter* wordFilter() const override { return const_cast<kz::system::StubWordFilter*>(&m_filter); }
    const uint8_t* editorScreenshotBlob() const override { return kShot; }
    bool hasStorageFor(uint32_t) override { return true; }
    bool loadDownloadedTrack(int32_t, TrackMetadata& metadata) override
    {
        std::strcpy(metadata.description, "loaded");
        return true;
    }
    void unlockAchievement(int32_t index) override { achievements.push_back(index); }

public:
    // The operations that completed, by kind, and the achievements unlocked.
    void ugcTaskCompleted(const Result* result) override
    {
        if (result != nullptr)
            completed.push_back(result->type);
        SharingManager::ugcTaskCompleted(result);
    }
    std::vector<uint32_t> completed;
    std::vector<int32_t> achievements;
};

// The bodies the HTTP peer received, in order.
std::vector<std::string> receivedBodies(const std::string& requests)
{
    std::vector<std::string> bodies;
    const std::string key = R"("body_hex": ")";
    for (size_t at = requests.find(key); at != std::string::npos; at = requests.find(key, at + 1)) {
        const size_t start = at + key.size();
        bodies.push_back(requests.substr(start, requests.find('"', start) - start));
    }
    return bodies;
}

// The player's sharing manager over the sample world, the world's track and loader the game's; the
// player's own edited track in the loader is uploaded.
class OwnTrackSharing : public SharingLoopback {
protected:
    void SetUp() override
    {
        SharingLoopback::SetUp();
        if (HasFatalFailure())
            return;
        m_sharing = new PlayerSharing(m_userTracks.get(), &m_titleStorage);
        m_game->m_pSharingManager = m_sharing;
        m_manager.reset(m_sharing);
        m_game->m_pTrack = m_world->track.get();
        m_game->m_pTrackLoader = m_world->loader.get();
        m_edited.resize(300);
        for (size_t i = 0; i < m_edited.size(); ++i)
            m_edited[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    void TearDown() override
    {
        if (m_game != nullptr) {
            m_game->m_pTrack = nullptr;
            m_game->m_pTrackLoader = nullptr;
        }
        SharingLoopback::TearDown();
    }

    // The edited track uploaded: the content protocol gives it the id 777 when its metadata goes
    // up, both blobs go to user storage through the peer, then the track is published. The bodies
    // the peer received (the track's, the screenshot's).
    std::vector<std::string> uploadOwnTrack()
    {
        m_world->setTrackBytes(std::string(m_edited.begin(), m_edited.end()));
        m_world->loader->setUserId(1234);
        m_world->loader->setParentId(0);
        ScriptAnswer(kUgc, 2, R"({"outs": [777]})");
        ScriptAnswer(kStorage, 2, R"({"outs": [[], 0]})");
        gmtest::ScriptPeer("/upload", 200);
        ScriptAnswer(kStorage, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, []]})");
        ScriptAnswer(kStorage, 7, R"({"outs": [{"m_typeID": 2147483651, "m_contentID": 91}]})");
        ScriptAnswer(kUgc, 3, R"({"outs": []})");
        const int32_t tags[4] = {1, -1, -1, -1};
        const int32_t type = 0;
        const int32_t difficulty = -2;
        const uint8_t visibility = 0;
        m_sharing->uploadTrack(SharingManager::uploadRequestId(m_runningId), kz::String("Shared run"), type, difficulty,
                               tags, 4, visibility);
        m_sharing->m_filter.update();
        const std::string uploaded = heardWith("uploadCompleted");
        EXPECT_NE(uploaded.find("(true, 0, 0)"), std::string::npos) << uploaded;
        const std::string metadata = gmservicetest::Member(NextNamed(kUgc, "UploadMetadata"), "args");
        EXPECT_NE(metadata.find(R"("Shared run")"), std::string::npos) << metadata;
        EXPECT_NE(metadata.find(std::to_string(257 + 1)), std::string::npos) << metadata;
        EXPECT_TRUE(gmservicetest::SameJson(gmservicetest::Member(NextNamed(kUgc, "PublishContent"), "args"), "[777]"));
        return receivedBodies(gmtest::TakePeerRequests());
    }

    PlayerSharing* m_sharing = nullptr;
    std::vector<uint8_t> m_edited;
};

TEST_F(OwnTrackSharing, AUserTrackUploadedAndDownloadedAgainKeepsItsBytesAndItsOnlineIds)
{
    // The peer received the track and the screenshot; the track's bytes are the edited ones but for
    // the header's ids; the copy on storage carries the author and the online ids.
    const std::vector<std::string> bodies = uploadOwnTrack();
    const std::vector<uint8_t>& edited = m_edited;
    PlayerSharing* sharing = m_sharing;
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], hexOf(std::vector<uint8_t>(std::begin(PlayerSharing::kShot), std::end(PlayerSharing::kShot))));
    const UserTrackInfo* info = m_userTracks->getUserTrackInfo(m_runningId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->onlineId, 777u);
    const std::string stored = m_world->member(*info, "track.trk");
    ASSERT_EQ(stored.size(), edited.size());
    const std::vector<uint8_t> local(stored.begin(), stored.end());
    EXPECT_EQ(kz::ByteReader(local.data() + 9, 8).u64(), 1234u);
    EXPECT_EQ(kz::ByteReader(local.data() + 21, 8).u64(), 777u);
    EXPECT_EQ(kz::ByteReader(local.data() + 29, 8).u64(), 777u);
    std::vector<uint8_t> sent = local;
    // The content id asked for first is the back end's 0; the online copy's header names it.
    std::fill(sent.begin() + 21, sent.begin() + 37, 0);
    EXPECT_EQ(bodies[0], hexOf(sent));
    for (size_t i = 0; i < edited.size(); ++i) {
        if (i < 9 || i >= 37) {
            ASSERT_EQ(local[i], edited[i]) << i;
        }
    }

    // Removed from storage, then downloaded from what the peer holds, saved by the save-new job and
    // listed with its online id; its bytes are the online copy's.
    ASSERT_EQ(0, m_userTracks->deleteTrackInternal(m_runningId));
    // Its flag word: type 0, difficulty 0, world 0.
    const std::string record = R"({"m_contentID": 777, "m_creatorPID": 1234, "m_properties": [)" +
                               Property(8, "string", R"("Shared run")") + ", " +
                               Property(10, "uint64", std::to_string(0x400 | 0x4000 | 0x80000)) + "]}";
    ScriptAnswer(kUgc, 4, R"({"outs": [)" + record + "]}");
    ScriptAnswer(kUgc, 5, R"({"outs": ["0904000000000000000000000000"]})");
    ScriptAnswer(kUgc, 6, R"({"outs": []})");
    ScriptDownload("/shared");
    ASSERT_EQ(gmtest::PeerPost("/_fixture/script", R"({"path": "/shared", "body_hex": ")" + bodies[0] + R"("})"),
              "done");
    sharing->downloadTrack(777);
    std::string downloaded;
    Run([&] {
        m_userTracks->update();
        // The save's end runs on row 0, as between frames, and answers the download.
        m_game->m_pDelayedOperationQueue->processRow(0);
        for (const std::string& line : menuPass())
            if (line.find("userTrackDownloadCompleted") != std::string::npos)
                downloaded = line;
        return !downloaded.empty();
    });
    EXPECT_NE(downloaded.find("(true, "), std::string::npos) << downloaded;
    const uint16_t saved = m_userTracks->findTrack(777);
    ASSERT_NE(saved, 0);
    const UserTrackInfo* savedInfo = m_userTracks->getUserTrackInfo(saved);
    ASSERT_NE(savedInfo, nullptr);
    EXPECT_STREQ(savedInfo->getDisplayName().getData(), "Shared run");
    const std::string savedBytes = m_world->member(*savedInfo, "track.trk");
    // The saved copy names the record's id, and as a first upload it is its own parent: the online
    // copy was sent before the back end gave the id.
    std::vector<uint8_t> online(savedBytes.begin(), savedBytes.end());
    ASSERT_EQ(kz::ByteReader(online.data() + 21, 8).u64(), 777u);
    ASSERT_EQ(kz::ByteReader(online.data() + 29, 8).u64(), 777u);
    std::fill(online.begin() + 21, online.begin() + 37, 0);
    EXPECT_EQ(hexOf(online), bodies[0]);
    // The boards the download took into the track's files are written before the test ends.
    m_pool->waitUntilIdle();
    m_userTracks->update();
    m_pool->waitUntilIdle();
}

// A finished scored run on the uploaded track, its rider ridden by the bundled record through the
// input recorder's playback: entering the run asks the back end for the player's stored score of the
// track, which is worse than the run's, so the statistics handler's finish sends the run's score to
// the track's leaderboard and the score blob to user storage: version 2, the country, the run's
// ghost, the replay flag and the replay container of the ridden record. The track is the player's
// own: no achievement.
TEST_F(OwnTrackSharing, AFinishedRunOnTheUploadedTrackSendsItsScoreAndItsBlob)
{
    ASSERT_EQ(uploadOwnTrack().size(), 2u);
    ASSERT_EQ(m_userTracks->getUserTrackInfo(m_runningId)->onlineId, 777u);

    // The run's world: the game's modes, the active track's state over the user-track manager, the
    // world's track a user track of the running id.
    GameModeSupport modes;
    UserContentState state(m_userTracks.get(), m_sharing);
    m_sharing->setUserContentState(&state);
    m_game->m_pGameModeSupport = &modes;
    m_game->m_pUserTrackManager = m_userTracks.get();
    m_game->m_pUserContentState = &state;
    m_game->m_statisticsTag = 17;
    struct Restore {
        GameBase* game;
        SharingManager* sharing;
        ~Restore()
        {
            sharing->setUserContentState(nullptr);
            game->m_pGameModeSupport = nullptr;
            game->m_pUserTrackManager = nullptr;
            game->m_pUserContentState = nullptr;
            game->m_pBikeMovementRecorder = nullptr;
        }
    } restore{m_game, m_sharing};
    Track& track = *m_world->track;
    TrackTestAccess::setTrackIdentity(track, m_runningId, true);
    state.setActiveUsetTrackByRunningID(m_runningId);
    {
        zvtest::LogCapture quiet;
        zvtest::settleActiveTrack(state.getLoader(), *m_userTracks, *m_pool);
    }
    ASSERT_EQ(state.getLocalMetadata().leaderboardId, 777u);
    zvtest::FixedRun run;
    std::unique_ptr<zvtest::FinishingHandler> handler;
    {
        zvtest::LogCapture quiet;
        handler = std::make_unique<zvtest::FinishingHandler>();
    }
    handler->track = &track;
    handler->mode = &run;

    // Entering the run: the player's stored score of the track (5) is asked for, for the active
    // profile's online id, and cached.
    const auto statSet = [](int pid, const std::string& name, int score) {
        return R"({"m_pid": )" + std::to_string(pid) + R"(, "m_name": ")" + name +
               R"(", "m_timeStamp": {"year": 2024, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 0}, )"
               R"("m_score": )" +
               std::to_string(score) + R"(, "m_scoreDescriptor": 71})";
    };
    ScriptAnswer(kUgc, 12, R"({"outs": [[{"m_boardID": 777, "m_rows": [)" + statSet(1234, "Rider", 5) + "]}]]}");
    handler->enterInGame(m_runningId);
    ASSERT_TRUE(Run([&] { return !m_sharing->isBetterThanCachedScore(777, 5); }));
    EXPECT_TRUE(m_sharing->isBetterThanCachedScore(777, 6));
    EXPECT_TRUE(
        gmservicetest::SameJson(gmservicetest::Member(NextNamed(kUgc, "ReadStatboardByPlayers"), "args"),
                                "[777, [" + std::to_string(m_profiles.getActiveProfile()->getOnlineId()) + "]]"));

    // The ride: the bundled record beside the game's files, played back tick by tick.
    m_scratch.write(zvtest::RecordRide::kRecordPath,
                    zvtest::readWholeFile((std::filesystem::path(ZV_DATA_PAK).parent_path() / "generated" /
                                           zvtest::RecordRide::kRecordPath)
                                              .string()));
    zvtest::RecordRide ride(*m_game);
    std::string reason;
    ASSERT_TRUE(ride.load(reason)) << reason;
    // The local bike numbered 0 on controller 0, whose input the record gives.
    Bike* bike = track.addLocalBike(0);
    ASSERT_NE(bike, nullptr);
    bike->setBikeNumber(0);
    BikeMovementRecorder movement;
    const int32_t ticks = ride.ride(track, movement, 80.0f, {20.0f, 30.0f, 40.0f, 70.0f});
    ASSERT_GT(ticks, 0);
    EXPECT_EQ(ride.fedTicks(), ticks);
    const UserInputRecorder& recorder = ride.recorder();
    ASSERT_GT(recorder.getCompressedSize(), 0);
    const std::vector<uint8_t> record(recorder.getCompressed(),
                                      recorder.getCompressed() + recorder.getCompressedSize());

    // The finish: the score goes to the track's leaderboard, the blob to user storage.
    gmtest::ScriptPeer("/score", 200);
    ScriptAnswer(kUgc, 10, R"({"outs": []})");
    ScriptAnswer(kStorage, 6, R"({"outs": [)" + Where("/score") + R"(, 98, []]})");
    ScriptAnswer(kStorage, 7, R"({"outs": [{"m_typeID": 2147483650, "m_contentID": 92}]})");
    // The ride's movement, sampled by the movement recorder, is the run's ghost.
    m_game->m_pBikeMovementRecorder = &movement;
    {
        zvtest::LogCapture quiet;
        handler->gameFinished(0, false);
    }
    EXPECT_EQ(handler->dialogs, std::vector<std::string>{"userTrack 1 0"});
    ASSERT_TRUE(Run([&] {
        return std::count(m_sharing->completed.begin(), m_sharing->completed.end(),
                          kz::online::ContentSharingClient::UGCTaskAddScore) > 0;
    }));
    const uint64_t key = run.packScore(run.faults, run.time);
    const uint64_t descriptor =
        ScoreMetaDataBitPacker::pack(modes.getCurrentGameMode()) | SharingManager::kDescriptorFullReplay | 17;
    EXPECT_TRUE(gmservicetest::SameJson(gmservicetest::Member(NextNamed(kUgc, "WriteLeaderboardStats"), "args"),
                                        "[777, " + std::to_string(key) + ", " + std::to_string(descriptor) + "]"));
    EXPECT_FALSE(m_sharing->isBetterThanCachedScore(777, key));
    EXPECT_TRUE(m_sharing->achievements.empty());

    // The blob the peer received: version 2, the country, the run's 240-byte ghost, the replay flag,
    // then the replay container (big-endian magic BE 7A FE 7A, its version and length) of the record.
    const std::vector<std::string> bodies = receivedBodies(gmtest::TakePeerRequests());
    ASSERT_EQ(bodies.size(), 1u);
    std::vector<uint8_t> blob(5 + UserTrackLeaderboardEntry::kGhostSize + 1 + 9 + record.size());
    kz::ByteWriter out(blob.data(), static_cast<int>(blob.size()));
    out.u8(SharingManager::kScoreBlobVersion);
    out.u32(17);
    out.bytes(reinterpret_cast<const uint8_t*>(handler->getNewRunRecord().splits),
              UserTrackLeaderboardEntry::kGhostSize);
    out.u8(1);
    const uint32_t length = static_cast<uint32_t>(record.size());
    for (const uint32_t byte :
         {0xBEu, 0x7Au, 0xFEu, 0x7Au, 1u, length >> 24, (length >> 16) & 255, (length >> 8) & 255, length & 255})
        out.u8(static_cast<uint8_t>(byte));
    out.bytes(record.data(), static_cast<int>(record.size()));
    ASSERT_TRUE(out.ok());
    EXPECT_NE(std::count(blob.begin() + 5, blob.begin() + 5 + UserTrackLeaderboardEntry::kGhostSize, 0),
              UserTrackLeaderboardEntry::kGhostSize)
        << "the ride's ghost";
    EXPECT_EQ(bodies[0], hexOf(blob));
    EXPECT_EQ(bodies[0].substr(2 * 246, 8), "be7afe7a");
    m_pool->waitUntilIdle();
}

} // namespace
} // namespace sharing_loopback_test
