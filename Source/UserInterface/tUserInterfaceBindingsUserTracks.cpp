// The menu functions of one user track: its information, playing it with or without a ghost,
// its download and upload, rating and reporting, the active track whose leaderboards and replays
// are cached, the showcase replay and the sharing permissions. The sharing services are reached
// through the user-track menu steps.

#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace user_track_fn {

// The player holds at most this many user tracks; a download beyond answers error 7.
constexpr int kMaxUserTracks = 5000;
constexpr int32_t kTooManyTracksError = 7;

// Null as long as there is no game, so each user of the pointer tests it first.
UserTrackManager* userTracks()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserTrackManager : nullptr;
}

// Null without a system, a profile manager or an active profile; getInstantUserTrackInfo gives no
// result in that case.
kz::system::Profile* activeProfile()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getActiveProfile()
                                                                    : nullptr;
}

// An online id passed as decimal text; anything else, or a malformed text, is 0.
uint64_t onlineIdArgument(const gameswf::as_value& value)
{
    // Ids travel as text because script numbers are doubles, which hold whole numbers exactly only
    // up to 2 to the power of 53, while an online id uses 64 bits.
    return value.is_string() ? static_cast<uint64_t>(GameUtils::parseInt64(value.to_string().c_str())) : 0;
}

void setText(gameswf::as_object& object, const char* name, const std::string& value)
{
    object.set_member(name, gameswf::as_value(value.c_str()));
}

// Answers at once from what the track manager holds and starts no query, unlike
// startUserTrackInfoQuery. The result is set only at the end, so an unknown track or a missing
// profile leaves it unset.
void getInstantUserTrackInfo(const gameswf::fn_call& call)
{
    const auto runningId = static_cast<uint16_t>(menuInteger(call.arg(0)));
    KZ_LOG_INFO("getInstanceUserTrackInfo, trackId: %u \n", static_cast<uint32_t>(runningId));
    UserTrackManager* tracks = userTracks();
    const UserTrackInfo* info = tracks != nullptr ? tracks->getUserTrackInfo(runningId) : nullptr;
    const kz::system::Profile* profile = activeProfile();
    // The profile is as necessary as the track, since "mytrack" compares the creator with it.
    if (info == nullptr || profile == nullptr)
        return;
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return;
    setText(*object, "name", info->getDisplayName().getData());
    object->set_member("id", gameswf::as_value(static_cast<int32_t>(runningId)));
    object->set_member("difficulty", gameswf::as_value(static_cast<int32_t>(info->difficulty)));
    object->set_member("type", gameswf::as_value(static_cast<int32_t>(info->type)));
    // The creator is compared with both ids of the profile, the local and the online one, and a
    // match with either makes the track the player's own.
    object->set_member(
        "mytrack", gameswf::as_value(info->creatorId == profile->getId() || info->creatorId == profile->getOnlineId()));
    KZ_LOG_INFO("User Track Info, id %d, difficulty %d, type %d\n", static_cast<int32_t>(runningId),
                static_cast<int32_t>(info->difficulty), static_cast<int32_t>(info->type));
    object->set_member("onlineId", menuIdValue(info->onlineId));
    KZ_LOG_INFO("UI, pallastreId: %llu \n", static_cast<unsigned long long>(info->onlineId));
    // An online id of 0 means the track is not shared. The answer is 1 or -1 and not a boolean,
    // and -1 counts as true in a script's plain truth test, so the menus have to compare the
    // number.
    object->set_member("shared", gameswf::as_value(info->onlineId != 0 ? 1 : -1));
    if (kz::online::GamertagCacheClient* names = kz::online::GamertagCacheClient::getInstance()) {
        // When the cache yields an empty name, "creator" is left out altogether instead of being
        // set to an empty text. The menus must expect the member to be missing.
        const kz::String creator = names->getName(info->creatorId);
        if (creator.getLength() != 0)
            setText(*object, "creator", creator.getData());
    }
    object->set_member("profileIcon", gameswf::as_value(user_track_menu::profileIconOf(info->creatorId)));
    object->set_member("world", gameswf::as_value(static_cast<int32_t>(info->world)));
    setText(*object, "created", GameUtils::formatDateFromGameSeconds(info->creationTime).getData());
    // The same time as "created", but as a plain number, which can be compared without taking the
    // formatted date apart.
    object->set_member("rawdate", gameswf::as_value(static_cast<double>(info->creationTime)));
    call.result->set_object(object);
}

// Starts a query and returns nothing to the caller. The mask passes unchanged to queryDetails, the
// same call the track hub makes with its own mask for screenshots.
void startUserTrackInfoQuery(const gameswf::fn_call& call)
{
    const auto runningId = static_cast<uint16_t>(menuInteger(call.arg(0)));
    const auto mask = static_cast<uint32_t>(menuInteger(call.arg(1)));
    KZ_LOG_INFO("startUserTrackInfoQuery, trackId: %u reqMask %u \n", static_cast<uint32_t>(runningId), mask);
    userTrackMenuSteps().queryDetails(runningId, mask);
}

// The running track's settings once it is loaded; none before.
void getUserTrackSettings(const gameswf::fn_call& call)
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    // The comparison relies on the order of the track's states: loading and every state numbered
    // below it count as not ready. A new state must be numbered with this in mind.
    if (track == nullptr || track->getState() <= Track::StateLoading)
        return;
    const TrackSettings& settings = track->getSettings();
    gameswf::as_object* object = newMenuObject();
    gameswf::as_array* limits = newMenuArray();
    if (object == nullptr || limits == nullptr)
        return;
    setText(*object, "description", settings.getDescription().getData());
    setText(*object, "descriptionDetailed", settings.getDetailedDescription().getData());
    object->set_member("type", gameswf::as_value(settings.getGameMode()));
    object->set_member("difficulty", gameswf::as_value(settings.getDifficulty()));
    // "medalScores" becomes an array of pairs indexed by medal, the primary limit at 0 and the
    // secondary at 1 in each pair.
    for (int32_t medal = 0; medal < TrackSettings::kMedalCount; ++medal) {
        gameswf::as_array* pair = newMenuArray();
        // A failure here gives up the whole answer, as the result is set only after the last pair.
        if (pair == nullptr)
            return;
        pair->push(gameswf::as_value(settings.getMedalLimit(medal, TrackSettings::ScorePrimary)));
        pair->push(gameswf::as_value(settings.getMedalLimit(medal, TrackSettings::ScoreSecondary)));
        limits->push(gameswf::as_value(pair));
    }
    object->set_member("medalScores", gameswf::as_value(limits));
    call.result->set_object(object);
}

// The bytes a shared track's save adds to the editor's current snapshot.
constexpr int64_t kSharingSaveExtra = 25532;

// Adds the fixed extra to the snapshot's size, lets the device manager turn the sum into the space
// it requires, and asks whether that much is free.
void hasStorageSpaceForSharing(const gameswf::fn_call& call)
{
    GameBase* game = GameBase::getInstance();
    // Without a game or an editor the snapshot counts as 0 and only the extra remains. A snapshot
    // of 100000 bytes gives 125532.
    const int64_t size =
        (game != nullptr && game->m_pEditor != nullptr ? game->m_pEditor->getCurrentSnapshotSize() : 0) +
        kSharingSaveExtra;
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    // Without a device manager the plain size stands in for the estimate, and it is then used only
    // for the log.
    const uint64_t estimate =
        devices != nullptr ? devices->getRequiredSpace(static_cast<uint64_t>(size), 1) : static_cast<uint64_t>(size);
    KZ_LOG_INFO("Initial Save estimated sizes %d estimated %d\n", static_cast<int32_t>(size),
                static_cast<int32_t>(estimate));
    // With no device manager there is nothing to ask, and the answer is yes. The order of the two
    // tests also keeps hasFreeSpace from being called on a null pointer.
    call.result->set_bool(devices == nullptr || devices->hasFreeSpace(estimate));
}

void downloadTrack(const gameswf::fn_call& call)
{
    UserTrackManager* tracks = userTracks();
    // The test comes before the request, so at 4999 tracks one more is still let through and at
    // 5000 none is. Without a track manager the limit is not tested and the request goes out.
    if (tracks != nullptr && tracks->getUserTrackCount() >= kMaxUserTracks) {
        // The refusal reaches the menus through the download-completed callback, with false and
        // the error number, and not through the call's result.
        FlashCallBacks::userTrackDownloadCompleted(false, 0, kTooManyTracksError, false, 0, 1);
        return;
    }
    const uint64_t id = onlineIdArgument(call.arg(0));
    KZ_LOG_INFO("download track, id: %d\n", static_cast<int32_t>(id));
    userTrackMenuSteps().downloadTrack(id);
}

void cancelUserTrackDownload(const gameswf::fn_call&)
{
    userTrackMenuSteps().cancelDownload();
}

void cancelTrackUpload(const gameswf::fn_call&)
{
    userTrackMenuSteps().cancelUpload();
}

// Up to four tags of the array, -1 past its end; a tags argument that is no array has none.
void readTags(const gameswf::as_value& value, int32_t (&tags)[4])
{
    const gameswf::as_array* array = menuArray(value);
    // All four entries are written in every case, so the caller may pass an uninitialized array.
    // An array of 5 and 9 gives 5, 9, -1, -1.
    for (int i = 0; i < 4; ++i)
        tags[i] = array != nullptr && i < array->size() ? menuInteger(array->at(i), -1) : -1;
}

// The menus pass the running id, the name, a number and the array of tags, in this order. A name
// that is no text is sent as an empty one.
void uploadTrack(const MenuCallArguments& call)
{
    KZ_LOG_INFO("upload track\n");
    int32_t tags[4];
    readTags(call.get(3), tags);
    const gameswf::as_value& name = call.get(1);
    userTrackMenuSteps().uploadTrack(static_cast<uint16_t>(menuInteger(call.get(0))),
                                     name.is_string() ? name.to_string() : std::string(), menuInteger(call.get(2)), -2,
                                     tags, 0);
}

// Starts a track with or without a ghost, depending on argument 5. Argument 2 is not read, so the
// places of the later arguments must not be closed up.
void startPlayUserTrack(const gameswf::fn_call& call)
{
    // This number comes as text for the same reason as the online id, and anything that is no text
    // gives 0.
    const auto number =
        static_cast<uint64_t>(call.arg(1).is_string() ? GameUtils::parseInt64(call.arg(1).to_string().c_str()) : 0);
    const uint64_t onlineId = onlineIdArgument(call.arg(3));
    // The fallback of -1 makes a missing row the same as an explicit -1, and both mean that no
    // ghost was chosen.
    const int32_t row = menuInteger(call.arg(5), -1);
    const bool ghost = row != -1;
    KZ_LOG_INFO("startPlayUserTrack, lbIdx: %d, %u, ghostSelected: %d \n", row, static_cast<uint32_t>(row),
                ghost ? 1 : 0);
    const auto runningId = static_cast<uint16_t>(menuInteger(call.arg(0)));
    // Without a ghost the last two values are 0, but 0 can also be a real row. Only the ghost flag
    // tells the two cases apart, so it must go along with them.
    userTrackMenuSteps().startPlayingTrack(runningId, onlineId, number, ghost, ghost ? menuInteger(call.arg(4)) : 0,
                                           ghost ? row : 0);
}

// The track's stored replay is loaded; the menus hear whether it was there.
void downloadUserTrackShowcaseReplay(const MenuCallArguments& call)
{
    const auto runningId = static_cast<uint16_t>(menuInteger(call.get(0)));
    UserTrackManager* tracks = userTracks();
    // A return value of 0 is success. A missing track manager counts as a failed load, so the
    // callback below is made in every case and the menus are not left waiting.
    const bool loaded = tracks != nullptr && tracks->loadUserTrackReplay(runningId) == 0;
    FlashCallBacks::userTrackShowcaseDownloaded(runningId, loaded);
    KZ_LOG_INFO(loaded ? "Replay success \n" : "Replay fail \n");
}

// Works on the online id alone, so the track need not have a running id. The reason is cut to its
// low 8 bits.
void reportUserTrack(const gameswf::fn_call& call)
{
    const uint64_t onlineId = onlineIdArgument(call.arg(0));
    const auto reason = static_cast<uint8_t>(menuInteger(call.arg(1)));
    KZ_LOG_INFO("Report track, onlineId: %d, report: %d \n", static_cast<int32_t>(onlineId),
                static_cast<int32_t>(reason));
    userTrackMenuSteps().reportTrack(onlineId, reason);
}

void rateUserTrack(const gameswf::fn_call& call)
{
    const auto runningId = static_cast<uint16_t>(menuInteger(call.arg(0)));
    const uint64_t onlineId = onlineIdArgument(call.arg(1));
    const auto rating = static_cast<uint8_t>(menuInteger(call.arg(2)));
    KZ_LOG_INFO("Rate track, id: %d, onlineId: %d, rate: %d \n", static_cast<int32_t>(runningId),
                static_cast<int32_t>(onlineId), static_cast<int32_t>(rating));
    UserTrackMenuSteps& steps = userTrackMenuSteps();
    // The rating goes two ways: once with the online id, and once to the active track under its
    // running id. The two calls take rating and running id in opposite order, and as both are
    // integers an exchange would still compile.
    steps.rateTrack(onlineId, rating, runningId);
    steps.rateActiveTrack(runningId, rating);
}

void loadUserTrackLeaderboardReplay(const MenuCallArguments& call)
{
    UserTrackMenuSteps& steps = userTrackMenuSteps();
    const auto runningId = static_cast<uint16_t>(menuInteger(call.get(0)));
    // The view and row below refer to the active track's leaderboards, so another track's id would
    // pick the wrong replay. The separate test for 0 is needed because 0 is what
    // clearActiveUserTrackForCache sets, and it could otherwise match while no track is active.
    if (runningId == 0 || runningId != steps.activeTrackRunningId()) {
        KZ_LOG_INFO("Tried to load replay for non-active track\n");
        return;
    }
    const int32_t view = menuInteger(call.get(1));
    const int32_t row = menuInteger(call.get(2));
    KZ_LOG_INFO("Loading replay for view %d, index %d\n", view, row);
    steps.downloadFullReplayForActiveTrack(view, row);
}

// Takes no track id: the four numbers apply to whichever track is active, so
// setActiveUserTrackForCache has to come first.
void getActiveUserTrackLeaderboard(const MenuCallArguments& call)
{
    userTrackMenuSteps().downloadLeaderboardForActiveTrack(menuInteger(call.get(0)), menuInteger(call.get(1)),
                                                           menuInteger(call.get(2)), menuInteger(call.get(3)));
}

// A text names an online track, a number a local one; anything else (NaN too) changes nothing.
void setActiveUserTrackForCache(const gameswf::fn_call& call)
{
    const gameswf::as_value& id = call.arg(0);
    if (id.is_string()) {
        const uint64_t onlineId = onlineIdArgument(id);
        KZ_LOG_INFO("Setting online track %lld as active\n", static_cast<long long>(onlineId));
        userTrackMenuSteps().setActiveTrackByOnlineId(onlineId);
    } else if (id.is_number() && !std::isnan(id.to_number())) {
        // Converting a double straight to 16 bits is undefined when the value does not fit, so it
        // goes through 64 bits and the mask: 65537 becomes 1 and -1 becomes 65535. NaN has no
        // integer value at all, hence the test before it.
        const auto runningId = static_cast<uint16_t>(static_cast<int64_t>(id.to_number()) & 0xFFFF);
        KZ_LOG_INFO("Setting locale track %d as active\n", static_cast<int32_t>(runningId));
        userTrackMenuSteps().setActiveTrackByRunningId(runningId);
    }
}

// Running id 0 stands for no active track; loadUserTrackLeaderboardReplay refuses it.
void clearActiveUserTrackForCache(const gameswf::fn_call&)
{
    userTrackMenuSteps().setActiveTrackByRunningId(0);
}

// The active track's medal result with the next medal's limits while one is left to win (gold
// stays the last one below licence level 5).
void getUserTrackResultInfo(const gameswf::fn_call& call)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return;
    // The result is set before anything is filled in, so the menus get an object even when there
    // is no run to show. The members added afterwards go into this same object.
    call.result->set_object(object);
    UserTrackMenuSteps::ActiveTrackResult run;
    if (!userTrackMenuSteps().activeTrackResult(run))
        return;
    // Formats with a single score value get neither the secondary label nor the secondary limit.
    const bool twoValues = ScoreMetaDataBitPacker::getScoreValueCount(run.scoreFormat) > 1;
    object->set_member("medal", gameswf::as_value(run.medal));
    object->set_member("medalOld", gameswf::as_value(run.medalOld));
    setText(*object, "primaryScoreLabel", ScoreMetaDataBitPacker::getLabelText(run.scoreFormat, 0).getData());
    if (twoValues)
        setText(*object, "secondaryScoreLabel", ScoreMetaDataBitPacker::getLabelText(run.scoreFormat, 1).getData());
    KZ_LOG_INFO("Current medal %d\n ", run.medal);
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // Without a medal manager the licence counts as level 0, which makes gold the last medal.
    const int32_t licence = medals != nullptr ? medals->getLicenseLevel() : 0;
    // From here on there must be a medal left to win. With gold, licence level 4 ends here and
    // level 5 goes on to show the next limits. The medals and labels set above stay in the result
    // either way.
    if (run.medal >= MedalManager::Platinum || (run.medal == MedalManager::Gold && licence < 5))
        return;
    // The clamp keeps the row within the four rows 0 to 3 that are read here. A medal of -1 gives
    // row 0, and any lower value is raised to row 0 as well.
    const int32_t next = std::clamp(run.medal + 1, 0, 3);
    const int32_t primary = run.limits[next][0];
    const int32_t secondary = run.limits[next][1];
    const std::string primaryText = ScoreMetaDataBitPacker::formatScoreValue(run.scoreFormat, 0, primary).getData();
    // This text is made even for formats with one value, because the log line prints it; the menus
    // get it only when twoValues holds.
    const std::string secondaryText = ScoreMetaDataBitPacker::formatScoreValue(run.scoreFormat, 1, secondary).getData();
    KZ_LOG_INFO("Next Medal Scores: raw %d %d, formatted %s %s\n", primary, secondary, primaryText.c_str(),
                secondaryText.c_str());
    setText(*object, "nextMedalPrimaryScoreLimit", primaryText);
    if (twoValues)
        setText(*object, "nextMedalSecondaryScoreLimit", secondaryText);
}

// Sharing and the track hub are allowed unless privilege 0 is refused.
void isSharingAllowed(const gameswf::fn_call& call)
{
    kz::system::System* system = kz::system::System::getInstance();
    // Levels 1 and 2 both count as allowed here, so a restricted profile may enter and hears of
    // its restriction only when requestFeeds looks at the level. Without a system or profile
    // manager the answer is no.
    call.result->set_bool(system != nullptr && system->m_profileManager != nullptr &&
                          system->m_profileManager->getPrivilege(0) != 0);
}

void isTrackSharingOnline(const gameswf::fn_call& call)
{
    call.result->set_bool(userTrackMenuSteps().isOnline());
}

// The state goes out as a plain number, so the menus depend on the numeric values behind it.
void getTMSDataState(const gameswf::fn_call& call)
{
    call.result->set_number(static_cast<float>(userTrackMenuSteps().getTMSDataState()));
}

// Reads the text and the friends' ids and sends nothing.
void sendTrackShareSpam(const gameswf::fn_call& call)
{
    const std::string text = call.arg(0).to_string();
    std::vector<uint64_t> friends;
    if (kz::online::FriendsClient* client = kz::online::FriendsClient::getInstance())
        for (int32_t i = 0; i < client->getFriendCount(); ++i)
            friends.push_back(client->getFriendId(static_cast<uint32_t>(i)));
    (void)text;
}

} // namespace user_track_fn

// Three of the names, for sharing, for the hub and for getting tracks, lead to the same
// isSharingAllowed. A change there changes all three answers.
const MenuNativeBinding kUserTrackNatives[] = {
    {"getInstantUserTrackInfo", user_track_fn::getInstantUserTrackInfo},
    {"startUserTrackInfoQuery", user_track_fn::startUserTrackInfoQuery},
    {"getUserTrackSettings", user_track_fn::getUserTrackSettings},
    {"hasStorageSpaceForSharing", user_track_fn::hasStorageSpaceForSharing},
    {"downloadTrack", user_track_fn::downloadTrack},
    {"cancelUserTrackDownload", user_track_fn::cancelUserTrackDownload},
    {"cancelTrackUpload", user_track_fn::cancelTrackUpload},
    {"startPlayUserTrack", user_track_fn::startPlayUserTrack},
    {"reportUserTrack", user_track_fn::reportUserTrack},
    {"rateUserTrack", user_track_fn::rateUserTrack},
    {"setActiveUserTrackForCache", user_track_fn::setActiveUserTrackForCache},
    {"clearActiveUserTrackForCache", user_track_fn::clearActiveUserTrackForCache},
    {"getUserTrackResultInfo", user_track_fn::getUserTrackResultInfo},
    {"isShareTracksAllowed", user_track_fn::isSharingAllowed},
    {"isTrackHubAllowed", user_track_fn::isSharingAllowed},
    {"isGetTracksAllowed", user_track_fn::isSharingAllowed},
    {"isTrackSharingOnline", user_track_fn::isTrackSharingOnline},
    {"getTMSDataState", user_track_fn::getTMSDataState},
    {"sendTrackShareSpam", user_track_fn::sendTrackShareSpam},
};
// Taken from the table's own size, so a new row needs no second edit.
const uint32_t kUserTrackNativeCount = static_cast<uint32_t>(std::size(kUserTrackNatives));

// None of these functions has a result to fill. What they start is reported later, as
// downloadUserTrackShowcaseReplay does with its callback, or is left to the menu steps.
const MenuDelayedBinding kUserTrackDelayed[] = {
    {"uploadTrack", user_track_fn::uploadTrack},
    {"downloadUserTrackShowcaseReplay", user_track_fn::downloadUserTrackShowcaseReplay},
    {"loadUserTrackLeaderboardReplay", user_track_fn::loadUserTrackLeaderboardReplay},
    {"getActiveUserTrackLeaderboard", user_track_fn::getActiveUserTrackLeaderboard},
};
const uint32_t kUserTrackDelayedCount = static_cast<uint32_t>(std::size(kUserTrackDelayed));
