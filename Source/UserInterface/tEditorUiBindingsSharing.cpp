// The editor's share page from its menus: the saved-videos folder, the replay rendered to a video
// file and its cancel, the track's medal limits as the current game mode writes them, the video
// site's upload, sign-in and address opening, and the social network's log-in, wall post and
// photo post.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/Facebook/tFaceBookTask.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/Youtube/tYoutubeTask.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"
#include "platform/os/osOpenAddress.h"

#include <iterator>
#include <string>

namespace editor_ui_sharing {

// The space at the end is needed because replayUploadTitle puts the file name straight after this
// text.
constexpr const char* kTitlePrefix = "Zorvan Replay ";
constexpr const char* kUploadDescription = "Zorvan Replay";
constexpr const char* kUploadKeywords = "ZorvanReplay";
// The file name's ending the title leaves out (".webm").
constexpr size_t kVideoEndingLength = 5;
constexpr const char* kConfiguration = "config/conf_kz.xml";
// Stands in when the configuration does not load, names no website, or names one that the platform
// layer would not open.
constexpr const char* kDefaultWebsite = "https://zorvan.example/";

// The log lines name the menu function, as the menus' own log lines do.
constexpr int kWarningLevel = 3;

// The page sends these numbers as item 0 of requestYouTubeIt, so changing a value here means
// changing the menu that sends it too.
enum VideoAction : int32_t { VideoUpload = 0, VideoSignIn = 1, VideoOpenAddress = 2 };
// The same numbers go back to the page as the first argument of onFacebookResult, which tells it
// which action the answer is for.
enum SocialAction : int32_t { SocialLogIn = 0, SocialWallPost = 1, SocialPhoto = 2 };

GameBase* sharingGame()
{
    return GameBase::getInstance();
}

// Reading past the passed arguments gives an empty value instead, so a handler can ask for its
// full argument list even when the page sent a shorter one.
gameswf::as_value argumentAt(const gameswf::fn_call& call, int index)
{
    return index < call.nargs ? call.arg(index) : gameswf::as_value();
}

gameswf::as_value textValue(const kz::String& text)
{
    // A std::string must not be built from a null pointer, so text without data becomes an empty
    // string.
    return gameswf::as_value(std::string(text.getData() != nullptr ? text.getData() : ""));
}

void requestVideoPath(const gameswf::fn_call& call)
{
    *call.result = gameswf::as_value(savedVideosFolder());
}

// Starts the render and answers the recorded input's length in ticks. The page passes width,
// height, frames per second, quality, path and the overlay flag in that order, while
// startVideoRecording takes the path first and the frame rate after the quality, so the two orders
// must not be mixed up.
void requestReplayRender(const gameswf::fn_call& call)
{
    GameBase* game = sharingGame();
    const int32_t width = menuInteger(argumentAt(call, 0));
    const int32_t height = menuInteger(argumentAt(call, 1));
    const auto framesPerSecond = static_cast<float>(argumentAt(call, 2).to_number());
    const int32_t quality = menuInteger(argumentAt(call, 3));
    const std::string path = argumentAt(call, 4).to_string();
    const bool overlayOnly = argumentAt(call, 5).to_bool();
    // The arguments are read before this check, but nothing is done with them without a game; the
    // page then gets a length of 0.
    if (game == nullptr) {
        *call.result = gameswf::as_value(0);
        return;
    }
    // A render already running answers -1, which the page does not need: it shows the length.
    game->startVideoRecording(path.c_str(), width, height, quality, framesPerSecond, overlayOnly);
    // Without a recorder there is no recorded input to measure, and the length is 0 even though
    // the render was asked for.
    const int32_t ticks = game->m_pUserInputRecorder != nullptr ? game->m_pUserInputRecorder->getRecordLength() : 0;
    *call.result = gameswf::as_value(ticks);
}

// Answers true when stopVideoRecording returns 0. Without a game the answer starts at 0 as well,
// so the page also gets true.
void requestRenderVideoCancel(const gameswf::fn_call& call)
{
    GameBase* game = sharingGame();
    const int32_t answer = game != nullptr ? game->stopVideoRecording() : 0;
    *call.result = gameswf::as_value(answer == 0);
}

// Answers an object with the two score labels, a pair of formatted limits for silver, gold and
// platinum, and the number of score values. The numbers come from the track's settings and their
// wording from the current game mode, so both must exist before a member is set.
void getMedalTimesForShareMenu(const gameswf::fn_call& call)
{
    GameBase* game = sharingGame();
    const IGameMode* mode = game != nullptr && game->m_pGameModeSupport != nullptr
                                ? game->m_pGameModeSupport->getCurrentGameMode()
                                : nullptr;
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    gameswf::as_object* result = newMenuObject();
    if (result == nullptr)
        return;
    // Wrapping the object in a value right away keeps a reference to it while the calls below
    // create arrays and strings.
    const gameswf::as_value held(result);
    // Without a mode or a track the page gets an empty object.
    if (mode == nullptr || track == nullptr) {
        *call.result = held;
        return;
    }
    // The limits are copied first: the game-mode page may change them meanwhile.
    int32_t medals[TrackSettings::kMedalCount][2] = {};
    for (int32_t medal = 0; medal < TrackSettings::kMedalCount; ++medal)
        for (int32_t score = 0; score < 2; ++score)
            medals[medal][score] = track->getSettings().getMedalLimit(medal, score);
    // Index 0 is the primary score and index 1 the secondary one, here and in the formatValue
    // calls below; a label and its limits must use the same index.
    result->set_member("primaryLabel", textValue(mode->getLeaderboardLabel(0, false)));
    result->set_member("secondaryLabel", textValue(mode->getLeaderboardLabel(1, false)));
    // Ties each member name the page reads to its row in medals. A further medal needs a row here
    // and a member the page knows.
    const struct {
        const char* member;
        int32_t medal;
    } limits[] = {{"silverLimits", TrackSettings::MedalSilver},
                  {"goldLimits", TrackSettings::MedalGold},
                  {"platinumLimits", TrackSettings::MedalPlatinum}};
    for (const auto& limit : limits) {
        gameswf::as_array* texts = newMenuArray();
        // When no array can be made the remaining medals are left out, but the labels, the limits
        // set so far and valueCount still reach the page.
        if (texts == nullptr)
            break;
        texts->push(textValue(mode->formatValue(0, medals[limit.medal][TrackSettings::ScorePrimary])));
        texts->push(textValue(mode->formatValue(1, medals[limit.medal][TrackSettings::ScoreSecondary])));
        result->set_member(limit.member, gameswf::as_value(texts));
    }
    result->set_member("valueCount", gameswf::as_value(mode->getScoreValueCount()));
    *call.result = held;
}

// The menus' items by position, item 0 first.
std::string itemText(const MenuCallArguments& call, uint32_t index)
{
    // An item the menu did not send reads as an empty string, so callers need no count check of
    // their own.
    return index < call.count ? call.get(index).to_string() : std::string();
}

// Item 0 picks the action and item 1 carries the file path or the address. Being a delayed
// function it has no result to fill, so failures of the upload and the sign-in go back through
// FlashCallBacks.
void requestYouTubeIt(const MenuCallArguments& call)
{
    // An empty call becomes -1, which matches no action and falls to the default case.
    const int32_t action = call.count > 0 ? menuInteger(call.get(0)) : -1;
    switch (action) {
    case VideoUpload: {
        const std::string path = itemText(call, 1);
        const std::string title = replayUploadTitle(path);
        // A return of 0 means the upload was taken on, and nothing is told to the page here. Any
        // other value is logged and reported as a failure below.
        if (SnsGraph::getYoutubeGraph()->upload(path.c_str(), title.c_str(), kUploadDescription, kUploadKeywords) == 0)
            break;
        kz::logMessage(1, 1, kWarningLevel, __FILE__, "requestYouTubeIt", __LINE__, "requestYouTubeIt FAILED %s\n",
                       path.c_str());
        FlashCallBacks::onYoutubeResult(-1, -1, "");
        break;
    }
    case VideoSignIn:
        if (SnsGraph::getYoutubeGraph()->authorize() == 0)
            break;
        kz::logMessage(1, 1, kWarningLevel, __FILE__, "requestYouTubeIt", __LINE__, "Authrize FAILED \n");
        FlashCallBacks::onYoutubeResult(-1, -1, "");
        break;
    case VideoOpenAddress: {
        const std::string address = itemText(call, 1);
        // A refused address is logged, cut to its first 200 characters, and the page is not told.
        if (!platform::os::openAddress(address))
            KZ_LOG_WARNING("requestYouTubeIt: \"%s\" was not opened (only http and https addresses are)\n",
                           address.substr(0, 200).c_str());
        break;
    }
    default:
        break;
    }
}

// Item 0 picks the action as in requestYouTubeIt, but here a negative return means failure, not a
// non-zero one.
void requestFacebookIt(const MenuCallArguments& call)
{
    const int32_t action = call.count > 0 ? menuInteger(call.get(0)) : -1;
    switch (action) {
    case SocialLogIn:
        SnsGraph::getFacebookGraph()->signIn();
        // The page is answered as soon as signIn returns; its return value is not looked at.
        FlashCallBacks::onFacebookResult(0, 0, "");
        break;
    case SocialWallPost: {
        // The website is looked up first because readWallPost puts it in place of the link and
        // caption the menu sent.
        const WallPost post = readWallPost(call, gameWebsite());
        if (SnsGraph::getFacebookGraph()->postMessage(post.message.c_str(), post.link.c_str(), post.picture.c_str(),
                                                      post.name.c_str(), post.caption.c_str(),
                                                      post.description.c_str()) < 0) {
            kz::logMessage(1, 1, kWarningLevel, __FILE__, "requestFacebookIt", __LINE__, "PostToWall FAILED \n");
            FlashCallBacks::onFacebookResult(1, -1, "");
        }
        break;
    }
    case SocialPhoto:
        if (SnsGraph::getFacebookGraph()->postPhoto(itemText(call, 1).c_str()) < 0) {
            kz::logMessage(1, 1, kWarningLevel, __FILE__, "requestFacebookIt", __LINE__, "PostPhoto FAILED \n");
            FlashCallBacks::onFacebookResult(2, -1, "");
        }
        break;
    default:
        break;
    }
}

} // namespace editor_ui_sharing

// Gives the folder with a slash at its end, so a file name can be appended directly, or an empty
// string when the documents subfolder cannot be had.
std::string savedVideosFolder()
{
    const char* parts[] = {"Halvorn", "Zorvan Quellion Brimmel Edition", "SavedVideos"};
    char folder[kz::file::FileManager::kMaxPath] = {};
    // The 3 must stay equal to the number of entries in parts.
    if (!kz::file::FileManagerImpl::getDocumentsSubfolder(folder, 3, parts))
        return std::string();
    return std::string(folder) + "/";
}

// Builds the title from the file name without its ending: "videos/run1.webm" has the name
// "run1.webm" of 9 characters, 4 are kept, and the title is "Zorvan Replay run1".
std::string replayUploadTitle(const std::string& path)
{
    namespace eus = editor_ui_sharing;
    const size_t separator = path.rfind('/');
    // A path without a forward slash gives the bare prefix; a backslash does not count as a
    // separator.
    if (separator == std::string::npos)
        return eus::kTitlePrefix;
    const std::string name = path.substr(separator + 1);
    // The subtraction is unsigned, so a name of 5 characters or fewer must be caught here or it
    // would wrap to a huge length. Such a name adds nothing to the prefix.
    const size_t kept = name.size() > eus::kVideoEndingLength ? name.size() - eus::kVideoEndingLength : 0;
    return eus::kTitlePrefix + name.substr(0, kept);
}

// Items 1 to 6 are message, link, picture, name, caption and description, in that order; item 0 is
// the action and is passed over.
WallPost readWallPost(const MenuCallArguments& call, const std::string& website)
{
    constexpr uint32_t kFields = 6;
    std::string fields[kFields];
    // A call with fewer than 2 or more than 9 items leaves every field empty, and the post is then
    // built from empty texts.
    if (call.count >= 2 && call.count <= 9) {
        // Keeps the loop inside fields. With 4 items last is 3 and three fields are filled; with 9
        // items it is held at 6 and items 7 and 8 are ignored.
        const uint32_t last = call.count - 1 < kFields ? call.count - 1 : kFields;
        for (uint32_t item = 1; item <= last; ++item)
            fields[item - 1] = call.get(item).to_string();
    }
    WallPost post;
    post.message = fields[0];
    // The menu's text only decides whether there is a link; the address posted is the website. The
    // caption below works the same way.
    post.link = fields[1].empty() ? std::string() : website;
    post.picture = fields[2];
    post.name = fields[3];
    post.caption = fields[4].empty() ? std::string() : website;
    post.description = fields[5];
    return post;
}

std::string gameWebsite()
{
    // The lambda runs once, on the first call, and its answer is kept for the life of the program.
    // A later change to the configuration has no effect until a restart.
    static const std::string website = [] {
        namespace eus = editor_ui_sharing;
        kz::XMLConfigLoader loader;
        if (!loader.load(kz::String(eus::kConfiguration)))
            return std::string(eus::kDefaultWebsite);
        loader.rewind();
        const kz::XMLNode* element = loader.enterSectionNode(kz::String("sharing"));
        const kz::XMLAttribute* attribute = element != nullptr ? element->findAttribute("website") : nullptr;
        const kz::String* value = attribute != nullptr ? attribute->getValue() : nullptr;
        // The null test must come first, since it covers a missing section, a missing attribute
        // and a missing value before getData is called.
        if (value == nullptr || !platform::os::isOpenableAddress(value->getData())) {
            KZ_LOG_WARNING("%s: no <sharing website> web address; %s is posted\n", eus::kConfiguration,
                           eus::kDefaultWebsite);
            return std::string(eus::kDefaultWebsite);
        }
        return std::string(value->getData());
    }();
    return website;
}

namespace eus = editor_ui_sharing;

// Functions that answer through call.result belong in this table; the names are the ones the menus
// call and must match them exactly.
const MenuNativeBinding kEditorSharingNatives[] = {
    {"requestVideoPath", eus::requestVideoPath},
    {"requestReplayRender", eus::requestReplayRender},
    {"requestRenderVideoCancel", eus::requestRenderVideoCancel},
    {"getMedalTimesForShareMenu", eus::getMedalTimesForShareMenu},
};
const uint32_t kEditorSharingNativeCount = static_cast<uint32_t>(std::size(kEditorSharingNatives));

// These take MenuCallArguments and have no result, so anything the page must learn has to be sent
// by a callback.
const MenuDelayedBinding kEditorSharingDelayed[] = {
    {"requestYouTubeIt", eus::requestYouTubeIt},
    {"requestFacebookIt", eus::requestFacebookIt},
};
const uint32_t kEditorSharingDelayedCount = static_cast<uint32_t>(std::size(kEditorSharingDelayed));
