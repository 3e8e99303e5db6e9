#pragma once

// The functions the track editor's menus call: 76 names, each either a direct native answered
// inside the menu call on the Menu thread, or a delayed function queued as a DOMenuCall on row 0
// or row 5 and run on the main thread between frames (every due row-0 call of a pass before every
// row-5 call). The editor's track management, its modes, settings and status, the track settings'
// environment and music pages, the object browser, the property sheet and the share page are
// handled here; the game-mode page's setter still has its stand-in.

#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "kz/base/kzDynamicArray.h"

#include <cstdint>
#include <string>
#include <vector>

class Track;
class TrackSettings;
struct UserTrackInfo;
namespace gameswf {
class as_array;
class as_object;
class as_value;
} // namespace gameswf
namespace kz {
class FlashMenuHost;
class String;
} // namespace kz

// One row of the editor's table: the name and its row, or kEditorDirectCall for a direct native.
struct EditorMenuFunction {
    const char* name;
    int32_t row;
};
constexpr int32_t kEditorDirectCall = -1;
constexpr int32_t kEditorSettingsRow = 0;
constexpr int32_t kEditorTrackRow = 5;

// The 76 rows in registration order.
extern const EditorMenuFunction kEditorMenuFunctions[];
extern const uint32_t kEditorMenuFunctionCount;

// Binds every row on the host, in table order: the delayed names through
// registerDelayedMenuFunction, the direct ones as natives. A row whose handler is not part of the
// game yet gets the stand-in.
void registerEditorUiBindings(kz::FlashMenuHost* host);

// The handlers of the track management (tEditorUiBindingsTracks.cpp), of the modes, settings and
// status (tEditorUiBindingsModes.cpp), by name.
extern const MenuNativeBinding kEditorTrackNatives[];
extern const uint32_t kEditorTrackNativeCount;
extern const MenuDelayedBinding kEditorTrackDelayed[];
extern const uint32_t kEditorTrackDelayedCount;
extern const MenuNativeBinding kEditorModeNatives[];
extern const uint32_t kEditorModeNativeCount;
extern const MenuDelayedBinding kEditorModeDelayed[];
extern const uint32_t kEditorModeDelayedCount;
// The track settings pages (tEditorUiBindingsEnvironment.cpp): the environment, the music and the
// environment export.
extern const MenuNativeBinding kEditorEnvironmentNatives[];
extern const uint32_t kEditorEnvironmentNativeCount;
extern const MenuDelayedBinding kEditorEnvironmentDelayed[];
extern const uint32_t kEditorEnvironmentDelayedCount;
// The object browser (tEditorUiBindingsObjects.cpp).
extern const MenuNativeBinding kEditorObjectNatives[];
extern const uint32_t kEditorObjectNativeCount;
extern const MenuDelayedBinding kEditorObjectDelayed[];
extern const uint32_t kEditorObjectDelayedCount;
// The property sheet (tEditorUiBindingsProperties.cpp).
extern const MenuNativeBinding kEditorPropertyNatives[];
extern const uint32_t kEditorPropertyNativeCount;
extern const MenuDelayedBinding kEditorPropertyDelayed[];
extern const uint32_t kEditorPropertyDelayedCount;
// The share page (tEditorUiBindingsSharing.cpp).
extern const MenuNativeBinding kEditorSharingNatives[];
extern const uint32_t kEditorSharingNativeCount;
extern const MenuDelayedBinding kEditorSharingDelayed[];
extern const uint32_t kEditorSharingDelayedCount;

// A delayed call's arguments as the editor's handlers take them: the last one first; past the
// first, undefined.
class MenuArgumentStack {
public:
    explicit MenuArgumentStack(const MenuCallArguments& call) : m_call(call), m_left(call.count) {}
    const gameswf::as_value& pop();
    uint32_t getLeft() const { return m_left; }

private:
    const MenuCallArguments& m_call;
    uint32_t m_left;
};

// The entries' "name" members as text, compared without regard to letter case (ASCII).
bool objectEntryNameLess(const gameswf::as_value& a, const gameswf::as_value& b);
bool objectEntryNameGreater(const gameswf::as_value& a, const gameswf::as_value& b);
// Sorts entries first..last (inclusive) of the array in place by name: a quicksort on the middle
// element, insertion sort below 17 entries, heap sort past the depth count's 41st level. Entries
// with equal names may end in any order. Indices outside the array sort nothing.
void sortObjectEntriesByName(gameswf::as_array& entries, int32_t first, int32_t last, int32_t depth);

// ---- Sharing (tEditorUiBindingsSharing.cpp) ----

// The saved-videos folder under the documents folder ("Halvorn", "Zorvan Quellion Brimmel
// Edition", "SavedVideos", each made when missing) with a trailing "/"; empty when it cannot be
// found or made.
std::string savedVideosFolder();
// The video site's title of a replay file: "Zorvan Replay " and the file name after the last "/"
// without its five-character ending; the prefix alone for a path without a "/".
std::string replayUploadTitle(const std::string& path);
// A wall post as the menus ask for it: items 1 to 6 of a call of 2 to 9 arguments are the message,
// the link switch, the picture, the name, the caption switch and the description; a switch that is
// not empty sends the game's web site. Every field is empty for a call of other lengths.
struct WallPost {
    std::string message;
    std::string link;
    std::string picture;
    std::string name;
    std::string caption;
    std::string description;
};
WallPost readWallPost(const MenuCallArguments& call, const std::string& website);
// The game's web-site address of the engine configuration's <sharing website="...">.
std::string gameWebsite();

// ---- User-track lists (tEditorUiBindingsTracks.cpp) ----

// The editor's twelve user-track feeds.
constexpr int32_t kFeedCount = 12;
constexpr int32_t kFeedLatestDownloads = 0;
constexpr int32_t kFeedLastPlayed = 1;
constexpr int32_t kFeedFriendCreated = 2;
constexpr int32_t kFeedMyTracks = 3;
constexpr int32_t kFeedFirstDifficulty = 4;
constexpr int32_t kFeedFirstType = 9;

// The members of each feed as indices into the call's "tracks" array, and for feeds 0 and 1 the
// position of each member's online id in the profile's list.
struct FeedTrackLists {
    kz::DynamicArray<uint16_t> members[kFeedCount];
    kz::DynamicArray<int32_t> positions[2];

    FeedTrackLists();
};

// The profile's lists and the player the feeds are made for.
struct FeedSources {
    std::vector<uint64_t> latestDownloads;
    std::vector<uint64_t> lastPlayed;
    uint64_t playerId = 0;
};

// The members of a user-track entry, in the menus' order.
void fillTrackInfo(const UserTrackInfo& info, gameswf::as_object& entry, bool mine);
// The index joins every feed whose rule the track meets.
void addTrackToFeeds(const UserTrackInfo& info, FeedTrackLists& lists, uint16_t index, const FeedSources& sources);
// The twelve feed objects appended to the array: feeds 0 and 1 by the tracks' places in the
// profile's lists (the most recent first), the others in list order.
void buildFeeds(gameswf::as_array& feeds, const FeedTrackLists& lists);

// ---- Track settings (tEditorUiBindingsGameMode.cpp, tEditorUiBindingsExport.cpp) ----

// The "gameMode" member of the track settings: the modes the editor kind offers with the track's
// selected, then its game character, supercross gap, skill-game scores (a score's target as the
// handle of its object), medal limits, difficulty, description and allowed bikes.
gameswf::as_value buildGameModePage(Track& track);
// The delayed menu function: the edited page into the track, which enters or leaves supercross
// when the mode changes to or from it. Choices the lists do not hold are kept with a warning.
void setGameModeSettings(const MenuCallArguments& call);
// The time-of-day and weather values as "environmentSetting.xml" holds them, written to path in
// one replacement; false (logged, the earlier file kept) when it cannot be written.
bool writeEnvironmentSettings(const TrackSettings& settings, const kz::String& path);
// The delayed menu function: the export into the file manager's working folder.
void saveEnvironmentSettings(const MenuCallArguments& call);
