// The statistics comparison of the menus: the player's live statistics, the rows of the player
// and the friends, the chosen comparison friend and the comparison bytes.
#include "Source/stats/tStatsHandler.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "Source/stats/tStatsRowOrder.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSystem.h"

#include <algorithm>

namespace {

// The content packs whose completion the statistics carry: the base game in the lowest byte.
constexpr int32_t kStatsCompletionPacks = 7;

// The online profile's total multiplayer experience; 0 without a profile.
double storedMultiplayerExperience()
{
    // The system, its profile manager and the manager's settings are each checked before use, so
    // the function can be called when no profile is active and then reports zero experience.
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::Profile* profile = stats_query::activeProfile();
    kz::system::IProfileSettings* settings =
        system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getSettings() : nullptr;
    if (profile == nullptr || settings == nullptr)
        return 0.0;
    const uint32_t key = kz::hashString("MultiplayerXP");
    double value = 0.0;
    settings->read(&key, &value, profile);
    return value;
}

// Walks the whole id range from 0 to kGearIds - 1 and adds one for each owned id, so the result is
// a number of items and not a sum of prices, although it is stored under GearValue.
int32_t ownedGearItemCount(const UserGearHandler& gear)
{
    int32_t owned = 0;
    for (int32_t id = 0; id < UserGearHandler::kGearIds; ++id)
        owned += gear.isGearOwned(static_cast<uint16_t>(id)) ? 1 : 0;
    return owned;
}

} // namespace

// Each group of fields is written only when its section of the profile exists; without the
// section, the bytes the caller passed in stay as they are. The experience is the exception: it is
// written on each call, as 0 without a profile.
void StatsHandler::overrideMyStats(uint8_t* stats)
{
    if (const MedalManager* medals = PlayerProfileData::gameMedals()) {
        StatsBlock::setInteger(stats, StatsBlock::Licence, medals->getLicenseLevel());
        uint64_t counts = 0;
        // Going down from Platinum leaves the Bronze count in the lowest 16 bits. With 3 bronze
        // medals and 2 of the next medal up, the low 32 bits are 0x00020003. The mask keeps a
        // count from spilling into its neighbour.
        for (int32_t medal = MedalManager::Platinum; medal >= MedalManager::Bronze; --medal)
            counts = (counts << 16) | (static_cast<uint64_t>(medals->getMedalCount(medal)) & 0xFFFF);
        StatsBlock::setInteger(stats, StatsBlock::MedalCounts, static_cast<int64_t>(counts));
        StatsBlock::setInteger(stats, StatsBlock::DifficultyMedals, medals->getDifficultyMedals(0));
        uint64_t completion = 0;
        // Counting down puts pack 0 in the lowest byte: 100 for pack 0 and 50 for pack 1 give
        // 0x3264 in the low two bytes. Seven packs fill 56 bits, so an eighth would still fit but
        // a ninth would not.
        for (int32_t pack = kStatsCompletionPacks - 1; pack >= 0; --pack)
            completion = (completion << 8) | (static_cast<uint64_t>(medals->getCompletion(pack)) & 0xFF);
        StatsBlock::setInteger(stats, StatsBlock::Completion, static_cast<int64_t>(completion));
    }
    if (const MoneyHandler* money = PlayerProfileData::gameMoney()) {
        StatsBlock::setInteger(stats, StatsBlock::MoneyEarned, money->m_moneyEarned);
        StatsBlock::setInteger(stats, StatsBlock::MoneySpent, money->m_moneySpent);
    }
    if (const ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics()) {
        StatsBlock::setInteger(stats, StatsBlock::Playtime, static_cast<int64_t>(statistics->m_playtime));
        StatsBlock::setInteger(stats, StatsBlock::MultiplayerPlaytime,
                               static_cast<int64_t>(statistics->m_multiplayerPlaytime));
        StatsBlock::setInteger(stats, StatsBlock::MultiplayerWins, statistics->m_multiplayerWins);
        StatsBlock::setInteger(stats, StatsBlock::MultiplayerRaces, statistics->m_multiplayerRaces);
        StatsBlock::setInteger(stats, StatsBlock::CheckpointRestarts, statistics->m_bPresses);
        StatsBlock::setInteger(stats, StatsBlock::TimesPlayed, statistics->m_timesPlayed);
        StatsBlock::setInteger(stats, StatsBlock::TracksPlayed, statistics->m_tracksPlayed);
        StatsBlock::setInteger(stats, StatsBlock::TimesDied, statistics->m_timesDied);
        StatsBlock::setInteger(stats, StatsBlock::Distance, static_cast<int64_t>(statistics->m_distanceDriven));
    }
    const double experience = storedMultiplayerExperience();
    KZ_LOG_INFO("Loaded xp value %.2f\n", experience);
    StatsBlock::setDouble(stats, StatsBlock::MultiplayerXP, experience);
    if (const UserGearHandler* gear = PlayerProfileData::gameGear())
        StatsBlock::setInteger(stats, StatsBlock::GearValue, ownedGearItemCount(*gear));
}

void StatsHandler::onMyStatsLoaded(int32_t result)
{
    // A failed or cancelled load keeps the earlier comparison bytes. The update comes before the
    // menus are told, so they find the new bytes when they react.
    if (result == 0)
        updateComparison();
    FlashCallBacks::onMyStatsLoadCompletion(result);
}

const StatsRow* StatsHandler::getStatsRow(int32_t index) const
{
    // The player's row comes from m_myStats and not from the list, so index 0 gives a row even
    // when the list is empty.
    if (index == 0)
        return &m_myStats;
    return index > 0 && index < std::min(m_statsRows.rowCount, StatsRows::kMaxRows) ? &m_statsRows.rows[index] : nullptr;
}

void StatsHandler::getFriendRange(int32_t& end, int32_t& start) const
{
    end = std::min(m_statsRows.rowCount, StatsRows::kMaxRows);
    // Row 0 is the player and row 1 the comparison friend when one is chosen. With six rows, a
    // friend chosen and row 4 the first invalid one, start is 4 and end is 6. In a very short list
    // start can lie beyond end.
    start = m_comparisonFriend != 0 ? 2 : 1;
    while (start < end && m_statsRows.rows[start].valid)
        ++start;
}

void StatsHandler::selectComparisonFriend(int32_t index)
{
    const int32_t count = std::min(m_statsRows.rowCount, StatsRows::kMaxRows);
    uint64_t chosen = 0;
    if (index >= 1 && index < count) {
        // The id is copied because the sort below moves the rows, after which the index may mean
        // another player.
        const uint64_t id = m_statsRows.rows[index].id;
        if (id != m_myStats.id && id != m_comparisonFriend)
            chosen = id;
    }
    setComparisonFriend(chosen);
    if (ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics())
        statistics->m_nemesis = chosen;
    // The whole list, so that a friend chosen from the last row moves up beside the player too.
    StatsRowOrder::sort(m_statsRows.rows, count, m_myStats.id, chosen);
    // Sorting may have moved the player's row, so its index is looked up again.
    m_statsRows.playerRow = StatsRowOrder::find(m_statsRows.rows, count, m_myStats.id);
    updateComparison();
}

void StatsHandler::updateComparison()
{
    const int32_t count = std::min(m_statsRows.rowCount, StatsRows::kMaxRows);
    // A chosen friend may be absent from the loaded list, so the id in row 1 is checked as well as
    // the choice itself.
    const bool comparing = m_comparisonFriend != 0 && count > 1 && m_statsRows.rows[1].id == m_comparisonFriend;
    StatsRowOrder::compare(m_statsRows.rows, count, comparing, m_comparison);
}
