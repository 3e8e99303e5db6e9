// The editor's track management from its menus: the editor states the menus switch to, new, loaded,
// saved, tested, renamed and deleted tracks, the user-track and example-track lists with the twelve
// feeds, and whether a save or a test drive is possible now.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFeedIcons.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"
#include "kz/system/kzProfileManager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <string>

namespace editor_ui_tracks {

// The largest snapshot a save takes: the loader's save buffer.
constexpr int32_t kLargestSavedTrack = Editor::kSaveBufferSize;
// Both ends of each range belong to it, as getExampleTracks compares with >= and <=. Ids outside
// the two ranges are not listed, and the highest, 61000, still fits the 16 bits of a track id.
constexpr int32_t kFirstXlastExample = 1000;
constexpr int32_t kLastXlastExample = 1099;
constexpr int32_t kFirstNumberedExample = 60001;
constexpr int32_t kLastNumberedExample = 61000;
// The profile-icon number of the players who see the numbered examples.
constexpr int32_t kNumberedExamplesIcon = 1;

// Indexed by feed number in buildFeeds, so the order here must follow the feed constants. A feed
// added without a name would leave a null entry to be localised.
const char* const kFeedNameIds[kFeedCount] = {
    "FEED_NAME_LATEST_DOWNLOADS", "FEED_NAME_LAST_PLAYED", "FEED_NAME_FRIEND_CREATED", "FEED_NAME_MY_TRACKS",
    "FEED_NAME_BEGINNER",         "FEED_NAME_EASY",        "FEED_NAME_MEDIUM",         "FEED_NAME_HARD",
    "FEED_NAME_EXTREME",          "FEED_NAME_ZORVAN",      "FEED_NAME_SUPERCROSS",     "FEED_NAME_SKILL",
};
// The track types of feeds 9, 10 and 11.
constexpr uint8_t kFeedTypes[] = {0, 2, 3};
// Difficulties 0 to 4 have a feed each; addTrackToFeeds leaves a higher one out of these feeds.
constexpr int32_t kDifficultyFeeds = 5;

GameBase* trackGame()
{
    return GameBase::getInstance();
}

Editor* trackEditor()
{
    GameBase* game = trackGame();
    return game != nullptr ? game->m_pEditor : nullptr;
}

Track* editedTrack()
{
    GameBase* game = trackGame();
    return game != nullptr ? game->m_pTrack : nullptr;
}

UserTrackManager* userTrackStore()
{
    GameBase* game = trackGame();
    return game != nullptr ? game->m_pUserTrackManager : nullptr;
}

// Keeps the low 16 bits of the menu's number, the width in which running ids are compared and
// which loadTrack and the store are given here.
uint16_t trackIdArgument(const gameswf::as_value& value)
{
    return static_cast<uint16_t>(menuInteger(value));
}

// The loaded track's running id as the lists compare it.
uint16_t loadedTrackId()
{
    const Editor* editor = trackEditor();
    // Without an editor the answer is the empty track id, the same one newCustomTrack loads.
    return editor != nullptr ? static_cast<uint16_t>(editor->getLoadedTrackSlot()) : Editor::kEmptyTrackId;
}

// The two ids of the active profile; both 0 without one.
void playerIds(uint64_t& first, uint64_t& second)
{
    // Cleared before the early return, so the caller never reads unset ids and can take 0 to mean
    // that there is no profile.
    first = 0;
    second = 0;
    kz::system::ProfileManager* profiles = ProfileStore::getManager();
    const kz::system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    if (profile == nullptr)
        return;
    first = profile->getId();
    second = profile->getOnlineId();
}

void setMember(gameswf::as_object& object, const char* name, const gameswf::as_value& value)
{
    object.set_member(name, value);
}

gameswf::as_value numberValue(int32_t value)
{
    return gameswf::as_value(static_cast<int>(value));
}

gameswf::as_value textValue(const kz::String& text)
{
    return gameswf::as_value(std::string(text.getData()));
}

// The localised text of the id with every carriage return taken out.
kz::String feedDisplayName(const char* id)
{
    std::string text = GameModeRace::localize(id).getData();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return kz::String(text.c_str());
}

// The place of the online id in the profile's list; -1 when it is not there.
int32_t positionIn(const std::vector<uint64_t>& list, uint64_t onlineId)
{
    // The first match counts. A smaller place means a more recent track, which buildFeeds relies
    // on when it sorts.
    const auto found = std::find(list.begin(), list.end(), onlineId);
    return found != list.end() ? static_cast<int32_t>(found - list.begin()) : -1;
}

// {"result", "reason"}: a possible action has an empty reason.
gameswf::as_value verdict(bool possible, const char* reasonId)
{
    // When no object can be made the page gets an empty value, with neither member in it.
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(object);
    setMember(*object, "result", gameswf::as_value(possible));
    // The reason is localised only for a refusal, so callers may pass a null id together with
    // true.
    setMember(*object, "reason", textValue(possible ? kz::String() : GameModeRace::localize(reasonId)));
    return held;
}

// The call's result {"tracks", "currentTrackIndex"} and whatever else fill adds: fill pushes the
// entries onto the list and answers the index of the loaded track among them (-1 when it is not).
template <typename Fill>
void answerTrackList(const gameswf::fn_call& call, Fill&& fill)
{
    // Creates the result and the list, lets fill push the entries, and attaches the list
    // afterwards. Fill runs before this function returns, so the callers' lambdas can capture
    // their locals by reference.
    gameswf::as_object* result = newMenuObject();
    gameswf::as_array* tracks = newMenuArray();
    // If either one cannot be made the call's result is left untouched and fill does not run.
    if (result == nullptr || tracks == nullptr)
        return;
    // Both are held by values before fill runs, since fill creates many more menu objects while
    // these two are not yet attached to anything.
    const gameswf::as_value heldResult(result);
    const gameswf::as_value heldTracks(tracks);
    const int32_t current = fill(*result, *tracks);
    setMember(*result, "tracks", heldTracks);
    setMember(*result, "currentTrackIndex", numberValue(current));
    *call.result = heldResult;
}

// One entry made by fill and pushed onto the list; false when the menus' player makes no more.
template <typename Fill>
bool pushTrackEntry(gameswf::as_array& tracks, Fill&& fill)
{
    gameswf::as_object* entry = newMenuObject();
    if (entry == nullptr)
        return false;
    const gameswf::as_value heldEntry(entry);
    // The entry is filled before it is pushed, so the list does not hold a half-made entry.
    fill(*entry);
    tracks.push(heldEntry);
    return true;
}

// ---- Delayed functions ----

void switchEditorState(int32_t type)
{
    // The type is used directly as an index into editorStates and must be one of the EditorState
    // types. Without an editor the request is dropped.
    if (Editor* editor = trackEditor())
        editor->setState(editorStates[type]);
}

void showEditorMenu(const MenuCallArguments&)
{
    switchEditorState(EditorState::TypeMenu);
}

void showEditor(const MenuCallArguments&)
{
    switchEditorState(EditorState::TypeMain);
}

// Sets how the test drive is to run and then switches to it. The order matters: the state must
// have its flag before setState makes it the current one.
void testCustomTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const bool fullRun = arguments.pop().to_bool();
    // The table holds base-class pointers, so the cast checks that this entry really is the test
    // drive state before the flag is set on it.
    if (auto* testDrive = dynamic_cast<EditorStateTestDrive*>(editorStates[EditorState::TypeTestDrive]))
        testDrive->setFullRun(fullRun);
    switchEditorState(EditorState::TypeTestDrive);
}

// A new track is a load of the empty track id; there is no separate call for creating one.
void newCustomTrack(const MenuCallArguments&)
{
    if (Editor* editor = trackEditor())
        editor->loadTrack(Editor::kEmptyTrackId, false);
}

// The false marks the id as one of the user's own tracks; loadExampleTrack makes the same call
// with true.
void loadCustomTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const uint16_t id = trackIdArgument(arguments.pop());
    if (Editor* editor = trackEditor())
        editor->loadTrack(id, false);
}

void loadExampleTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const uint16_t id = trackIdArgument(arguments.pop());
    if (Editor* editor = trackEditor())
        editor->loadTrack(id, true);
}

// Saves over the track with the given id, while saveNewCustomTrack below passes a name and no id.
void saveCustomTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const uint16_t id = trackIdArgument(arguments.pop());
    if (Editor* editor = trackEditor())
        editor->initSaveTrackOverwrite(id);
}

void saveNewCustomTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const kz::String name(arguments.pop().to_string().c_str());
    if (Editor* editor = trackEditor())
        editor->initSaveTrackNew(name);
}

// A store busy with another job refuses; the menus hear nothing of it.
void deleteTrack(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const uint16_t id = trackIdArgument(arguments.pop());
    if (UserTrackManager* store = userTrackStore())
        (void)store->startDeleteTrack(id);
}

void renameTrack(const MenuCallArguments& call)
{
    // The name is popped before the id. The pops must stay in this order, or the name would be
    // read as the id and the id as the name.
    MenuArgumentStack arguments(call);
    const kz::String name(arguments.pop().to_string().c_str());
    const uint16_t id = trackIdArgument(arguments.pop());
    // An empty name is refused before the store is asked, and the menus hear of it at once. For
    // other names this function sends no answer itself, and the store's return value is dropped.
    if (name.isEmpty()) {
        KZ_LOG_INFO("Tried to set empty name\n");
        FlashCallBacks::sendTrackRenameResult(false);
        return;
    }
    if (UserTrackManager* store = userTrackStore())
        (void)store->startRenameTrack(id, name);
}

// ---- Direct functions ----

void sortUserTracks(const gameswf::fn_call& call)
{
    // The order is set on the store alone; the page gets no list back from this call.
    if (UserTrackManager* store = userTrackStore())
        store->setSortOrder(menuInteger(call.arg(0)), 1);
}

void getTracks(const gameswf::fn_call& call)
{
    // The administrator check (its failure told to the sharing manager); the list does not wait
    // for it.
    if (GameBase* game = GameBase::getInstance(); game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->checkAdminStatus();
    // The three flags are independent. For example true, false, true lists the player's own tracks
    // that have an online id, without building feeds.
    const bool onlyMine = call.arg(0).to_bool();
    const bool withFeeds = call.arg(1).to_bool();
    const bool onlyShared = call.arg(2).to_bool();
    const uint16_t loaded = loadedTrackId();
    UserTrackManager* store = userTrackStore();
    FeedSources sources;
    // The two recent lists are fetched only when feeds are wanted, as addTrackToFeeds is their
    // only reader in this call.
    if (withFeeds && store != nullptr) {
        store->getLatestDownloads(sources.latestDownloads);
        store->getLastPlayed(sources.lastPlayed);
    }
    uint64_t secondId = 0;
    // Needed even without feeds, because the test for the player's own tracks below uses both ids.
    playerIds(sources.playerId, secondId);
    answerTrackList(call, [&](gameswf::as_object& result, gameswf::as_array& tracks) {
        // Collects, for each feed, indexes into tracks while the loop runs; buildFeeds turns them
        // into menu objects afterwards.
        FeedTrackLists lists;
        int32_t current = -1;
        const int count = store != nullptr ? store->getUserTrackCount() : 0;
        for (int j = 0; j < count; ++j) {
            const UserTrackInfo* listed = store->getUserTrackInfoAt(j);
            if (listed == nullptr)
                continue;
            // A copy: the list may change under the Menu thread once this call has read it.
            const UserTrackInfo info = *listed;
            // An online id of 0 marks a track that is not shared.
            if (onlyShared && info.onlineId == 0)
                continue;
            // Either of the profile's two ids makes the track the player's own. The flag both
            // filters the list and becomes the entry's mytrack member.
            const bool mine = info.creatorId == sources.playerId || info.creatorId == secondId;
            if (onlyMine && !mine)
                continue;
            // The size before the push is the place the entry will get. It differs from j once a
            // track is skipped: if track 0 is filtered out, track 1 gets index 0.
            const int32_t index = tracks.size();
            // When the menus' player makes no more objects the loop ends, and the entries pushed
            // so far are still sent, with their feeds if asked for.
            if (!pushTrackEntry(tracks, [&](gameswf::as_object& entry) { fillTrackInfo(info, entry, mine); }))
                break;
            // Comes after the push, so a feed does not name an index that has no entry. Feeds
            // store this index, not the track's id.
            if (withFeeds)
                addTrackToFeeds(info, lists, static_cast<uint16_t>(index), sources);
            if (info.runningId == loaded)
                current = index;
        }
        if (withFeeds) {
            gameswf::as_array* feeds = newMenuArray();
            // Without an array the result simply lacks the feeds member; the track list is not
            // affected.
            if (feeds != nullptr) {
                const gameswf::as_value heldFeeds(feeds);
                buildFeeds(*feeds, lists);
                setMember(result, "feeds", heldFeeds);
            }
        }
        return current;
    });
}

void getExampleTracks(const gameswf::fn_call& call)
{
    // Read once before the loop, so every example is compared with the same loaded track.
    const uint16_t loaded = loadedTrackId();
    GameBase* game = trackGame();
    kz::DynamicArray<TrackInfo*> infos;
    if (game != nullptr && game->m_pTrackInfoManager != nullptr)
        game->m_pTrackInfoManager->getSortedInfos(infos);
    // The numbered examples are for the players the title-managed developer list marks with icon 1;
    // nothing is listed without an active profile.
    uint64_t firstId = 0;
    uint64_t secondId = 0;
    playerIds(firstId, secondId);
    // The icon is looked up only for a real id. Without a profile it stays 0, which is not the
    // icon the numbered examples ask for.
    const int32_t playerIcon = firstId != 0 ? user_track_menu::profileIconOf(firstId) : 0;
    answerTrackList(call, [&](gameswf::as_object&, gameswf::as_array& tracks) {
        int32_t current = -1;
        for (int32_t i = 0; i < infos.getCount(); ++i) {
            const TrackInfo& info = *infos[i];
            const int32_t id = info.id;
            std::string name;
            // A numbered example is named from its id, such as "Track60001", and is passed over
            // for a player with another icon.
            if (id >= kFirstNumberedExample && id <= kLastNumberedExample) {
                if (playerIcon != kNumberedExamplesIcon)
                    continue;
                name = "Track" + std::to_string(id);
            } else if (id >= kFirstXlastExample && id <= kLastXlastExample) {
                char key[40];
                // The %02d is a minimum width, so id 1000 gives "TRACK_NAME_XLAST_1000". That is
                // 21 characters, well inside the 40 of key.
                std::snprintf(key, sizeof(key), "TRACK_NAME_XLAST_%02d", static_cast<int>(id));
                name = GameModeRace::localize(key).getData();
            } else {
                // An id in neither range is passed over, so a new range of examples needs its own
                // branch here.
                continue;
            }
            // Taken before the push as in getTracks, because skipped examples make i and the list
            // index drift apart.
            const int32_t index = tracks.size();
            const bool pushed = pushTrackEntry(tracks, [&](gameswf::as_object& entry) {
                setMember(entry, "name", gameswf::as_value(name));
                setMember(entry, "created", gameswf::as_value(std::string()));
                setMember(entry, "id", numberValue(id));
                setMember(entry, "difficulty", numberValue(info.difficulty));
                setMember(entry, "type", numberValue(info.mode));
                // Examples have no store record, so these members get fixed values: -1 is what
                // fillTrackInfo writes for a track that is not shared.
                setMember(entry, "shared", numberValue(-1));
                setMember(entry, "mytrack", gameswf::as_value(false));
                setMember(entry, "feedId", numberValue(0));
            });
            if (!pushed)
                break;
            // Only a named example can be the loaded track.
            if (id == loaded && id <= kLastXlastExample)
                current = index;
        }
        return current;
    });
}

void isTrackSaved(const gameswf::fn_call& call)
{
    const Editor* editor = trackEditor();
    UserTrackManager* store = userTrackStore();
    // A track counts as saved only if it has no changes since and the store knows the loaded id.
    // Without an editor or a store the answer is false.
    call.result->set_bool(editor != nullptr && !editor->isModified() && store != nullptr &&
                          store->getUserTrackInfo(loadedTrackId()) != nullptr);
}

void isTrackPlaced(const gameswf::fn_call& call)
{
    const Editor* editor = trackEditor();
    // The editor stays in ModeNewTrackStart until a new track has been put down; in any other mode
    // the track counts as placed.
    call.result->set_bool(editor != nullptr && editor->getMode() != Editor::ModeNewTrackStart);
}

// Checks in a fixed order and reports the first obstacle only: no placed track, then a driving
// line that is too long or too short, then one that is not smooth. A placed track is asked for
// first because the line checks mean little without one.
void isTestDrivePossible(const gameswf::fn_call& call)
{
    const Editor* editor = trackEditor();
    if (editor == nullptr || editor->getMode() == Editor::ModeNewTrackStart) {
        *call.result = verdict(false, "EDITOR_ERROR_TRACK_NOT_PLACED");
        return;
    }
    // Reads the status the editor has published rather than working out the driving line here, so
    // the answer is as recent as the last published line.
    const int32_t status = editor->getPublishedLineStatus();
    if (status == DrivingLine::StatusTooLong)
        *call.result = verdict(false, "EDITOR_ERROR_DRIVING_LINE_TOO_LONG");
    else if (status == DrivingLine::StatusTooShort)
        *call.result = verdict(false, "EDITOR_ERROR_DRIVING_LINE_TOO_SHORT");
    else if (editor->arePublishedLinesSmooth())
        *call.result = verdict(true, nullptr);
    else
        *call.result = verdict(false, "EDITOR_ERROR_DRIVING_LINE_TOO_CURVED");
}

void isSaveTrackPossible(const gameswf::fn_call& call)
{
    const Editor* editor = trackEditor();
    // Without an editor the size is 0, so the answer is that a save is possible. A snapshot
    // exactly as large as the buffer is still accepted.
    const int32_t size = editor != nullptr ? editor->getCurrentSnapshotSize() : 0;
    *call.result = verdict(size <= kLargestSavedTrack, "EDITOR_ERROR_FILE_SIZE_TOO_LARGE");
}

void medalTimesEdited(const gameswf::fn_call& call)
{
    Track* track = editedTrack();
    // A supercross track answers true whatever its settings say; for other modes the settings'
    // change mark decides. Without a track the answer is false.
    call.result->set_bool(track != nullptr && (track->getGameMode() == Track::kGameModeSupercross ||
                                               track->getSettings().getMedalLimitsChanged() != 0));
}

} // namespace editor_ui_tracks

namespace eut = editor_ui_tracks;

FeedTrackLists::FeedTrackLists()
{
    // Only the member lists get room in advance; the position lists are left as they are, since
    // just the two recent feeds use them.
    for (kz::DynamicArray<uint16_t>& list : members)
        list.reserve(1);
}

// Writes one user track's members onto an entry that already exists. The caller decides mine,
// because that needs the player's ids, which are not known here.
void fillTrackInfo(const UserTrackInfo& info, gameswf::as_object& entry, bool mine)
{
    eut::setMember(entry, "name", eut::textValue(info.getDisplayName()));
    eut::setMember(entry, "created", eut::textValue(GameUtils::formatDateFromGameSeconds(info.creationTime)));
    // The creation time goes out twice: as formatted text in created and as a plain number here.
    eut::setMember(entry, "rawdate", gameswf::as_value(static_cast<double>(info.creationTime)));
    eut::setMember(entry, "profileIcon", eut::numberValue(user_track_menu::profileIconOf(info.creatorId)));
    const uint64_t nemesis = user_track_menu::nemesisId();
    // A nemesis id of 0 means there is none. Without that test a track whose creator id is 0 would
    // be marked as the nemesis's.
    eut::setMember(entry, "nemesis", gameswf::as_value(nemesis != 0 && info.creatorId == nemesis));
    eut::setMember(entry, "id", eut::numberValue(info.runningId));
    eut::setMember(entry, "difficulty", eut::numberValue(info.difficulty));
    // The menus get 1 or -1 here, not a boolean.
    eut::setMember(entry, "shared", eut::numberValue(info.onlineId != 0 ? 1 : -1));
    if (kz::online::GamertagCacheClient* names = kz::online::GamertagCacheClient::getInstance()) {
        const kz::String name = names->getName(info.creatorId);
        // The member is left out when the cache has no name for the creator, so the page must cope
        // with an entry that lacks gamertag.
        if (!name.isEmpty())
            eut::setMember(entry, "gamertag", eut::textValue(name));
    }
    eut::setMember(entry, "type", eut::numberValue(info.type));
    eut::setMember(entry, "mytrack", gameswf::as_value(mine));
    // The online id has 64 bits and goes through menuIdValue, as numberValue would cut it to 32.
    eut::setMember(entry, "onlineId", menuIdValue(info.onlineId));
    KZ_LOG_INFO("getTracks, onlineId: %llu \n", static_cast<unsigned long long>(info.onlineId));
}

// Puts one track's list index into each feed it belongs to. The tests are separate, so a track can
// land in several feeds, for instance a recent, a difficulty and a type feed at once.
void addTrackToFeeds(const UserTrackInfo& info, FeedTrackLists& lists, uint16_t index, const FeedSources& sources)
{
    // The feed number is also the index into this array, which holds only while the two recent
    // feeds are numbers 0 and 1.
    const std::vector<uint64_t>* recent[2] = {&sources.latestDownloads, &sources.lastPlayed};
    for (int32_t feed = kFeedLatestDownloads; feed <= kFeedLastPlayed; ++feed) {
        const int32_t position = eut::positionIn(*recent[feed], info.onlineId);
        if (position < 0)
            continue;
        // Both lists grow together, so entry n of positions always describes entry n of members.
        // buildFeeds sorts by that pairing, and a push to just one of them would break it.
        lists.positions[feed].pushBack(position);
        lists.members[feed].pushBack(index);
    }
    if (info.creatorId == sources.playerId) {
        // The player's own tracks go here and are not tried against the friends list, so a track
        // is not in both feeds.
        lists.members[kFeedMyTracks].pushBack(index);
    } else if (kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance()) {
        if (friends->isFriend(info.creatorId))
            lists.members[kFeedFriendCreated].pushBack(index);
    }
    // The difficulty is the offset from the first difficulty feed: 2 lands in the third of the
    // five. The bound keeps higher values from running into the type feeds.
    if (info.difficulty < eut::kDifficultyFeeds)
        lists.members[kFeedFirstDifficulty + info.difficulty].pushBack(index);
    // The place in kFeedTypes is the offset from the first type feed, so type 2, at place 1, goes
    // to the second type feed. A type missing from the table, such as 1, gets no feed here.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(eut::kFeedTypes)); ++i)
        if (info.type == eut::kFeedTypes[i])
            lists.members[kFeedFirstType + i].pushBack(index);
}

// Makes one object per feed, in feed order and with an empty track list where nothing matched, so
// the page finds a feed at the index equal to its id.
void buildFeeds(gameswf::as_array& feeds, const FeedTrackLists& lists)
{
    for (int32_t feed = 0; feed < kFeedCount; ++feed) {
        gameswf::as_object* object = newMenuObject();
        gameswf::as_array* tracks = newMenuArray();
        // Stops at the first feed that cannot be made; the ones already pushed stay in the list.
        if (object == nullptr || tracks == nullptr)
            return;
        const gameswf::as_value heldObject(object);
        const gameswf::as_value heldTracks(tracks);
        const kz::DynamicArray<uint16_t>& members = lists.members[feed];
        // Sorts places within members instead of members itself, because positions is reached by
        // the same places. With members 4, 7, 9 and positions 2, 0, 1 the order becomes 1, 2, 0
        // and the feed lists 7, 9, 4.
        std::vector<int32_t> order(static_cast<size_t>(members.getCount()));
        std::iota(order.begin(), order.end(), 0);
        if (feed == kFeedLatestDownloads || feed == kFeedLastPlayed) {
            // The most recent first; tracks that share an online id keep their list order.
            const kz::DynamicArray<int32_t>& positions = lists.positions[feed];
            std::stable_sort(order.begin(), order.end(),
                             [&positions](int32_t a, int32_t b) { return positions[a] < positions[b]; });
        }
        // What is pushed is an index into the tracks list of the same answer, so feeds are valid
        // only together with the list they came with.
        for (const int32_t member : order)
            tracks->push(eut::numberValue(members[member]));
        eut::setMember(*object, "name", eut::textValue(eut::feedDisplayName(eut::kFeedNameIds[feed])));
        eut::setMember(*object, "id", eut::numberValue(feed));
        eut::setMember(*object, "icon",
                       gameswf::as_value(std::string(kFeedIconFolder) + feedIconName(feed) + kFeedIconExtension));
        eut::setMember(*object, "tracks", heldTracks);
        feeds.push(heldObject);
    }
}

// These run during the menu's call and write call.result, apart from sortUserTracks, which sets no
// result.
const MenuNativeBinding kEditorTrackNatives[] = {
    {"sortUserTracks", eut::sortUserTracks},
    {"getTracks", eut::getTracks},
    {"getExampleTracks", eut::getExampleTracks},
    {"isTrackSaved", eut::isTrackSaved},
    {"isTrackPlaced", eut::isTrackPlaced},
    {"isTestDrivePossible", eut::isTestDrivePossible},
    {"isSaveTrackPossible", eut::isSaveTrackPossible},
    {"medalTimesEdited", eut::medalTimesEdited},
};
// Taken from the table itself, so a new row needs no change here.
const uint32_t kEditorTrackNativeCount = static_cast<uint32_t>(std::size(kEditorTrackNatives));

// The names are matched by the menus as written, and their capitals differ from row to row:
// "ShowEditor" but "deleteTrack". Functions here have no result to fill.
const MenuDelayedBinding kEditorTrackDelayed[] = {
    {"ShowEditorMenu", eut::showEditorMenu},   {"ShowEditor", eut::showEditor},
    {"TestCustomTrack", eut::testCustomTrack}, {"NewCustomTrack", eut::newCustomTrack},
    {"LoadCustomTrack", eut::loadCustomTrack}, {"LoadExampleTrack", eut::loadExampleTrack},
    {"SaveCustomTrack", eut::saveCustomTrack}, {"SaveNewCustomTrack", eut::saveNewCustomTrack},
    {"deleteTrack", eut::deleteTrack},         {"renameTrack", eut::renameTrack},
};
const uint32_t kEditorTrackDelayedCount = static_cast<uint32_t>(std::size(kEditorTrackDelayed));
