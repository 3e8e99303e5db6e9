// The game-to-menu calls of the track hub's lists: online feeds, search results and the details
// panel of one user track, each entry matched with the player's own tracks on this machine.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFeedIcons.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cstring>
#include <string>

namespace flash_lists {

// An online id as the local-track index's key, spread by the 64-bit mix.
struct OnlineTrackKey {
    // The constructor of LocalTrackIndex never inserts 0, so looking up this default finds
    // nothing.
    uint64_t id = 0;
    bool operator==(const OnlineTrackKey& other) const { return id == other.id; }
};

} // namespace flash_lists

// The specialization has to be declared at this point: after the key type, before LocalTrackIndex
// instantiates the map with it, and outside flash_lists because the primary template belongs to
// kz.
template <>
struct kz::HashMapKey<flash_lists::OnlineTrackKey> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const flash_lists::OnlineTrackKey& key)
    {
        // Only the low 32 bits of the mixed id are kept. Two ids that agree in them still stay
        // separate keys, because operator== compares the full 64 bits.
        return static_cast<uint32_t>(kz::hash64shift(key.id));
    }
};

namespace flash_lists {

using Record = Pallastre::PalUGCDownloadedMetaData;
using Value = gameswf::as_value;

// Goes to the movie unchanged as the track's id member, telling it that the entry has no local
// copy.
constexpr int32_t kNotStoredHere = -1;
// Medals count from -1 for none up to this value, and the limits of the next medal are read at the
// current medal plus one, so rows 0 to 3 of medalLimits are used.
constexpr int32_t kHighestMedal = 3;
// A player holding this medal sees the limits of the following one only from licence level
// kLicenceForLastMedal upward.
constexpr int32_t kMedalNeedingLicence = 2;
constexpr int32_t kLicenceForLastMedal = 5;
// The number of low bits of allowedBikes that are examined; each set bit is sent as its bit
// number.
constexpr int32_t kBikeBits = 8;

// The player's tracks on this machine by online id, built once per list call; empty while the
// user-track manager runs a job (it lists no tracks then). A later track with the same online id
// replaces the earlier.
class LocalTrackIndex {
public:
    // Tracks that have no online id are left out. Without a game or a user-track manager the count
    // is 0 and every lookup answers kNotStoredHere.
    LocalTrackIndex()
    {
        GameBase* game = GameBase::getInstance();
        UserTrackManager* tracks = game != nullptr ? game->m_pUserTrackManager : nullptr;
        const int count = tracks != nullptr ? tracks->getUserTrackCount() : 0;
        for (int i = 0; i < count; ++i) {
            const UserTrackInfo* info = tracks->getUserTrackInfoAt(i);
            if (info != nullptr && info->onlineId != 0)
                m_tracks.insert(OnlineTrackKey{info->onlineId}, static_cast<int32_t>(info->runningId));
        }
    }
    // The running id of the local track, -1 for an online id not stored here.
    int32_t find(uint64_t onlineId) const
    {
        const int32_t* id = m_tracks.find(OnlineTrackKey{onlineId});
        return id != nullptr ? *id : kNotStoredHere;
    }

private:
    kz::HashMap<OnlineTrackKey, int32_t> m_tracks;
};

// What every entry of one list call compares with.
struct ListContext {
    // Building the index walks all local tracks, so one context is made per list call and passed
    // by reference to each entry; all entries are then matched against the same snapshot.
    LocalTrackIndex local;
    user_track_menu::CurrentPlayer player = user_track_menu::currentPlayer();
    uint64_t nemesis = user_track_menu::nemesisId();
};

std::string decimal(int64_t value)
{
    return std::to_string(value);
}

// The upload date in the locale's date order, and as seconds from the game's epoch (the low 32
// bits as a signed number).
GameUtils::SystemTime uploadTime(const Record& record)
{
    // Both the formatted date and rawDate start from this conversion, so the two members of an
    // entry describe the same moment.
    GameUtils::SystemTime time;
    time.year = record.creationDate.year;
    time.month = record.creationDate.month;
    time.dayOfWeek = record.creationDate.dayOfWeek;
    time.day = record.creationDate.day;
    time.hour = record.creationDate.hour;
    time.minute = record.creationDate.minute;
    time.second = record.creationDate.second;
    time.milliseconds = record.creationDate.milliseconds;
    return time;
}

Value rawDate(const Record& record)
{
    // The cast to unsigned drops the high bits and the cast to signed reinterprets the rest:
    // 2147483647 seconds stays as it is, while 2147483648 is sent as -2147483648.
    const auto seconds = static_cast<uint32_t>(GameUtils::systemTimeToGameSeconds(uploadTime(record)));
    return Value(static_cast<double>(static_cast<int32_t>(seconds)));
}

// The tag ids in slot order up to the first empty slot (-1).
gameswf::as_array* listTags(const int32_t* tags)
{
    // The slots {7, 12, -1, 3} give [7, 12], as nothing after the first empty slot is read. The
    // result is null when the array cannot be created, which the callers check.
    gameswf::as_array* array = newMenuArray();
    for (int i = 0; array != nullptr && i < 4 && tags[i] != -1; ++i)
        array->push(Value(static_cast<double>(tags[i])));
    return array;
}

// The administrator role of the sharing manager's user.
bool userIsAdministrator()
{
    // Without a game or a sharing manager the answer is no.
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pSharingManager != nullptr && game->m_pSharingManager->isAdministrator();
}

// A track of a feed, members in the menus' order.
gameswf::as_object* feedTrack(const ListContext& context, const Record& record)
{
    // Returns null when the object or its tag list cannot be created; onlineFeedLoaded then leaves
    // this entry out and carries on with the next.
    gameswf::as_object* track = newMenuObject();
    gameswf::as_array* tags = listTags(record.tags);
    if (track == nullptr || tags == nullptr)
        return nullptr;
    track->set_member("name", Value(record.name.getData()));
    // This is the running id of the local copy, or -1; the online id travels separately in the
    // next member.
    track->set_member("id", Value(static_cast<double>(context.local.find(record.contentId))));
    track->set_member("onlineId", menuIdValue(record.contentId));
    track->set_member("creator", Value(record.creatorName.getData()));
    track->set_member("profileIcon", Value(static_cast<double>(user_track_menu::profileIconOf(record.creator))));
    // A nemesis id of 0 means there is none, so a record whose creator is 0 must not match it.
    track->set_member("nemesis", Value(context.nemesis != 0 && record.creator == context.nemesis));
    // The member is set only when true. For other creators' tracks it is absent, which the movie
    // reads as undefined rather than false.
    if (context.player.signedIn && record.creator == context.player.id)
        track->set_member("myTrack", Value(true));
    track->set_member("date", Value(GameUtils::formatDate(uploadTime(record)).getData()));
    track->set_member("rawdate", rawDate(record));
    track->set_member("type", Value(static_cast<double>(record.mode)));
    track->set_member("difficulty", Value(static_cast<double>(record.difficulty)));
    track->set_member("leaderboardId", menuIdValue(record.contentIdCopy));
    track->set_member("description", Value(record.description.getData()));
    track->set_member("rating", Value(static_cast<double>(record.rating)));
    // Sent as text here, whereas resultTrack sends the same count as a number; a script reading
    // both kinds of entry has to cope with either.
    track->set_member("ratingCount", Value(decimal(record.ratingCount)));
    track->set_member("downloads", Value(static_cast<double>(record.downloads)));
    track->set_member("tags", Value(tags));
    return track;
}

// A track of the search results (or of the feeds' common list), members in the menus' order.
gameswf::as_object* resultTrack(const ListContext& context, const Record& record, bool admin)
{
    // Follows the same null rule as feedTrack, and adds the feed id and the administrator mark to
    // the entry.
    gameswf::as_object* track = newMenuObject();
    gameswf::as_array* tags = listTags(record.tags);
    if (track == nullptr || tags == nullptr)
        return nullptr;
    track->set_member("id", Value(static_cast<double>(context.local.find(record.contentId))));
    track->set_member("onlineId", menuIdValue(record.contentId));
    track->set_member("feedId", Value(static_cast<double>(record.feedId)));
    track->set_member("leaderboardId", menuIdValue(record.contentIdCopy));
    track->set_member("name", Value(record.name.getData()));
    track->set_member("date", Value(GameUtils::formatDate(uploadTime(record)).getData()));
    track->set_member("rawdate", rawDate(record));
    track->set_member("creator", Value(record.creatorName.getData()));
    track->set_member("profileIcon", Value(static_cast<double>(user_track_menu::profileIconOf(record.creator))));
    track->set_member("nemesis", Value(context.nemesis != 0 && record.creator == context.nemesis));
    // By id, as in the feeds (the creator's name is not unique).
    if (context.player.signedIn && record.creator == context.player.id)
        track->set_member("myTrack", Value(true));
    track->set_member("type", Value(static_cast<double>(record.mode)));
    track->set_member("difficulty", Value(static_cast<double>(record.difficulty)));
    track->set_member("description", Value(record.description.getData()));
    track->set_member("dlcRequired", Value(false));
    track->set_member("rating", Value(static_cast<double>(record.rating)));
    track->set_member("ratingCount", Value(static_cast<double>(record.ratingCount)));
    track->set_member("myRating", Value(0));
    track->set_member("downloads", Value(static_cast<double>(record.downloads)));
    track->set_member("tags", Value(tags));
    track->set_member("favourite", Value(false));
    // The caller reads the role once for the whole list, so every entry of one call carries the
    // same value.
    track->set_member("admin", Value(admin));
    return track;
}

// A null icon leaves the icon member out altogether; the single heading of a plain search is made
// that way.
gameswf::as_object* feedObject(const char* name, int32_t id, const char* icon)
{
    gameswf::as_object* feed = newMenuObject();
    if (feed == nullptr)
        return nullptr;
    feed->set_member("name", Value(name));
    feed->set_member("id", Value(static_cast<double>(id)));
    // The icon text is just the bare name, which is completed here with the folder in front and
    // the extension behind.
    if (icon != nullptr)
        feed->set_member("icon", Value(std::string(kFeedIconFolder) + icon + kFeedIconExtension));
    return feed;
}

} // namespace flash_lists

// Null records or a count of 0 still send the call with an empty list, so the movie hears about
// the feed either way. The index is passed through for the movie to tell which feed was loaded.
void FlashCallBacks::onlineFeedLoaded(int32_t feedIndex, const Pallastre::PalUGCDownloadedMetaData* records,
                                      int32_t count)
{
    using namespace flash_lists;
    // Called by the sharing code's completions, off the Menu row.
    const MenuHeapLock heap;
    gameswf::as_array* tracks = newMenuArray();
    // Without the array there is nothing to send: the loss is logged and no menu call is queued.
    if (tracks == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.onlineFeedLoaded");
        return;
    }
    // Holds the array while the entries are created, and is then handed to the queued call.
    const Value keep(tracks);
    const ListContext context;
    // Entries that could not be created are skipped, so the list may be shorter than count.
    for (int32_t i = 0; records != nullptr && i < count; ++i)
        if (gameswf::as_object* track = feedTrack(context, records[i]))
            tracks->push(Value(track));
    queueMenuCall(kMenuRow, "MenuManager.execute.onlineFeedLoaded", static_cast<double>(feedIndex), keep);
}

void FlashCallBacks::sendUserTrackOnlineSearchResultsFailed()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.sendUserTrackOnlineSearchResultsFailed");
}

// Serves two uses. In feeds mode the first list holds one heading per feed; otherwise it holds a
// single search heading with id -1. The records are turned into entries the same way in both.
void FlashCallBacks::sendUserTrackOnlineSearchResults(int32_t count, const Pallastre::PalUGCDownloadedMetaData* records,
                                                      bool feedsMode, int32_t feedCount,
                                                      const kz::DynamicArray<kz::String>* feeds)
{
    using namespace flash_lists;
    // Null records mean the request failed, and the failure call replaces the results. A search
    // that found nothing must pass a non-null pointer with count 0, which sends an empty list.
    if (records == nullptr) {
        KZ_LOG_INFO("Search failed: Network error\n");
        sendUserTrackOnlineSearchResultsFailed();
        return;
    }
    const MenuHeapLock heap;
    gameswf::as_array* feedList = newMenuArray();
    gameswf::as_array* results = newMenuArray();
    if (feedList == nullptr || results == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.sendUserTrackOnlineSearchResults");
        return;
    }
    const Value keepFeeds(feedList);
    const Value keepResults(results);
    // The number of headings is limited by both feedCount and the complete pairs of texts. Five
    // texts make 5 / 2 = 2 headings, and the fifth is ignored.
    if (feedsMode) {
        // Two texts per feed: the display name, then the icon id.
        const int32_t headers = feeds != nullptr ? feeds->getCount() / 2 : 0;
        // Feed i takes texts 2i and 2i + 1, so feed 1 uses texts 2 and 3. Its id is its position,
        // which stays correct even if an earlier heading could not be created.
        for (int32_t i = 0; i < feedCount && i < headers; ++i)
            if (gameswf::as_object* feed = feedObject((*feeds)[2 * i].getData(), i, (*feeds)[2 * i + 1].getData()))
                feedList->push(Value(feed));
    } else if (gameswf::as_object* feed =
                   feedObject(GameModeRace::localize("TRACK_HUB_SEARCH_RESULTS_TITLE").getData(), -1, nullptr)) {
        feedList->push(Value(feed));
    }
    KZ_LOG_INFO("item count: %d\n", static_cast<int>(count));
    const ListContext context;
    // Read before the loop because the role does not depend on the record.
    const bool admin = userIsAdministrator();
    for (int32_t i = 0; i < count; ++i)
        if (gameswf::as_object* track = resultTrack(context, records[i], admin))
            results->push(Value(track));
    queueMenuCall(kMenuRow, "MenuManager.execute.sendUserTrackOnlineSearchResults", keepFeeds, keepResults);
}

// Fills one panel object from the track's metadata. The score labels and the next medal's limits
// are added only on request, and members that do not apply are left out instead of being sent
// empty.
void FlashCallBacks::sendUserTrackDetails(uint16_t trackId, const TrackMetadata& details, bool withScoreLabels,
                                          uint64_t playerScoreId, int32_t playerMedal, bool administrator)
{
    using namespace flash_lists;
    const MenuHeapLock heap;
    gameswf::as_object* panel = newMenuObject();
    gameswf::as_array* bikes = newMenuArray();
    gameswf::as_array* tags = newMenuArray();
    if (panel == nullptr || bikes == nullptr || tags == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.sendUserTrackDetails");
        return;
    }
    const Value keep(panel);
    panel->set_member("id", Value(static_cast<int>(trackId)));
    KZ_LOG_INFO("Online data: rating %d ratingCount %d downloads %d banned %d admin %d\n",
                static_cast<int>(details.rating), static_cast<int>(details.ratingCount),
                static_cast<int>(details.downloads), static_cast<int>(details.banned), administrator ? 1 : 0);
    panel->set_member("rating", Value(static_cast<double>(details.rating)));
    // The count goes as text, as in the feed entries.
    panel->set_member("ratingCount", Value(std::to_string(details.ratingCount)));
    panel->set_member("downloads", Value(static_cast<double>(details.downloads)));
    panel->set_member("banned", Value(static_cast<int>(details.banned)));
    panel->set_member("admin", Value(administrator));
    // Turns the mask into a list of bit numbers: a mask of 5 has bits 0 and 2 set and gives [0,
    // 2].
    for (int32_t bit = 0; bit < kBikeBits; ++bit)
        if ((details.allowedBikes & (1u << bit)) != 0)
            bikes->push(Value(bit));
    panel->set_member("allowedBikes", Value(bikes));
    // Without a score id the given medal is ignored and -1 stands for no medal. The same value
    // later selects which medal limits are shown.
    const int32_t medal = playerScoreId != 0 ? playerMedal : -1;
    // The stored description is a fixed field: at most its length, terminated or not.
    const std::string description(details.description, strnlen(details.description, sizeof(details.description)));
    panel->set_member("myRating", Value(static_cast<double>(details.myRating)));
    panel->set_member("medal", Value(medal));
    panel->set_member("description", Value(description));
    panel->set_member("multiController", Value(details.multiController != 0));
    KZ_LOG_INFO("Track description sent: %s\n", description.c_str());
    KZ_LOG_INFO("Multicontroller %d ?\n", static_cast<int>(details.multiController));
    // Empty slots are skipped here instead of ending the list as in listTags: {7, -1, 3, -1} gives
    // [7, 3], where listTags would give [7].
    for (const int32_t tag : details.tags)
        if (tag != -1)
            tags->push(Value(static_cast<double>(tag)));
    panel->set_member("tags", Value(tags));
    if (withScoreLabels) {
        const uint64_t word = details.scoreFormats;
        // With a single value both secondary members stay unset.
        const bool twoValues = ScoreMetaDataBitPacker::getScoreValueCount(word) > 1;
        panel->set_member("primaryScoreLabel", Value(ScoreMetaDataBitPacker::getLabelText(word, 0).getData()));
        if (twoValues)
            panel->set_member("secondaryScoreLabel", Value(ScoreMetaDataBitPacker::getLabelText(word, 1).getData()));
        // The next medal's limits, but none past the highest, and the highest only for a rider of
        // the last licence.
        const MedalManager* medals = PlayerProfileData::gameMedals();
        // A missing medal manager counts as licence 0, which withholds the limits of the last
        // medal.
        const int32_t licence = medals != nullptr ? medals->getLicenseLevel() : 0;
        // Clamping at -1 keeps current + 1 from going below row 0 of medalLimits; the comparison
        // with kHighestMedal guards the upper end.
        const int32_t current = medal < -1 ? -1 : medal;
        // Medal -1 shows row 0 and medal 1 shows row 2. Medal 2 shows row 3 at licence 5 but
        // nothing at licence 4, and medal 3 has no next row.
        if (current < kHighestMedal && (current != kMedalNeedingLicence || licence >= kLicenceForLastMedal)) {
            const int32_t* limits = details.medalLimits[current + 1];
            // The limits are stored one number per value, so they go straight to the formatter
            // without the decoding step that a packed leaderboard score needs.
            panel->set_member("nextMedalPrimaryScoreLimit",
                              Value(ScoreMetaDataBitPacker::formatScoreValue(word, 0, limits[0]).getData()));
            if (twoValues)
                panel->set_member("nextMedalSecondaryScoreLimit",
                                  Value(ScoreMetaDataBitPacker::formatScoreValue(word, 1, limits[1]).getData()));
        }
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.sendUserTrackDetails", keep);
}

// Calls the same menu function as sendUserTrackDetails, but with a panel holding just the id, the
// creator and the icon. A script handling that function must therefore accept panels in which the
// other members are undefined.
void FlashCallBacks::sentUserTrackGamertag(uint16_t trackId, const char* creatorName, uint64_t creatorId, bool queued,
                                           int32_t frames)
{
    // A null name becomes empty text, because the pointer is used both by the %s of the log line
    // and as a string value.
    const char* name = creatorName != nullptr ? creatorName : "";
    KZ_LOG_INFO("sending user track creator for rid %d, creator: %s\n", static_cast<int>(trackId), name);
    const MenuHeapLock heap;
    gameswf::as_object* panel = newMenuObject();
    if (panel == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.sendUserTrackDetails");
        return;
    }
    const Value keep(panel);
    panel->set_member("id", Value(static_cast<int>(trackId)));
    panel->set_member("creator", Value(name));
    panel->set_member("profileIcon", Value(static_cast<double>(user_track_menu::profileIconOf(creatorId))));
    const char* path = "MenuManager.execute.sendUserTrackDetails";
    // The frames argument matters only on the queued path; the direct call reaches the movie
    // before this method returns.
    if (queued)
        queueOperation(new DOFlashCallBack(path, keep), kMenuRow, frames);
    else
        callFunction(path, keep);
}
