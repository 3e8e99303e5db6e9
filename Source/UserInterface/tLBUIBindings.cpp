// The leaderboard menus' functions: which source the rows come from (the local score table, the
// window of one online leaderboard or the friends' rows of the selected event's tracks), the rows
// laid out by leaderboard kind with placeholders for rows not at hand, the cache indices, and the
// event and track selection. The filter of the last fetch is the one piece of state kept here.

#include "Source/UserInterface/tLBUIBindings.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGlobalScoreCalculator.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionStandIns.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/content/tEventInfo.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/stats/tMyStatsLoader.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace lb_menu {

// The filter of the last fetch: 0 friends, 1 and 2 further online views, 3 local scores.
constexpr int32_t kLocalFilter = 3;
// The value before the first fetch and after a reset. The code below tests only for kLocalFilter,
// so with -1 the rows are looked for in the online manager.
constexpr int32_t kNoFilter = -1;
// Written by startLBFetch, trackSelectionChanged and resetLeaderboardMenuState. The row, count,
// index and replay functions read it to choose their source, so they answer for the last fetch or
// track selection and not for an id of their own.
int32_t g_filter = kNoFilter;
// The compare user when the my-stats screens were entered.
uint64_t g_compareUserAtEntry = 0;

// The id alone decides a row's layout: 1 and 2 are totals, 167 to 169 multiplayer boards, 65536
// and above counter boards. Other ids up to 255 are laid out by their game mode. pushColumns and
// getLBLabels must both follow any change to these ranges.
constexpr uint32_t kOverallBoard = 1;
constexpr uint32_t kSecondTotalBoard = 2;
constexpr uint32_t kFirstMultiplayerBoard = 167;
constexpr uint32_t kLastMultiplayerBoard = 169;
constexpr uint32_t kCounterBoards = 65536;
// The limit for local rows: indices 0 to 11 are accepted, and the entry count is cut to 12.
constexpr int32_t kLocalRows = 12;
// Each difficulty takes three bits of a packed medal value, so five of them use the lowest 15
// bits.
constexpr int32_t kDifficultyCount = 5;

GameBase* game()
{
    return GameBase::getInstance();
}

// Null until both the game and its leaderboard caches exist, so each caller tests the result.
GameLeaderboardManager* manager()
{
    GameBase* base = game();
    return base != nullptr && base->m_pLeaderboardCaches != nullptr ? &base->m_pLeaderboardCaches->getManager()
                                                                    : nullptr;
}

StatsHandler* stats()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pStatsHandler : nullptr;
}

TrackInfoManager* trackInfos()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pTrackInfoManager : nullptr;
}

kz::system::GMVProfileManager* profiles()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

kz::system::Profile* activeProfile()
{
    kz::system::GMVProfileManager* manager = profiles();
    return manager != nullptr ? manager->getActiveProfile() : nullptr;
}

// 0 stands for no selected event and is also the answer when there is no game info. Callers skip
// the event lookup for it.
uint16_t selectedEvent()
{
    GameBase* base = game();
    return base != nullptr && base->m_pGameInfo != nullptr ? base->m_pGameInfo->getSelectedEvent() : 0;
}

// The leaderboard id of the event's track at index; 0 when there is none.
uint32_t eventTrackLeaderboard(const EventInfo* event, int32_t index)
{
    const TrackInfoManager* tracks = trackInfos();
    if (tracks == nullptr || event == nullptr || index < 0 || index >= event->tracks.getCount())
        return 0;
    const TrackInfo* track = tracks->getTrackInfo(event->tracks[index].id);
    return track != nullptr ? track->leaderboardId : 0;
}

// The id whose layout the rows have: the local table's, or the manager's current one.
uint32_t currentLeaderboard()
{
    // With the local filter but no stats handler this falls through to the manager's id.
    if (g_filter == kLocalFilter)
        if (StatsHandler* handler = stats())
            return handler->getLocalLeaderboard();
    GameLeaderboardManager* lb = manager();
    return lb != nullptr ? lb->getCurrentLeaderboardId() : 0;
}

// Accepts 1 to 255 only. The lookup takes an 8-bit id, so without the range test 257 would be
// narrowed to 1 and return another board's mode.
IGameMode* modeOfLeaderboard(uint32_t id, bool flag)
{
    GameBase* base = game();
    if (base == nullptr || base->m_pTrackInfoManager == nullptr || base->m_pGameModeSupport == nullptr || id == 0 ||
        id > 255)
        return nullptr;
    return base->m_pTrackInfoManager->getGameModeSupportForLB(*base->m_pGameModeSupport, static_cast<uint8_t>(id),
                                                              flag);
}

// The number goes through a float, which holds whole numbers exactly up to 16777216; counts,
// indices and ids beyond that would be rounded.
void setNumber(const gameswf::fn_call& call, int32_t value)
{
    call.result->set_number(static_cast<float>(value));
}

// One row as the menus lay it out, from a back-end row or a local row.
struct Row {
    // False marks a placeholder: the layout functions then show the asked index plus one as its
    // rank and leave its texts empty.
    bool present = false;
    int32_t rank = 0;
    uint64_t userId = 0;
    // The three values mean different things by board. On the totals A is the score and C the play
    // time in seconds; on multiplayer boards A is the play time; on a game mode's board B and C
    // are its first and second value.
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint32_t valueC = 0;
    int32_t xp = 0;
    int32_t score = 0;
    std::string name;
    int32_t country = 0;
    // Three bits per difficulty, unpacked by pushMedalLevels.
    uint32_t medalBits = 0;
};

// A name field read within its bytes, terminated or not.
std::string fieldText(const char* field, size_t size)
{
    size_t length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// Copies a row from the local table or from the manager, as the last filter says. It returns a
// default row with present false when the index is out of range or the row is not at hand, so
// callers need no null test.
Row rowOf(int32_t index)
{
    Row row;
    if (g_filter == kLocalFilter) {
        StatsHandler* handler = stats();
        // The index is checked here, before the handler is asked, against the fixed table size and
        // not the number of filled rows.
        const LocalScoreRow* local =
            handler != nullptr && index >= 0 && index < kLocalRows ? handler->getLocalRow(index) : nullptr;
        if (local == nullptr)
            return row;
        row.present = true;
        row.rank = local->rank;
        row.userId = local->playerId;
        // A negative value survives the unsigned field on a game mode's board, since pushColumns
        // casts it back to signed before formatting: -1 is stored as 4294967295 and read as -1
        // again. valueA, xp, score and medalBits stay 0 for local rows.
        row.valueB = static_cast<uint32_t>(local->value0);
        row.valueC = static_cast<uint32_t>(local->value1);
        row.name = fieldText(local->playerName, sizeof(local->playerName));
        row.country = local->country;
        return row;
    }
    GameLeaderboardManager* lb = manager();
    const LeaderboardItem* item = lb != nullptr ? lb->getLeaderboardItem(index) : nullptr;
    if (item == nullptr)
        return row;
    row.present = true;
    row.rank = static_cast<int32_t>(item->rank);
    row.userId = item->playerId;
    row.valueA = item->valueA;
    row.valueB = item->valueB;
    row.valueC = item->valueC;
    row.xp = static_cast<int32_t>(item->level);
    row.score = item->valueD;
    row.name = fieldText(item->name, sizeof(item->name));
    row.country = item->country;
    // Only the low 16 bits are kept, which is enough for five levels of three bits.
    row.medalBits = static_cast<uint16_t>(item->extra);
    return row;
}

// Online rows are matched by the profile's online id alone. Local rows may carry either id, so the
// local profile id is accepted as well, but only under the local filter, where it cannot be
// confused with another rider's online id.
bool isMe(const Row& row)
{
    const kz::system::Profile* profile = activeProfile();
    if (profile == nullptr || !row.present)
        return false;
    if (row.userId == profile->getOnlineId())
        return true;
    return g_filter == kLocalFilter && row.userId == profile->getId();
}

std::string grouped(uint64_t value)
{
    return GameUtils::formatGroupedNumber(value).getData();
}

// Takes seconds, while formatPlaytime takes milliseconds: 90 is passed on as 90000. Statistics
// kept in ticks go through ticksPlayed instead.
std::string playTime(uint64_t seconds)
{
    return GameUtils::formatPlaytime(static_cast<int64_t>(seconds) * 1000).getData();
}

gameswf::as_value text(const std::string& value)
{
    return gameswf::as_value(value.c_str());
}

// Pushes one nested array of five levels, taking the highest three bits first. The shift binds
// tighter than the mask, so bits 0x1234 give 1, 1, 0, 6, 4.
void pushMedalLevels(gameswf::as_array& columns, uint32_t bits)
{
    gameswf::as_array* levels = newMenuArray();
    if (levels == nullptr)
        return;
    for (int32_t difficulty = 0; difficulty < kDifficultyCount; ++difficulty)
        levels->push(gameswf::as_value(static_cast<int32_t>(bits >> (3 * (kDifficultyCount - 1 - difficulty)) & 7)));
    columns.push(gameswf::as_value(levels));
}

// The columns of a row of the leaderboard; for a placeholder the rank of the row and empty values.
void pushColumns(gameswf::as_array& columns, uint32_t id, const Row& row, int32_t index, bool flag)
{
    // The index counts from 0 and ranks from 1, so the placeholder for index 0 shows rank 1.
    const std::string rank = std::to_string(row.present ? row.rank : index + 1);
    if (id == kOverallBoard || id == kSecondTotalBoard) {
        columns.push(text(rank));
        columns.push(text(row.name));
        columns.push(gameswf::as_value(row.country));
        // The medal array sits between country and score on board 1 only, so the score is the
        // fifth column there and the fourth on board 2.
        if (id == kOverallBoard)
            pushMedalLevels(columns, row.medalBits);
        columns.push(text(row.present ? grouped(row.valueA) : std::string()));
        columns.push(text(row.present ? playTime(row.valueC) : std::string()));
        return;
    }
    // Multiplayer boards do not use positional columns: the array gets a single object with named
    // members.
    if (id >= kFirstMultiplayerBoard && id <= kLastMultiplayerBoard) {
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        // Two 32-bit numbers of ten digits, the separator and the terminator take 24 bytes, so the
        // text fits. A placeholder shows 0 / 0.
        char games[32];
        std::snprintf(games, sizeof(games), "%u / %u", row.valueB, row.valueC);
        entry->set_member("rank", gameswf::as_value(row.present ? row.rank : index + 1));
        entry->set_member("gamertag", text(row.name));
        // A negative score is shown as 0, because the formatter takes an unsigned value and would
        // otherwise print a huge number.
        entry->set_member("score",
                          text(row.present ? grouped(static_cast<uint64_t>(row.score < 0 ? 0 : row.score)) : ""));
        entry->set_member("pos", gameswf::as_value(static_cast<double>(row.valueB) * 0.01));
        entry->set_member("games", text(games));
        entry->set_member("xp", gameswf::as_value(row.xp));
        entry->set_member("country", gameswf::as_value(row.country));
        entry->set_member("playtime", text(row.present ? playTime(row.valueA) : std::string()));
        columns.push(gameswf::as_value(entry));
        return;
    }
    // Has to be settled before the game mode lookup, which returns nothing for ids above 255.
    if (id >= kCounterBoards) {
        columns.push(text(rank));
        columns.push(text(row.name));
        columns.push(text(row.present ? std::to_string(row.valueB) : std::string()));
        columns.push(text(row.present ? std::to_string(row.valueC) : std::string()));
        return;
    }
    // An id without a game mode leaves the array empty, without even rank and name. getLBRow still
    // returns that array with its named flags.
    const IGameMode* mode = modeOfLeaderboard(id, flag);
    if (mode == nullptr)
        return;
    columns.push(text(rank));
    columns.push(text(row.name));
    columns.push(gameswf::as_value(row.country));
    const int32_t count = mode->getVisibleValueCount(flag);
    KZ_LOG_INFO("Country ID %d lb score count %d\n", row.country, count);
    // Here index is the number of the mode's value and hides the row index outside. A placeholder
    // gets empty texts, so its zeros are not formatted as a real score or time.
    auto value = [&](int32_t index, uint32_t raw) {
        return row.present ? std::string(mode->formatValue(index, static_cast<int32_t>(raw)).getData()) : std::string();
    };
    // A single value is put after an empty column, so it stands in the fifth column, where the
    // second value of a two-value mode stands. getLBLabels pads its labels in the same way.
    if (count == 1) {
        columns.push(text(""));
        columns.push(text(value(0, row.valueB)));
    } else if (count >= 2) {
        columns.push(text(value(0, row.valueB)));
        columns.push(text(value(1, row.valueC)));
    }
}

// ---- Fetches, counts and rows ----

void startLBFetch(const gameswf::fn_call& call)
{
    // Id 0 is refused before anything changes, so the earlier filter and its rows stay in use.
    const int32_t id = menuInteger(call.arg(0));
    if (id == 0)
        return;
    const int32_t filter = menuInteger(call.arg(1));
    KZ_LOG_INFO("Start LB fetch LBID %d, filter %d\n", id, filter);
    // Set before the source is chosen, so the row and count functions look at the new source from
    // here on, even if no fetch could be started.
    g_filter = filter;
    if (filter == kLocalFilter) {
        StatsHandler* handler = stats();
        if (handler != nullptr && static_cast<uint32_t>(id) < kCounterBoards && id > 0) {
            // The local fetch takes no id, so the board has to be set first.
            handler->setLocalLeaderboard(static_cast<uint8_t>(id));
            handler->startLocalFetch();
        }
        return;
    }
    if (GameLeaderboardManager* lb = manager()) {
        // startFetch is given only the filter and a start of 0; the board it fetches is read from
        // the window, so the id must be written there before the call.
        lb->getWindow().leaderboardId = static_cast<uint32_t>(id);
        lb->startFetch(filter, 0);
    }
}

// Each source counts differently: the local table is capped at 12, the event mode gives the rows
// of the selected track's slot, and the window gives the size of the whole board. That last count
// can exceed the rows held, which is why getLBRow can be asked for rows it must fill with
// placeholders.
void getLBEntryCount(const gameswf::fn_call& call)
{
    KZ_LOG_INFO("getLBEntryCount, filter = %d\n", g_filter);
    int32_t count = 0;
    GameLeaderboardManager* lb = manager();
    if (g_filter == kLocalFilter) {
        StatsHandler* handler = stats();
        count = handler != nullptr ? std::min(handler->getLocalRowCount(), kLocalRows) : 0;
    } else if (lb != nullptr && lb->getMode() == GameLeaderboardManager::ModeEvent) {
        const auto& cache = lb->getEventCache();
        // No selected slot, or one outside the 50 of the cache, counts as no rows.
        count = cache.selectedSlot >= 0 && cache.selectedSlot < 50 ? cache.rowCount[cache.selectedSlot] : 0;
    } else if (lb != nullptr) {
        count = lb->getWindow().totalCount;
    }
    KZ_LOG_INFO("   row count = %d\n", count);
    setNumber(call, count);
}

enum class CacheIndex { Highlighted, Min, Max };

void cacheIndex(const gameswf::fn_call& call, CacheIndex which)
{
    if (g_filter == kLocalFilter) {
        // The local table is held whole, so its last index is 11 whatever the number of filled
        // rows, and the highlight is its first row.
        setNumber(call, which == CacheIndex::Max ? kLocalRows - 1 : 0);
        return;
    }
    GameLeaderboardManager* lb = manager();
    // While a fetch runs the indices are about to change, so -1 is returned instead of one from
    // the old rows.
    if (lb == nullptr || lb->isLoading()) {
        setNumber(call, -1);
        return;
    }
    if (lb->getMode() == GameLeaderboardManager::ModeEvent) {
        const auto& cache = lb->getEventCache();
        // Without a valid slot the answer is -1; the slot of 0 set below only keeps the array
        // index in range.
        const bool valid = cache.selectedSlot >= 0 && cache.selectedSlot < 50;
        const int32_t slot = valid ? cache.selectedSlot : 0;
        setNumber(call, !valid                             ? -1
                        : which == CacheIndex::Highlighted ? cache.highlighted[slot]
                                                           : cache.rowCount[slot]);
        return;
    }
    const auto& window = lb->getWindow();
    // The highlight is kept relative to the window's first row and made absolute here: first index
    // 20 and offset 3 give 23.
    setNumber(call, which == CacheIndex::Highlighted ? window.firstIndex + window.highlightOffset
                                                     : window.firstIndex + window.cachedCount - 1);
}

void getLBHighlightedRow(const gameswf::fn_call& call)
{
    cacheIndex(call, CacheIndex::Highlighted);
}
void getLBCacheMinIndex(const gameswf::fn_call& call)
{
    cacheIndex(call, CacheIndex::Min);
}
void getLBCacheMaxIndex(const gameswf::fn_call& call)
{
    cacheIndex(call, CacheIndex::Max);
}

// Returns the columns as an array that also carries named members: nemesis, me and profileIcon. A
// row that is not at hand still gets an array, so the menu can draw the line before the data
// arrives.
void getLBRow(const gameswf::fn_call& call)
{
    const int32_t index = menuInteger(call.arg(0));
    const bool flag = call.nargs > 1 && call.arg(1).to_bool();
    const Row row = rowOf(index);
    uint32_t id = 0;
    if (row.present) {
        id = currentLeaderboard();
        KZ_LOG_INFO("active LB %d\n", static_cast<int32_t>(id));
    } else {
        // A placeholder takes the layout of the manager's leaderboard, also for local scores.
        GameLeaderboardManager* lb = manager();
        id = lb != nullptr ? lb->getCurrentLeaderboardId() : 0;
    }
    gameswf::as_array* columns = newMenuArray();
    if (columns == nullptr)
        return;
    pushColumns(*columns, id, row, index, flag);
    StatsHandler* handler = stats();
    // 0 means that no comparison friend is chosen. Without that test a row whose user id is 0
    // would be marked when nobody is chosen.
    const bool nemesis = row.present && handler != nullptr && handler->getComparisonFriend() != 0 &&
                         row.userId == handler->getComparisonFriend();
    columns->set_member("nemesis", gameswf::as_value(nemesis));
    columns->set_member("me", gameswf::as_value(isMe(row)));
    columns->set_member("profileIcon", gameswf::as_value(row.present ? user_track_menu::profileIconOf(row.userId) : 0));
    call.result->set_object(columns);
}

// Gives the localized column headings for a board id passed by the menu. Unlike getLBRow it does
// not look at the filter, so headings can be asked for before any row is fetched.
void getLBLabels(const gameswf::fn_call& call)
{
    const auto id = static_cast<uint32_t>(menuInteger(call.arg(0)));
    const bool flag = call.nargs > 1 && call.arg(1).to_bool();
    gameswf::as_array* labels = newMenuArray();
    if (labels == nullptr)
        return;
    // Localizes the key and appends it, so the order of the calls is the order of the headings.
    auto add = [labels](const char* key) { labels->push(gameswf::as_value(GameModeRace::localize(key).getData())); };
    if (id == kOverallBoard || id == kSecondTotalBoard) {
        for (const char* key : {"LB_LABEL_RANK", "LB_LABEL_GAMERTAG", "LB_LABEL_SCORE", "LB_LABEL_PLAYTIME"})
            add(key);
        if (id == kOverallBoard)
            add("LB_LABEL_DIFFICULTY_MEDALS");
    } else if (id >= kCounterBoards) {
        for (const char* key :
             {"LB_LABEL_RANK", "LB_LABEL_GAMERTAG", "LB_LABEL_GAMES_PLAYED", "LB_LABEL_WINS", "LB_LABEL_PLAYTIME"})
            add(key);
    } else if (id >= kFirstMultiplayerBoard && id <= kLastMultiplayerBoard) {
        for (const char* key :
             {"LB_LABEL_RANK", "LB_LABEL_GAMERTAG", "LB_LABEL_SCORE", "LB_LABEL_WINS", "LB_LABEL_PLAYTIME"})
            add(key);
    } else {
        add("LB_LABEL_RANK");
        add("LB_LABEL_GAMERTAG");
        // A leaderboard without a game mode has no score columns, nor their labels.
        if (const IGameMode* mode = modeOfLeaderboard(id, flag)) {
            const int32_t count = mode->getVisibleValueCount(flag);
            KZ_LOG_INFO("game mode LB scores %d\n", count);
            // Copies the label into a std::string, since the localized string it came from ends
            // with the lambda. A skill game without a label of its own gets the general points
            // label.
            auto label = [&](int32_t index) {
                kz::String own = mode->getLeaderboardLabel(index, flag);
                if (mode->getModeId() == IGameMode::SkillGame && own.getLength() == 0)
                    return std::string(GameModeRace::localize("SCORE_LABEL_POINTS").getData());
                return std::string(own.getData());
            };
            // Matches pushColumns: a single value has an empty heading before it, so heading and
            // value share a position.
            if (count == 1) {
                labels->push(gameswf::as_value(""));
                labels->push(gameswf::as_value(label(0).c_str()));
            } else if (count >= 2) {
                labels->push(gameswf::as_value(label(0).c_str()));
                labels->push(gameswf::as_value(label(1).c_str()));
            }
        }
    }
    call.result->set_object(labels);
}

// ---- Events and tracks ----

void eventSelected(const gameswf::fn_call& call)
{
    const int32_t value = menuInteger(call.arg(0));
    // A value outside 0 to 65535 becomes 0, no event, instead of wrapping: 65537 would otherwise
    // select event 1.
    const auto id = static_cast<uint16_t>(value >= 0 && value <= UINT16_MAX ? value : 0);
    GameBase* base = game();
    if (base != nullptr && base->m_pGameInfo != nullptr)
        base->m_pGameInfo->setSelectedEvent(id);
    GameLeaderboardManager* lb = manager();
    if (lb == nullptr)
        return;
    auto& cache = lb->getEventCache();
    // Emptied before the event is looked up, so event 0 or an unknown one leaves no boards of the
    // previous event behind.
    cache.reset();
    const TrackInfoManager* tracks = trackInfos();
    const EventInfo* event = tracks != nullptr && id != 0 ? tracks->getEventInfo(id) : nullptr;
    if (event == nullptr)
        return;
    // Adds the board ids in the event's track order. A track whose info is not found adds nothing.
    for (int32_t i = 0; i < event->tracks.getCount(); ++i)
        if (const TrackInfo* track = tracks->getTrackInfo(event->tracks[i].id))
            cache.appendId(track->leaderboardId);
}

// Chooses the source for the newly selected track: the friends' rows when the profile is online,
// else the local table. It relies on eventSelected having stored the event and filled the event
// cache; with no event or an index out of range the filter stays as it was.
void trackSelectionChanged(const gameswf::fn_call& call)
{
    const int32_t index = menuInteger(call.arg(0));
    const uint16_t eventId = selectedEvent();
    KZ_LOG_INFO("trackSelectionChanged eventId = %d, trackIdx = %d\n", eventId, index);
    const TrackInfoManager* tracks = trackInfos();
    const EventInfo* event = tracks != nullptr && eventId != 0 ? tracks->getEventInfo(eventId) : nullptr;
    if (event != nullptr && index >= 0 && index < event->tracks.getCount()) {
        kz::system::GMVProfileManager* profileManager = profiles();
        GameLeaderboardManager* lb = manager();
        if (profileManager != nullptr && profileManager->isProfileOnline() && lb != nullptr) {
            lb->selectEventTrack(index);
            g_filter = 0;
            KZ_LOG_INFO("Set filter friends\n");
        } else {
            g_filter = kLocalFilter;
            KZ_LOG_INFO("Set filter local\n");
        }
        // The local board is set in the friends' case too, so the local table already points to
        // this track if the menu changes over to it.
        const uint32_t leaderboard = eventTrackLeaderboard(event, index);
        if (leaderboard != 0)
            if (StatsHandler* handler = stats())
                handler->setLocalLeaderboard(static_cast<uint8_t>(leaderboard));
    }
    // The current track's leaderboard follows the running track again.
    GameBase* base = game();
    // Runs on each call, also when the event or the index was not valid.
    if (base != nullptr && base->m_pEnduranceState != nullptr)
        base->m_pEnduranceState->deactivate();
}

// A true argument asks for board 2, a false one for board 1; the same two ids select the totals
// layout in pushColumns.
void getGlobalLeaderboardID(const gameswf::fn_call& call)
{
    setNumber(call,
              call.arg(0).to_bool() ? static_cast<int32_t>(kSecondTotalBoard) : static_cast<int32_t>(kOverallBoard));
}

void getLeaderboardIDforEventTrack(const gameswf::fn_call& call)
{
    // The fallback of -1 fails the range tests here and in eventTrackLeaderboard, so an unusable
    // argument gives 0, the answer for no board. The upper limit keeps the cast to 16 bits from
    // changing the id.
    const int32_t eventId = menuInteger(call.arg(0), -1);
    const TrackInfoManager* tracks = trackInfos();
    const EventInfo* event = tracks != nullptr && eventId > 0 && eventId <= UINT16_MAX
                                 ? tracks->getEventInfo(static_cast<uint16_t>(eventId))
                                 : nullptr;
    setNumber(call, static_cast<int32_t>(eventTrackLeaderboard(event, menuInteger(call.arg(1), -1))));
}

// Gamer cards and messages have no platform overlay here: they do nothing.
void noPlatformOverlay(const gameswf::fn_call&)
{
}

// While an endurance run is active its current leg's track, else the running track; 0 for none.
void getCurrentTrackLeaderboardId(const gameswf::fn_call& call)
{
    StatsHandler* handler = stats();
    setNumber(call, handler != nullptr ? handler->getRunningLeaderboardId() : 0);
}

// ---- Replays and ghosts ----

// The current leaderboard's game mode when it is a track leaderboard (up to 255); none otherwise.
const IGameMode* currentTrackMode(uint32_t& id)
{
    // The id is handed back even when no mode is returned, so a caller must test the mode before
    // relying on the id.
    id = currentLeaderboard();
    return id <= 255 ? modeOfLeaderboard(id, false) : nullptr;
}

// The signed-in profile's replay privilege allows the row's replay: every row, friends' rows, or
// the player's own row only.
bool replayAllowed(const LeaderboardItem& item)
{
    const kz::system::Profile* profile = activeProfile();
    if (profile == nullptr)
        return false;
    switch (profile->getPrivilege(0)) {
    case 2:
        return true;
    case 1: {
        kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
        // Without a friends client nobody can be confirmed as a friend, so the replay is refused.
        return friends != nullptr && friends->isFriend(item.playerId);
    }
    case 0:
        return item.playerId == profile->getOnlineId();
    // An unknown privilege value refuses, as a missing profile does.
    default:
        return false;
    }
}

// The row comes from the manager's cache whatever the filter is, and a row that is not at hand
// starts nothing. The download is identified by the manager's current board and the row's player.
void startReplayDownloadForLBRow(const gameswf::fn_call& call)
{
    GameBase* base = game();
    GameLeaderboardManager* lb = manager();
    if (base == nullptr || base->m_pLoadingStateHandler == nullptr || lb == nullptr)
        return;
    const LeaderboardItem* item = lb->getLeaderboardItem(menuInteger(call.arg(0), -1));
    if (item == nullptr)
        return;
    base->m_pLoadingStateHandler->startReplayDownload(static_cast<uint8_t>(lb->getCurrentLeaderboardId()),
                                                      item->playerId);
}

// True only when all conditions hold: an online board of a track whose mode is not endurance, a
// row at hand, a known track, the profile's privilege, a non-zero valueD and a rank within the
// track's limit. With maxReplays 100, rank 100 has a replay and rank 101 has none.
void hasReplayForLBRow(const gameswf::fn_call& call)
{
    bool has = false;
    uint32_t id = 0;
    // Under the local filter the mode stays null and the id 0, so the answer is false without
    // looking at any row.
    const IGameMode* mode = g_filter != kLocalFilter ? currentTrackMode(id) : nullptr;
    GameLeaderboardManager* lb = manager();
    if (mode != nullptr && id != 0 && mode->getModeId() != IGameMode::Endurance && lb != nullptr) {
        const LeaderboardItem* item = lb->getLeaderboardItem(menuInteger(call.arg(0), -1));
        const TrackInfoManager* tracks = trackInfos();
        const TrackInfo* track =
            tracks != nullptr ? tracks->getTrackInfoByLeaderboard(static_cast<uint8_t>(id)) : nullptr;
        has = item != nullptr && track != nullptr && replayAllowed(*item) && item->valueD != 0 &&
              item->rank <= track->maxReplays;
    }
    call.result->set_bool(has);
}

// Depends on the board's game mode alone; the row is not looked at. Local scores, skill games and
// endurance runs offer no ghost.
void hasGhostOpponentForLBRow(const gameswf::fn_call& call)
{
    uint32_t id = 0;
    const IGameMode* mode = g_filter != kLocalFilter ? currentTrackMode(id) : nullptr;
    call.result->set_bool(mode != nullptr && mode->getModeId() != IGameMode::SkillGame &&
                          mode->getModeId() != IGameMode::Endurance);
}

// Kind -1 is the player's default; kind 3 (a leaderboard row's player) needs an online row, else
// it becomes kind 0.
void setGhostOpponent(const gameswf::fn_call& call)
{
    int32_t kind = menuInteger(call.arg(0));
    uint64_t user = 0;
    if (kind == -1) {
        // Without loaded options the default is kind 0.
        const OptionsHandler* options = PlayerProfileData::gameOptions();
        kind = options != nullptr ? static_cast<int32_t>(options->m_ghostOpponent) : 0;
    } else if (kind == StatsHandler::GhostFriend) {
        GameLeaderboardManager* lb = manager();
        // Local rows are not looked up, so under the local filter this choice also ends as kind 0.
        const LeaderboardItem* item =
            g_filter != kLocalFilter && lb != nullptr ? lb->getLeaderboardItem(menuInteger(call.arg(1), -1)) : nullptr;
        if (item != nullptr)
            user = item->playerId;
        else
            kind = 0;
    }
    if (StatsHandler* handler = stats()) {
        // Kind and user are set together. The user is 0 unless a row was found, so a friend chosen
        // earlier does not remain behind another kind.
        handler->setGhostMode(kind);
        handler->setGhostFriend(user);
    }
}

// ---- Skill-game bars ----

struct SkillScore {
    int32_t rank = 1;
    std::string name;
    int32_t score = 0;
    // Where the run ended, in packed form; the skill game's unpackEndPosition turns it into a
    // world position.
    uint64_t position = 0;
};

// The scores the skill game is compared with: the offline competition's run, else the user track's
// skill-game ghosts, else the friends' rows chosen for the skill game in rank order. False when there is nothing to compare with.
bool skillGameScores(std::vector<SkillScore>& scores)
{
    // The sources are tried in a fixed order and the first one that applies is used alone; their
    // scores are not mixed.
    const StatsHandler* handler = stats();
    if (handler == nullptr)
        return false;
    if (handler->isOfflineCompetition()) {
        const StatsRecord& run = handler->getLoadedRecord();
        // The run's faults serve as the score here, as they do in the friends' rows.
        scores.push_back({1, handler->getOpponentName(), run.faults, run.endPosition});
        return true;
    }
    // The user track's skill-game ghosts that the sharing services handed over, one entry of rank 1
    // each, stand in for the friends' rows.
    if (handler->getUserTrackSkillGameGhostCount() > 0) {
        for (int32_t i = 0; i < handler->getUserTrackSkillGameGhostCount(); ++i) {
            const StatsHandler::SkillGameGhost& ghost = handler->getUserTrackSkillGameGhost(i);
            scores.push_back({1, ghost.name, ghost.score, ghost.position});
        }
        return true;
    }
    const FriendScores& friends = handler->getFriendScores();
    if (friends.rowCount <= 0)
        return false;
    // The shown list holds indices into the friends' rows, already in display order. An index
    // beyond the filled rows or the array's capacity is skipped, so a list that no longer fits the
    // rows cannot read outside them.
    for (int32_t place = 0; place < handler->getShownFriendCount(); ++place) {
        const int32_t index = handler->getShownFriendRow(place);
        if (index < 0 || index >= std::min(friends.rowCount, FriendScores::kMaxRows))
            continue;
        const FriendScores::Row& row = friends.rows[index];
        scores.push_back(
            {static_cast<int32_t>(row.rank), fieldText(row.name, sizeof(row.name)), row.faults, row.endPosition});
    }
    // Also true when every index was skipped, so callers have to accept an empty list.
    return true;
}

// The running game mode; without a running track the skill game's, whose bars these are.
const IGameMode* barMode()
{
    // Returns null only when the game, its mode support or both modes are missing; callers test
    // for it before formatting a value.
    GameBase* base = game();
    if (base == nullptr || base->m_pGameModeSupport == nullptr)
        return nullptr;
    const IGameMode* mode = base->m_pGameModeSupport->getCurrentGameMode();
    return mode != nullptr ? mode : base->m_pGameModeSupport->getGameMode(IGameMode::SkillGame);
}

// Both bar functions pass this scale, so medal marks and riders' scores can be placed along the
// same bar.
constexpr uint32_t kBarScale = 1000;

std::string modeValue(const IGameMode& mode, int32_t value)
{
    return mode.formatValue(0, value).getData();
}

void getSkillGameMedalBarScores(const gameswf::fn_call& call)
{
    gameswf::as_array* bars = newMenuArray();
    if (bars == nullptr)
        return;
    // Set before the bars are made, so the menu gets an array in each later case: empty without a
    // mode or medal limits, and shortened if an object cannot be made.
    call.result->set_object(bars);
    const IGameMode* mode = barMode();
    MedalLimits limits;
    if (mode == nullptr || !GameModeRace::runningMedalLimits(limits))
        return;
    // Medal types count from 1 to 3 here and in the menu's medalType; only the log line counts
    // from 0.
    for (int32_t medal = 1; medal <= 3; ++medal) {
        const int32_t limit = limits.get(medal, 0);
        const int32_t pos = GlobalScoreCalculator::getBarScore(limit, 0, limits, *mode, kBarScale);
        KZ_LOG_INFO("bar medal score %d %d (value %d)\n", medal - 1, pos, limit);
        gameswf::as_object* bar = newMenuObject();
        if (bar == nullptr)
            return;
        bar->set_member("pos", gameswf::as_value(pos));
        bar->set_member("medalType", gameswf::as_value(medal));
        bar->set_member("medalScore", text(modeValue(*mode, limit)));
        bars->push(gameswf::as_value(bar));
    }
}

// Places each compared score on the medal bar. The result is set at the very end, so with nothing
// to compare, or an object that cannot be made, the menu gets no array at all, unlike in
// getSkillGameMedalBarScores.
void getSkillGameBarScores(const gameswf::fn_call& call)
{
    KZ_LOG_INFO("Get skill game bar scores\n");
    std::vector<SkillScore> scores;
    const IGameMode* mode = barMode();
    if (!skillGameScores(scores) || mode == nullptr)
        return;
    MedalLimits limits;
    GameModeRace::runningMedalLimits(limits);
    gameswf::as_array* bars = newMenuArray();
    if (bars == nullptr)
        return;
    for (const SkillScore& score : scores) {
        gameswf::as_object* bar = newMenuObject();
        if (bar == nullptr)
            return;
        bar->set_member(
            "pos", gameswf::as_value(GlobalScoreCalculator::getBarScore(score.score, 0, limits, *mode, kBarScale)));
        bar->set_member("rank", gameswf::as_value(score.rank));
        bar->set_member("name", text(score.name));
        bar->set_member("score", text(modeValue(*mode, score.score)));
        bars->push(gameswf::as_value(bar));
    }
    call.result->set_object(bars);
}

// Each compared score where it ended, projected by the track's main camera into the menus'
// 1280 x 720 space.
void getSkillGamePositionScores(const gameswf::fn_call& call)
{
    gameswf::as_array* entries = newMenuArray();
    if (entries == nullptr)
        return;
    // Set first, so the menu can go through an empty array when there are no scores to place.
    call.result->set_object(entries);
    GameBase* base = game();
    std::vector<SkillScore> scores;
    if (base == nullptr || base->m_pGameModeSupport == nullptr || !skillGameScores(scores))
        return;
    GameModeSkillGame* mode = base->m_pGameModeSupport->getSkillGame();
    if (mode == nullptr)
        return;
    // Selected before any end position is unpacked below. A user track is left out of this
    // selection.
    if (base->m_pTrack != nullptr && !base->m_pTrack->isUserTrack())
        mode->selectTrack(base->m_pTrack->getTrackId());
    const kz::graphics::engine::Camera* camera =
        base->m_pTrackRenderer != nullptr ? base->m_pTrackRenderer->getMainCamera() : nullptr;
    for (const SkillScore& score : scores) {
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        entry->set_member("name", text(score.name));
        entry->set_member("score", text(modeValue(*mode, score.score)));
        // Without a camera each entry is still sent, at 0, 0.
        float x = 0.0f;
        float y = 0.0f;
        if (camera != nullptr) {
            const kz::Vector3<float> projected =
                camera->getViewProjection().transformProjectVector(mode->unpackEndPosition(score.position));
            // Projected coordinates run from -1 to 1 with y upwards, the menu's from the top left
            // downwards: 0.5, 0.5 becomes 960, 180. Nothing is clamped, so an end position out of
            // view lands outside the menu space, x 1.5 at 1600.
            x = (projected.x + 1.0f) * 640.0f;
            y = 360.0f - projected.y * 360.0f;
        }
        entry->set_member("x", gameswf::as_value(x));
        entry->set_member("y", gameswf::as_value(y));
        entries->push(gameswf::as_value(entry));
    }
}

// ---- My stats ----

void enterMyStats(const gameswf::fn_call&)
{
    if (StatsHandler* handler = stats())
        g_compareUserAtEntry = handler->getComparisonFriend();
}

// Starts the loader if there is one; exitMyStats cancels it again when the screens are left.
void startMyStatsFetch(const gameswf::fn_call&)
{
    StatsHandler* handler = stats();
    if (MyStatsLoader* loader = handler != nullptr ? handler->getMyStatsLoader() : nullptr)
        loader->load();
}

// A changed compare user is kept in the profile.
void exitMyStats(const gameswf::fn_call&)
{
    StatsHandler* handler = stats();
    if (handler == nullptr)
        return;
    // Cancelled in every case, before the early return for an unchanged compare user.
    if (MyStatsLoader* loader = handler->getMyStatsLoader())
        loader->cancel();
    // Saving is skipped when the user is the same as at entry, so looking through the screens does
    // not write the profile.
    if (handler->getComparisonFriend() == g_compareUserAtEntry)
        return;
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
    // The new user becomes the reference, so a second exit without another change does not save
    // again.
    g_compareUserAtEntry = handler->getComparisonFriend();
}

// Changes only the handler's choice, by row index; the profile is saved later, in exitMyStats.
void setMyStatsCompareRow(const gameswf::fn_call& call)
{
    if (StatsHandler* handler = stats())
        handler->selectComparisonFriend(menuInteger(call.arg(0), -1));
}

void getMyStatsCardCount(const gameswf::fn_call& call)
{
    int32_t rows = 0;
    int32_t gamers = 1;
    if (StatsHandler* handler = stats())
        handler->getFriendRange(rows, gamers);
    gameswf::as_object* counts = newMenuObject();
    if (counts == nullptr)
        return;
    counts->set_member("rows", gameswf::as_value(rows));
    counts->set_member("gamers", gameswf::as_value(gamers));
    // The remaining rows after those with the game: 12 rows and 5 gamers give 7.
    counts->set_member("dullPeople", gameswf::as_value(rows - gamers));
    call.result->set_object(counts);
}

int64_t statOf(const StatsRow& row, uint32_t id)
{
    return StatsBlock::getInteger(row.stats, id);
}

// Medal counts of the statistics: bronze in the lowest 16 bits up to platinum in the highest.
uint32_t medalCount(const StatsRow& row, int32_t medal)
{
    // Medal runs from 0 for bronze to 3 for platinum, 16 bits each: 0x0002000300040005 holds 5
    // bronze, 4 silver, 3 gold and 2 platinum.
    return static_cast<uint32_t>(static_cast<uint64_t>(statOf(row, StatsBlock::MedalCounts)) >> (16 * medal) & 0xFFFF);
}

// The stored value counts whole levels from 0, so one is added and the fraction dropped: 0 gives
// level 1 and 4.7 gives 5. The result is held within 1 to 60 before the cast, so an extreme value
// cannot overflow the integer.
int32_t multiplayerLevel(const StatsRow& row)
{
    const double level = StatsBlock::getDouble(row.stats, StatsBlock::MultiplayerXP) + 1.0;
    return level >= 60.0 ? 60 : level <= 1.0 ? 1 : static_cast<int32_t>(level);
}

// The marker categories in order: money earned, play time, distance, online play time, online wins.
constexpr uint32_t kMarkerStats[] = {StatsBlock::MoneyEarned, StatsBlock::Playtime, StatsBlock::Distance,
                                     StatsBlock::MultiplayerPlaytime, StatsBlock::MultiplayerWins};

void getMyStatsPreviewCardForRow(const gameswf::fn_call& call)
{
    gameswf::as_object* card = newMenuObject();
    if (card == nullptr)
        return;
    // Set before the row is looked up, so an unknown row gives the menu an empty card and not an
    // undefined result.
    call.result->set_object(card);
    StatsHandler* handler = stats();
    const int32_t index = menuInteger(call.arg(0), -1);
    const StatsRow* row = handler != nullptr ? handler->getStatsRow(index) : nullptr;
    if (row == nullptr)
        return;
    const uint64_t compareUser = handler->getComparisonFriend();
    // Row 0 counts as having the game even when its data is not valid; the other rows need valid
    // data.
    const bool hasGame = index == 0 || row->valid;
    card->set_member("name", text(fieldText(row->name, sizeof(row->name))));
    card->set_member("hasGame", gameswf::as_value(hasGame));
    // Only row 1 can be marked here, and only while a compare user is chosen.
    card->set_member("nemesis", gameswf::as_value(index == 1 && compareUser != 0 && row->id == compareUser));
    card->set_member("profileIcon", gameswf::as_value(user_track_menu::profileIconOf(row->id)));
    // The medal total is weighted: bronze 1, silver 2, gold 3, and platinum 3 below licence 5,
    // otherwise 4. With 10 bronze, 5 silver, 2 gold and 1 platinum it is 29 below licence 5 and 30
    // from there on.
    const uint32_t platinumWeight = statOf(*row, StatsBlock::Licence) < 5 ? 3 : 4;
    const uint32_t medals =
        medalCount(*row, 0) + 2 * medalCount(*row, 1) + 3 * medalCount(*row, 2) + platinumWeight * medalCount(*row, 3);
    card->set_member("medals", gameswf::as_value(static_cast<double>(medals)));
    card->set_member("mpLevel", gameswf::as_value(multiplayerLevel(*row)));
    gameswf::as_array* markers = newMenuArray();
    if (markers == nullptr)
        return;
    // The compare user's row gets markers even without valid data. Other rows without the game
    // keep an empty list, which is still set on the card.
    if (hasGame || (index == 1 && compareUser != 0)) {
        const uint8_t* leaders = handler->getComparison();
        for (int32_t category = 0; category < static_cast<int32_t>(std::size(kMarkerStats)); ++category) {
            const uint32_t id = kMarkerStats[category];
            // The comparison table holds one row index per statistic, counted from the first id,
            // naming the row that leads it.
            const StatsRow* leader = handler->getStatsRow(leaders[id - StatsBlock::kFirstId]);
            const int64_t value = statOf(*row, id);
            // A tie with the leader earns the marker too, but a value of 0 does not, so nobody
            // leads a category in which nothing was done.
            if (value != 0 && (leader == row || (leader != nullptr && statOf(*leader, id) == value)))
                markers->push(gameswf::as_value(category));
        }
    }
    card->set_member("markers", gameswf::as_value(markers));
}

// The completion value packs one percentage per byte: 0x3264 gives 100% for byte 0 and 50% for
// byte 1.
std::string percent(uint64_t completion, int32_t byte)
{
    return std::to_string(completion >> (8 * byte) & 0xFF) + "%";
}

// Play times in the statistics are in ticks and are converted to milliseconds first; playTime is
// for boards that store seconds.
std::string ticksPlayed(uint64_t ticks)
{
    return GameUtils::formatPlaytime(static_cast<int64_t>(GameUtils::ticksToMilliseconds64(ticks))).getData();
}

// Both numbers are narrowed to 32 bits for the format. Two of them with signs, the separator and
// the terminator take 26 bytes, so the buffer is large enough.
std::string outOf(int64_t part, int64_t whole)
{
    char value[48];
    std::snprintf(value, sizeof(value), "%d / %d", static_cast<int32_t>(part), static_cast<int32_t>(whole));
    return value;
}

constexpr int32_t kCollectibles = 20;
// Packs 1 to 6 use bytes 1 to 6 of the completion value; byte 0 is the main game's share.
constexpr int32_t kContentPacks = 6;

void getMyStatsCardForRow(const gameswf::fn_call& call)
{
    gameswf::as_object* card = newMenuObject();
    if (card == nullptr)
        return;
    call.result->set_object(card);
    StatsHandler* handler = stats();
    const StatsRow* row = handler != nullptr ? handler->getStatsRow(menuInteger(call.arg(0), -1)) : nullptr;
    // Both arrays are made before the card is filled. Without a row or either array the menu gets
    // an empty card, not a half-filled one.
    gameswf::as_array* difficulty = row != nullptr ? newMenuArray() : nullptr;
    gameswf::as_array* packs = row != nullptr ? newMenuArray() : nullptr;
    if (difficulty == nullptr || packs == nullptr)
        return;
    const uint64_t compareUser = handler->getComparisonFriend();
    card->set_member("gamertag", text(fieldText(row->name, sizeof(row->name))));
    card->set_member("nemesis", gameswf::as_value(compareUser != 0 && row->id == compareUser));
    card->set_member("profileIcon", gameswf::as_value(user_track_menu::profileIconOf(row->id)));
    const char* const medalNames[] = {"bronzeMedals", "silverMedals", "goldMedals", "platinumMedals"};
    for (int32_t medal = 0; medal < 4; ++medal)
        card->set_member(medalNames[medal], gameswf::as_value(static_cast<double>(medalCount(*row, medal))));
    // The same packing as a leaderboard row's medal bits, with the highest three bits pushed
    // first.
    const auto levels = static_cast<uint32_t>(statOf(*row, StatsBlock::DifficultyMedals));
    for (int32_t level = 0; level < kDifficultyCount; ++level)
        difficulty->push(gameswf::as_value(static_cast<int32_t>(levels >> (3 * (kDifficultyCount - 1 - level)) & 7)));
    card->set_member("difficultyMedals", gameswf::as_value(difficulty));
    card->set_member("license", gameswf::as_value(static_cast<double>(statOf(*row, StatsBlock::Licence))));
    const auto completion = static_cast<uint64_t>(statOf(*row, StatsBlock::Completion));
    card->set_member("spCompleted", text(percent(completion, 0)));
    for (int32_t pack = 1; pack <= kContentPacks; ++pack) {
        // Packs without progress are left out, so a position in the list does not tell the pack;
        // the id on each entry does.
        if ((completion >> (8 * pack) & 0xFF) == 0)
            continue;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        entry->set_member("id", gameswf::as_value(pack));
        entry->set_member("completed", text(percent(completion, pack)));
        packs->push(gameswf::as_value(entry));
    }
    card->set_member("DLCs", gameswf::as_value(packs));
    // Reads one statistic of this row as an unsigned amount and formats it; both money members use
    // it so that they look alike.
    auto money = [&](uint32_t id) -> std::string {
        return GameUtils::formatMoney(static_cast<uint64_t>(statOf(*row, id)), true).getData();
    };
    card->set_member("moneyEarned", text(money(StatsBlock::MoneyEarned)));
    card->set_member("moneySpent", text(money(StatsBlock::MoneySpent)));
    const auto played = static_cast<uint64_t>(statOf(*row, StatsBlock::Playtime));
    KZ_LOG_INFO("%x %d\n", static_cast<uint32_t>(played >> 32), static_cast<int32_t>(played & 0xFFFFFFFF));
    card->set_member("timePlayed", text(ticksPlayed(played)));
    card->set_member("timePlayedOnline",
                     text(ticksPlayed(static_cast<uint64_t>(statOf(*row, StatsBlock::MultiplayerPlaytime)))));
    card->set_member("timesStarted", text(std::to_string(statOf(*row, StatsBlock::TimesPlayed))));
    card->set_member("cpRestarts", text(std::to_string(statOf(*row, StatsBlock::CheckpointRestarts))));
    card->set_member("timesDied", text(std::to_string(statOf(*row, StatsBlock::TimesDied))));
    card->set_member("tracksPlayed", text(std::to_string(statOf(*row, StatsBlock::TracksPlayed))));
    card->set_member("onlineWins", text(outOf(statOf(*row, StatsBlock::MultiplayerWins),
                                              statOf(*row, StatsBlock::MultiplayerRaces))));
    card->set_member("mpXP", gameswf::as_value(multiplayerLevel(*row)));
    card->set_member("distance",
                     text(GameUtils::formatDistanceMillimetres(statOf(*row, StatsBlock::Distance), true).getData()));
    // The block's field after the distance counts the collectibles found.
    card->set_member("secrets", text(outOf(statOf(*row, StatsBlock::GearValue), kCollectibles)));
}

} // namespace lb_menu

// The leaderboard and my-stats menus' direct natives.
const char* const kLeaderboardMenuFunctionNames[] = {
    "startLBFetch",
    "getLBEntryCount",
    "getLBRow",
    "getLBHighlightedRow",
    "getLBCacheMinIndex",
    "getLBCacheMaxIndex",
    "getLBLabels",
    "eventSelected",
    "trackSelectionChanged",
    "openGamerCardForLBRow",
    "openGamerCardByUidString",
    "openGamerCardByUid",
    "getGlobalLeaderboardID",
    "getLeaderboardIDforEventTrack",
    "getCurrentTrackLeaderboardId",
    "startReplayDownloadForLBRow",
    "hasReplayForLBRow",
    "setGhostOpponent",
    "hasGhostOpponentForLBRow",
    "getSkillGamePositionScores",
    "getSkillGameBarScores",
    "getSkillGameMedalBarScores",
    "startMyStatsFetch",
    "getMyStatsCardCount",
    "getMyStatsPreviewCardForRow",
    "setMyStatsCompareRow",
    "getMyStatsCardForRow",
    "sendMessageForMyStatRow",
    "openGamerCardForMyStatRow",
    "exitMyStats",
    "enterMyStats",
};
// Counted from the name list, so it follows when a name is added.
const uint32_t kLeaderboardMenuFunctionCount = static_cast<uint32_t>(std::size(kLeaderboardMenuFunctionNames));

namespace lb_menu {

// The handlers by name. The order does not matter, since handlerOf searches by name. The five
// gamer card and message names share the handler that does nothing.
const MenuNativeBinding kLeaderboardNatives[] = {
    {"startLBFetch", startLBFetch},
    {"getLBEntryCount", getLBEntryCount},
    {"getLBRow", getLBRow},
    {"getLBHighlightedRow", getLBHighlightedRow},
    {"getLBCacheMinIndex", getLBCacheMinIndex},
    {"getLBCacheMaxIndex", getLBCacheMaxIndex},
    {"getLBLabels", getLBLabels},
    {"eventSelected", eventSelected},
    {"trackSelectionChanged", trackSelectionChanged},
    {"openGamerCardForLBRow", noPlatformOverlay},
    {"openGamerCardByUidString", noPlatformOverlay},
    {"openGamerCardByUid", noPlatformOverlay},
    {"getGlobalLeaderboardID", getGlobalLeaderboardID},
    {"getLeaderboardIDforEventTrack", getLeaderboardIDforEventTrack},
    {"getCurrentTrackLeaderboardId", getCurrentTrackLeaderboardId},
    {"startReplayDownloadForLBRow", startReplayDownloadForLBRow},
    {"hasReplayForLBRow", hasReplayForLBRow},
    {"setGhostOpponent", setGhostOpponent},
    {"hasGhostOpponentForLBRow", hasGhostOpponentForLBRow},
    {"sendMessageForMyStatRow", noPlatformOverlay},
    {"openGamerCardForMyStatRow", noPlatformOverlay},
    {"enterMyStats", enterMyStats},
    {"startMyStatsFetch", startMyStatsFetch},
    {"getSkillGamePositionScores", getSkillGamePositionScores},
    {"getSkillGameBarScores", getSkillGameBarScores},
    {"getSkillGameMedalBarScores", getSkillGameMedalBarScores},
    {"exitMyStats", exitMyStats},
    {"setMyStatsCompareRow", setMyStatsCompareRow},
    {"getMyStatsCardCount", getMyStatsCardCount},
    {"getMyStatsPreviewCardForRow", getMyStatsPreviewCardForRow},
    {"getMyStatsCardForRow", getMyStatsCardForRow},
};

// A listed name without an entry in the table gets menuFunctionNotBuilt, so each name is
// registered with some function. The search is linear, which is fine for a step done once per name
// at registration.
gameswf::as_c_function_ptr handlerOf(const char* name)
{
    for (const MenuNativeBinding& binding : kLeaderboardNatives)
        if (std::strcmp(binding.name, name) == 0)
            return binding.function;
    return menuFunctionNotBuilt;
}

} // namespace lb_menu

// Goes by the name list and not by the handler table: a native added only to kLeaderboardNatives
// is never registered, so a new one needs a line in both.
void registerLBUIBindings(kz::FlashMenuHost* host)
{
    (void)host;
    for (const char* name : kLeaderboardMenuFunctionNames)
        kz::FlashMenuHost::registerNativeFunction(name, lb_menu::handlerOf(name));
}

// Gives code outside this namespace the user remembered by enterMyStats or the last changed exit,
// not the current choice.
uint64_t leaderboardMenuCompareUserAtEntry()
{
    return lb_menu::g_compareUserAtEntry;
}
int32_t leaderboardMenuFilter()
{
    return lb_menu::g_filter;
}
// Returns both kept values to their start. Until the next fetch or track selection the filter is
// -1, and the remembered compare user is 0, the value for none.
void resetLeaderboardMenuState()
{
    lb_menu::g_filter = lb_menu::kNoFilter;
    lb_menu::g_compareUserAtEntry = 0;
}
