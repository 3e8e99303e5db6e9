// The career and result screens' progress functions: medals per track and per difficulty, the
// limits of the next medal and of the next event unlock, the rider licence, the money texts and the
// last incomes, and the endurance run started, shown and left from the menus. They keep no state:
// every answer reads the profile's sections, the track descriptions and the endurance state live.

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace progress_menu {

constexpr int32_t kDifficultyCount = 5;
// Three bits hold a value from 0 to 7, so the five difficulties fill the low 15 bits of the packed
// medals. The mask 7 in getMedalsInfo belongs to this width and has to change with it.
constexpr int32_t kDifficultyBits = 3;
// Exclusive upper bound of the medal values that getMedalsInfo walks from Bronze upwards.
constexpr int32_t kMedalKinds = 4;
// Lowest licence that opens platinum: isPlatinumOpen answers false at 4 and true at 5.
constexpr int32_t kPlatinumLicence = 5;

// Null both before the game exists and while it has no manager, so callers test one pointer. A
// non-null answer also proves that the game instance exists.
TrackInfoManager* trackInfos()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackInfoManager : nullptr;
}

// Read anew on each call and null without a game. Callers holding a non-null state may use the
// game instance without a further test, as exitEndurance does.
EnduranceState* enduranceState()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pEnduranceState : nullptr;
}

// The description of a menu's track id; null for an id outside the 16-bit range or without one.
const TrackInfo* trackOf(const gameswf::as_value& id)
{
    const TrackInfoManager* tracks = trackInfos();
    const int32_t value = menuInteger(id, -1);
    // The range is tested before the cast because narrowing would wrap: 65537 would become 1 and
    // find a different track. The -1 passed to menuInteger falls outside the range as well.
    if (tracks == nullptr || value < 0 || value > UINT16_MAX)
        return nullptr;
    return tracks->getTrackInfo(static_cast<uint16_t>(value));
}

// The number passes through a float, which holds every integer exactly only up to 16,777,216.
// Larger values may be rounded to a neighbour.
void setNumber(const gameswf::fn_call& call, int64_t value)
{
    call.result->set_number(static_cast<float>(value));
}

// Money is never shown below 0.
std::string moneyText(int64_t value)
{
    // The clamp has to come before the cast to unsigned, where -1 would turn into
    // 18446744073709551615.
    return GameUtils::formatGroupedNumber(static_cast<uint64_t>(std::max<int64_t>(value, 0))).getData();
}

// Builds a text key from the number and looks it up: "LICENSE_NAME_%02d" with 3 gives
// "LICENSE_NAME_03". The format must take exactly one int, and the finished key must fit 63
// characters or snprintf cuts it.
std::string localizedNumber(const char* format, int value)
{
    char key[64];
    std::snprintf(key, sizeof(key), format, value);
    return GameModeRace::localize(key).getData();
}

// ---- Medals and licence ----

void getTrackMedal(const gameswf::fn_call& call)
{
    const TrackInfo* track = trackOf(call.arg(0));
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // Stays the answer for an unknown track, a missing profile, or a track with neither a
    // leaderboard nor a tutorial id, so the menu gets a number in every case.
    int32_t medal = MedalManager::NotFinished;
    // The leaderboard id wins when a track has both ids. A tutorial has no graded medals here:
    // done counts as bronze, anything else as not finished.
    if (track != nullptr && medals != nullptr && track->leaderboardId != 0)
        medal = medals->getTrackMedal(track->leaderboardId);
    else if (track != nullptr && medals != nullptr && track->tutorialId != 0)
        medal = medals->isTutorialDone(track->tutorialId) ? MedalManager::Bronze : MedalManager::NotFinished;
    setNumber(call, medal);
}

void getTotalMedalCount(const gameswf::fn_call& call)
{
    // Hands out the stored medal points and counts nothing itself. Without a profile the call's
    // result is left as it was.
    if (const MedalManager* medals = PlayerProfileData::gameMedals())
        setNumber(call, medals->m_medalPoints);
}

void getMedalsInfo(const gameswf::fn_call& call)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    gameswf::as_object* info = newMenuObject();
    gameswf::as_array* difficulties = newMenuArray();
    gameswf::as_array* totals = newMenuArray();
    if (medals == nullptr || info == nullptr || difficulties == nullptr || totals == nullptr)
        return;
    // Three bits per difficulty, difficulty 0 highest.
    const int32_t packed = medals->getDifficultyMedals(0);
    // The shift falls from 12 to 0 as the difficulty rises. With packed = 5349 (binary 001 010 011
    // 100 101), difficulty 0 reads 5349 >> 12 = 1 and difficulty 1 reads (5349 >> 9) & 7 = 2; the
    // whole list is 1, 2, 3, 4, 5.
    for (int32_t difficulty = 0; difficulty < kDifficultyCount; ++difficulty)
        difficulties->push(gameswf::as_value(packed >> (kDifficultyBits * (kDifficultyCount - 1 - difficulty)) & 7));
    // Tracks with at least bronze, silver, gold, and with platinum.
    for (int32_t medal = MedalManager::Bronze; medal < kMedalKinds; ++medal) {
        int32_t atLeast = 0;
        // Each total adds the counts of the better medals to its own. With 4 bronze, 3 silver, 2
        // gold and 1 platinum the list becomes 10, 6, 3, 1.
        for (int32_t better = medal; better < kMedalKinds; ++better)
            atLeast += medals->getMedalCount(better);
        totals->push(gameswf::as_value(atLeast));
    }
    info->set_member("difficultyMedals", gameswf::as_value(difficulties));
    info->set_member("totalMedals", gameswf::as_value(totals));
    call.result->set_object(info);
}

void getNextMedalLimits(const gameswf::fn_call& call)
{
    const TrackInfo* track = trackOf(call.arg(0));
    gameswf::as_array* limits = track != nullptr ? newMenuArray() : nullptr;
    if (limits == nullptr)
        return;
    // The array is handed over before it is filled, so the returns below leave the menu an empty
    // list. An unknown track, by contrast, leaves the result unset.
    call.result->set_object(limits);
    const MedalManager* medals = PlayerProfileData::gameMedals();
    const GameBase* game = GameBase::getInstance();
    // The game pointer needs no test of its own, because trackOf found the track through the same
    // instance.
    if (medals == nullptr || track->leaderboardId == 0 || game->m_pGameModeSupport == nullptr)
        return;
    const int32_t medal = medals->getTrackMedal(track->leaderboardId);
    // Outside this range there is no next medal to show: nothing earned yet, or platinum already
    // reached. The test also bounds the index into track->limits below.
    if (medal < MedalManager::Bronze || medal >= MedalManager::Platinum)
        return;
    // The mode belonging to the track's leaderboard supplies the label and the number format of
    // the limits, so they are shown in that mode's own units.
    const IGameMode* mode =
        trackInfos()->getGameModeSupportForLB(*game->m_pGameModeSupport, track->leaderboardId, true);
    if (mode == nullptr)
        return;
    // The limits are kept from silver on: the next medal's pair is the medal's own slot.
    const TrackInfo::LimitPair& next = track->limits[medal];
    limits->push(gameswf::as_value(scoreValueObject(*mode, 0, next.faults)));
    // The time is added only where the mode compares it, so the list has one or two entries and
    // the menu has to check its length.
    if (mode->comparesSecondValue())
        limits->push(gameswf::as_value(scoreValueObject(*mode, 1, next.time)));
}

void getNextEventUnlockMedals(const gameswf::fn_call& call)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    gameswf::as_object* unlock = newMenuObject();
    gameswf::as_array* limits = newMenuArray();
    if (medals == nullptr || unlock == nullptr || limits == nullptr)
        return;
    const MedalManager::NextUnlock next = medals->getNextUnlock(menuInteger(call.arg(0), 0));
    unlock->set_member("licenseRequired", gameswf::as_value(static_cast<int>(next.licenceNeeded)));
    unlock->set_member("isTrophyNext", gameswf::as_value(next.finalLicenceTest != 0));
    unlock->set_member("isLicenseNext", gameswf::as_value(next.licenceTest != 0));
    // The menu reads these by position: previous goal, next goal, then the licence goal if it
    // differs. Goals of 10, 20 and 30 give three entries; with the licence goal also at 20 the
    // list is just 10, 20.
    limits->push(gameswf::as_value(static_cast<int>(next.previousGoal)));
    limits->push(gameswf::as_value(static_cast<int>(next.nextGoal)));
    if (next.nextLicenceGoal != next.nextGoal)
        limits->push(gameswf::as_value(static_cast<int>(next.nextLicenceGoal)));
    unlock->set_member("limits", gameswf::as_value(limits));
    call.result->set_object(unlock);
}

void getLicenseLevel(const gameswf::fn_call& call)
{
    if (const MedalManager* medals = PlayerProfileData::gameMedals())
        setNumber(call, medals->m_licence);
}

void getLicenseName(const gameswf::fn_call& call)
{
    call.result->set_string(localizedNumber("LICENSE_NAME_%02d", menuInteger(call.arg(0))));
}

void isPlatinumOpen(const gameswf::fn_call& call)
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // Always answers with a bool: a missing profile counts as closed, where getLicenseLevel leaves
    // its result unset.
    call.result->set_bool(medals != nullptr && medals->m_licence >= kPlatinumLicence);
}

// ---- Money ----

void getMoneyString(const gameswf::fn_call& call)
{
    if (const MoneyHandler* money = PlayerProfileData::gameMoney())
        call.result->set_string(moneyText(money->m_money));
}

void getMoneyInterpolationString(const gameswf::fn_call& call)
{
    const MoneyHandler* money = PlayerProfileData::gameMoney();
    if (money == nullptr)
        return;
    const double fraction = call.arg(0).to_number();
    // Moves from the money before the run to the current money. From 1000 to 1500, a fraction of
    // 0.25 gives a step of 125 and shows 1125; a loss gives a negative step and counts down. The
    // step is tested for being finite before the cast, since converting NaN or infinity to an
    // integer is undefined.
    const double step = static_cast<double>(money->m_money - money->m_moneyBeforeRun) * fraction;
    // A fraction that is not a number shows the previous money.
    const int64_t shown = std::isfinite(step) ? money->m_moneyBeforeRun + static_cast<int64_t>(std::trunc(step))
                                              : money->m_moneyBeforeRun;
    call.result->set_string(moneyText(shown));
}

void getMPLevelBonusMoney(const gameswf::fn_call& call)
{
    const TrackInfoManager* tracks = trackInfos();
    const int32_t count = tracks != nullptr ? tracks->getMPPrizeCount() : 0;
    // An empty table must leave here: std::clamp below needs its lower bound 1 to be no greater
    // than count.
    if (count == 0)
        return;
    // Levels count from 1; past the table the last entry pays, below 1 the first.
    const int32_t level = std::clamp(menuInteger(call.arg(0), 1), 1, count);
    // With 10 prizes, level 12 is clamped to 10 and reads index 9; level 0 is clamped to 1 and
    // reads index 0.
    setNumber(call, tracks->getMPPrizes()[level - 1]);
}

void getLastIncomeBatch(const gameswf::fn_call& call)
{
    const MoneyHandler* money = PlayerProfileData::gameMoney();
    gameswf::as_array* incomes = newMenuArray();
    if (money == nullptr || incomes == nullptr)
        return;
    // The bound keeps the walk to one round of the ring, so no slot is reported twice even if the
    // counter is larger than the buffer.
    const uint32_t count = std::min(money->m_lastIncomesCount, MoneyHandler::kIncomeCount);
    for (uint32_t i = 0; i < count; ++i) {
        // The entries start at the head and wrap: with the head on the last slot, i = 1 reads slot
        // 0.
        const MoneyHandler::Income& income =
            money->m_lastIncomes[(money->m_lastIncomesHead + i) % MoneyHandler::kIncomeCount];
        gameswf::as_object* entry = newMenuObject();
        entry->set_member("value", gameswf::as_value(static_cast<int>(income.m_amount)));
        entry->set_member("type", gameswf::as_value(static_cast<int>(income.m_source)));
        entry->set_member("type_param", gameswf::as_value(static_cast<int>(income.m_detail)));
        incomes->push(gameswf::as_value(entry));
    }
    call.result->set_object(incomes);
}

// ---- Endurance ----

void initEndurance(const gameswf::fn_call& call)
{
    const TrackInfo* track = trackOf(call.arg(0));
    EnduranceState* endurance = enduranceState();
    // Only a track of the endurance mode may start a run. Any other id is ignored without an
    // answer to the menu.
    if (track != nullptr && track->mode == IGameMode::Endurance && endurance != nullptr)
        endurance->start(track->id);
}

void enterEnduranceMenu(const gameswf::fn_call&)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    // The gameplay controls go first, then the pad and keyboard controls are registered for the
    // menu.
    game->unregisterGameplayControls();
    game->registerPadControls();
    game->registerKeyboardControls();
}

void exitEnduranceMenu(const gameswf::fn_call&)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    // Takes back the two registrations made by enterEnduranceMenu. The gameplay controls removed
    // there are not registered again here.
    game->unregisterPadControls();
    game->unregisterKeyboardControls();
}

void exitEndurance(const gameswf::fn_call&)
{
    KZ_LOG_INFO("exitEndurance called\n");
    EnduranceState* endurance = enduranceState();
    if (endurance == nullptr)
        return;
    // Runs for every exit, even before the first leg is complete. The leg count is read after it,
    // so the test below relies on deactivate() leaving that count in place.
    endurance->deactivate();
    if (endurance->getCompletedLegCount() < 1) {
        KZ_LOG_INFO("Skipping since endurance is not yet in progress...\n");
        return;
    }
    GameBase* game = GameBase::getInstance();
    // Reached only with at least one completed leg. The game exists here, as the endurance state
    // was read from it.
    if (game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->exitInGame();
}

void getEnduranceProgress(const gameswf::fn_call& call)
{
    if (const EnduranceState* endurance = enduranceState())
        setNumber(call, endurance->getCompletedLegCount());
}

// Shared by the last leg's and the whole run's result, so both reach the menu in the same form.
// Faults and time are passed as text, not as numbers.
void setEnduranceResult(const gameswf::fn_call& call, int32_t faults, int32_t time)
{
    gameswf::as_object* result = newMenuObject();
    if (result == nullptr)
        return;
    result->set_member("faults", gameswf::as_value(std::to_string(faults)));
    result->set_member("time", gameswf::as_value(GameUtils::formatTimeValue(time, true).getData()));
    call.result->set_object(result);
}

void getLastEnduranceTrackResult(const gameswf::fn_call& call)
{
    if (const EnduranceState* endurance = enduranceState())
        setEnduranceResult(call, endurance->getLastLegFaults(), endurance->getLastLegTime());
}

void getCurrentEnduranceResult(const gameswf::fn_call& call)
{
    if (const EnduranceState* endurance = enduranceState())
        setEnduranceResult(call, endurance->getTotalFaults(), endurance->getTotalTime());
}

// The given endurance track, or the running run's without an argument.
const TrackInfo* enduranceTrackOf(const gameswf::fn_call& call)
{
    // An explicit undefined counts as no argument. An argument that names no track gives null and
    // does not fall back to the running run.
    if (call.nargs > 0 && !call.arg(0).is_undefined())
        return trackOf(call.arg(0));
    const EnduranceState* endurance = enduranceState();
    const TrackInfoManager* tracks = trackInfos();
    // The event's id is used only while m_present is set; without an event there is no track to
    // list.
    if (endurance == nullptr || tracks == nullptr || !endurance->getEvent().m_present)
        return nullptr;
    return tracks->getTrackInfo(endurance->getEvent().m_id);
}

void getEnduranceTrackList(const gameswf::fn_call& call)
{
    const TrackInfo* endurance = enduranceTrackOf(call);
    gameswf::as_array* list = endurance != nullptr ? newMenuArray() : nullptr;
    if (list == nullptr)
        return;
    for (uint16_t id : endurance->trackList) {
        const TrackInfo* track = trackInfos()->getTrackInfo(id);
        // An id without a description is left out, so the list can be shorter than the endurance
        // track's own but keeps its order.
        if (track == nullptr)
            continue;
        gameswf::as_object* entry = newMenuObject();
        entry->set_member("name", gameswf::as_value(track->name.getData()));
        // The description key is made from the track's id: id 7 looks up "TRACK_DESCRIPTION_07".
        entry->set_member("desc", gameswf::as_value(localizedNumber("TRACK_DESCRIPTION_%02d", track->id)));
        entry->set_member("id", gameswf::as_value(static_cast<int>(track->id)));
        entry->set_member("type", gameswf::as_value(static_cast<int>(track->mode)));
        entry->set_member("difficulty", gameswf::as_value(static_cast<int>(track->difficulty)));
        list->push(gameswf::as_value(entry));
    }
    call.result->set_object(list);
}

} // namespace progress_menu

namespace pm = progress_menu;

// Pairs each name with its function. A function missing from this table is not offered to the
// menus through it, and a renamed entry must match the name the menus call.
const MenuNativeBinding kProgressNatives[] = {
    {"isPlatinumOpen", pm::isPlatinumOpen},
    {"getMoneyString", pm::getMoneyString},
    {"getMoneyInterpolationString", pm::getMoneyInterpolationString},
    {"getTrackMedal", pm::getTrackMedal},
    {"getTotalMedalCount", pm::getTotalMedalCount},
    {"getLicenseLevel", pm::getLicenseLevel},
    {"getNextMedalLimits", pm::getNextMedalLimits},
    {"getLastIncomeBatch", pm::getLastIncomeBatch},
    {"initEndurance", pm::initEndurance},
    {"getEnduranceProgress", pm::getEnduranceProgress},
    {"getEnduranceTrackList", pm::getEnduranceTrackList},
    {"getLastEnduranceTrackResult", pm::getLastEnduranceTrackResult},
    {"getCurrentEnduranceResult", pm::getCurrentEnduranceResult},
    {"getLicenseName", pm::getLicenseName},
    {"getNextEventUnlockMedals", pm::getNextEventUnlockMedals},
    {"exitEndurance", pm::exitEndurance},
    {"getMedalsInfo", pm::getMedalsInfo},
    {"getMPLevelBonusMoney", pm::getMPLevelBonusMoney},
    {"enterEnduranceMenu", pm::enterEnduranceMenu},
    {"exitEnduranceMenu", pm::exitEnduranceMenu},
};
// Taken from the array itself, so adding or removing an entry needs no second edit.
const uint32_t kProgressNativeCount = static_cast<uint32_t>(std::size(kProgressNatives));
