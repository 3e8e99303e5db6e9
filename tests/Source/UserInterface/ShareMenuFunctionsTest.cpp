#include "Source/Facebook/tFaceBookTask.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/Youtube/tYoutubeTask.h"
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using zvtest::ContractMovie;

// The contract movie over a track in the standard mode, with the texts the standard mode writes.
class ShareMenu : public ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_track->setGameMode(0);
        m_game->m_pTrack = m_track.get();
        m_game->m_pGameModeSupport = &m_modes;
        m_texts.addString(kz::String("LB_LABEL_FAULTS"), new kz::String("Faults"));
        m_texts.addString(kz::String("LB_LABEL_TIME"), new kz::String("Time"));
        m_texts.addString(kz::String("TIME_FULL_VALUE"), new kz::String("%u:%02u.%03u"));
        kz::registerService(&m_texts, kz::ServiceLocalizator);
        ready();
    }
    void TearDown() override
    {
        // The social network's queue is the process's: what a test queued is taken back unrun.
        kz::thread::AsyncTask* task = nullptr;
        while (SnsGraph::getFacebookGraph()->queue().pop(task) == 1) {}
        kz::unregisterService(kz::ServiceLocalizator);
        m_game->m_pGameModeSupport = nullptr;
        m_game->m_pTrack = nullptr;
        ContractMovie::TearDown();
    }
    gameswf::as_value native(const char* name)
    {
        return zvtest::callNative(kEditorSharingNatives, kEditorSharingNativeCount, name, {});
    }
    std::vector<std::string> callAndTrace(const std::vector<gameswf::as_value>& arguments)
    {
        m_trace.clear();
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        mainPass();
        return takeTrace();
    }
    static bool hasLine(const std::vector<std::string>& lines, const std::string& piece)
    {
        for (const std::string& line : lines)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    GameModeSupport m_modes;
    kz::localization::LocalizatorImpl m_texts{GameBase::kEnglish};
};

// The saved-videos folder is made under the documents folder and ends in "/"; a documents folder
// that cannot hold folders gives the empty text.
TEST_F(ShareMenu, TheVideoFolderIsMadeUnderTheDocumentsFolder)
{
    zvtest::DocumentsOverride documents("share-documents");
    const std::string expected = documents.path() + "/Halvorn/Zorvan Quellion Brimmel Edition/SavedVideos/";
    EXPECT_EQ(native("requestVideoPath").to_string(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // Asked again, the existing folder is fine.
    EXPECT_EQ(native("requestVideoPath").to_string(), expected);
    const std::string file = documents.path() + "/plain-file";
    std::ofstream(file) << "x";
    setenv("ZORVAN_DOCUMENTS", file.c_str(), 1);
    EXPECT_EQ(native("requestVideoPath").to_string(), "");
}

// The standard mode's labels and the silver, gold and platinum limits as texts, fault count first;
// a cancel answers true with nothing rendering.
TEST_F(ShareMenu, MedalLimitsAreTheModesTexts)
{
    TrackSettings& settings = m_track->getSettings();
    settings.setMedalLimit(TrackSettings::MedalSilver, TrackSettings::ScorePrimary, 15);
    settings.setMedalLimit(TrackSettings::MedalSilver, TrackSettings::ScoreSecondary, 90000);
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScorePrimary, 3);
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScoreSecondary, 61234);
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScorePrimary, 0);
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScoreSecondary, 45000);
    EXPECT_EQ(zvtest::menuValueText(native("getMedalTimesForShareMenu")),
              "{primaryLabel: \"Faults\", secondaryLabel: \"Time\", silverLimits: [\"15\", \"1:30.000\"], "
              "goldLimits: [\"3\", \"1:01.234\"], platinumLimits: [\"0\", \"0:45.000\"], valueCount: 2}");
    EXPECT_TRUE(native("requestRenderVideoCancel").to_bool());
}

// The upload title is the prefix and the file name without its five-character ending.
TEST(ShareTitles, TheTitleIsThePrefixAndTheFileNameWithoutItsEnding)
{
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"/home/p/Documents/Halvorn/SavedVideos/run12.webm", "Zorvan Replay run12"},
        {"run12.webm", "Zorvan Replay "},
        {"/videos/", "Zorvan Replay "},
        {"/videos/abc", "Zorvan Replay "},
        {"", "Zorvan Replay "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replayUploadTitle(c.path), c.title) << c.path;
}

// Items 1 to 6 of calls of two to nine arguments fill the post; a switch sends the web site, not
// its own text; one argument and ten leave every field empty.
TEST(ShareWallPosts, TheArgumentCountDecidesWhatIsRead)
{
    const kz::String name("requestFacebookIt");
    std::vector<gameswf::as_value> values{gameswf::as_value(1)};
    for (const char* item : {"message", "on", "picture.png", "name", "on", "description", "seventh", "eighth", "ninth"})
        values.push_back(gameswf::as_value(item));
    const std::string site = "https://site.example/";
    struct Case {
        uint32_t count;
        const char *message, *link, *picture, *name, *caption, *description;
    };
    const Case cases[] = {
        {1, "", "", "", "", "", ""},
        {2, "message", "", "", "", "", ""},
        {3, "message", "https://site.example/", "", "", "", ""},
        {7, "message", "https://site.example/", "picture.png", "name", "https://site.example/", "description"},
        {9, "message", "https://site.example/", "picture.png", "name", "https://site.example/", "description"},
        {10, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const MenuCallArguments call{name, values.data(), c.count};
        const WallPost post = readWallPost(call, site);
        EXPECT_EQ(post.message, c.message) << c.count;
        EXPECT_EQ(post.link, c.link) << c.count;
        EXPECT_EQ(post.picture, c.picture) << c.count;
        EXPECT_EQ(post.name, c.name) << c.count;
        EXPECT_EQ(post.caption, c.caption) << c.count;
        EXPECT_EQ(post.description, c.description) << c.count;
    }
    EXPECT_EQ(gameWebsite().rfind("https://", 0), 0u);
}

// The log-in queues the social network's sign-in and answers (0, 0, "") at once; a post or a photo
// while the network's queue holds that sign-in is refused with its line and -1, and one asked of an
// empty queue is queued and answered later by the network's result; the video site's upload and
// sign-in likewise.
TEST_F(ShareMenu, RequestsAreAnsweredThroughTheResultCalls)
{
    using V = gameswf::as_value;
    SnsGraph::FacebookGraph* social = SnsGraph::getFacebookGraph();
    EXPECT_TRUE(hasLine(callAndTrace({V("requestFacebookIt"), V(0)}), "onFacebookResult(0, 0, \"\")"));
    EXPECT_EQ(social->queue().getCount(), 1);
    EXPECT_TRUE(hasLine(callAndTrace({V("requestFacebookIt"), V(1), V("hello")}), "onFacebookResult(1, -1, \"\")"));
    EXPECT_TRUE(logged("PostToWall FAILED "));
    EXPECT_TRUE(hasLine(callAndTrace({V("requestFacebookIt"), V(2), V("shot.png")}), "onFacebookResult(2, -1, \"\")"));
    EXPECT_TRUE(logged("PostPhoto FAILED "));
    EXPECT_EQ(social->queue().getCount(), 1);
    kz::thread::AsyncTask* task = nullptr;
    ASSERT_EQ(social->queue().pop(task), 1);
    EXPECT_FALSE(hasLine(callAndTrace({V("requestFacebookIt"), V(1), V("hello")}), "onFacebookResult"));
    EXPECT_EQ(social->queue().getCount(), 2) << "the sign-in and the post";
    while (social->queue().pop(task) == 1) {}
    EXPECT_FALSE(hasLine(callAndTrace({V("requestFacebookIt"), V(2), V("shot.png")}), "onFacebookResult"));
    EXPECT_EQ(social->queue().getCount(), 3) << "the screenshot, the sign-in and the photo";
    // The video site's upload queues the token task and the upload with the replay's title; while
    // they are queued another upload and a sign-in are refused.
    SnsGraph::YoutubeGraph* video = SnsGraph::getYoutubeGraph();
    while (video->queue().pop(task) == 1) {}
    EXPECT_FALSE(hasLine(callAndTrace({V("requestYouTubeIt"), V(0), V("/v/run12.webm")}), "onYoutubeResult"));
    EXPECT_EQ(video->queue().getCount(), 2);
    EXPECT_EQ(video->uploadTask().m_title, "Zorvan Replay run12");
    EXPECT_EQ(video->uploadTask().m_description, "Zorvan Replay");
    EXPECT_EQ(video->uploadTask().m_keywords, "ZorvanReplay");
    EXPECT_TRUE(
        hasLine(callAndTrace({V("requestYouTubeIt"), V(0), V("/v/run12.webm")}), "onYoutubeResult(-1, -1, \"\")"));
    EXPECT_TRUE(logged("requestYouTubeIt FAILED /v/run12.webm"));
    EXPECT_TRUE(hasLine(callAndTrace({V("requestYouTubeIt"), V(1)}), "onYoutubeResult(-1, -1, \"\")"));
    EXPECT_TRUE(logged("Authrize FAILED "));
    while (video->queue().pop(task) == 1) {}
    EXPECT_FALSE(hasLine(callAndTrace({V("requestYouTubeIt"), V(1)}), "onYoutubeResult"));
    EXPECT_EQ(video->queue().getCount(), 1) << "the device-code request";
    while (video->queue().pop(task) == 1) {}
    // Other actions answer nothing; an address that is not a web address is refused and logged.
    EXPECT_FALSE(hasLine(callAndTrace({V("requestFacebookIt"), V(7)}), "onFacebookResult"));
    EXPECT_FALSE(hasLine(callAndTrace({V("requestYouTubeIt"), V(2), V("file:///etc/passwd")}), "onYoutubeResult"));
    EXPECT_TRUE(logged("\"file:///etc/passwd\" was not opened"));
}

} // namespace
