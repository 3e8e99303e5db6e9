#include "Source/UserInterface/tLBUIBindings.h"

#include "Source/UserInterface/tMenuFunctionStandIns.h"
#include "kz/gameswf/kzFlashMenuHost.h"

#include <iterator>

// The leaderboard and my-stats menus' direct natives.
const char* const kLeaderboardMenuFunctionNames[] = {
    "startLBFetch", "getLBEntryCount", "getLBRow", "getLBHighlightedRow", "getLBCacheMinIndex", "getLBCacheMaxIndex",
    "getLBLabels", "eventSelected", "trackSelectionChanged", "openGamerCardForLBRow", "openGamerCardByUidString",
    "openGamerCardByUid", "getGlobalLeaderboardID", "getLeaderboardIDforEventTrack", "getCurrentTrackLeaderboardId",
    "startReplayDownloadForLBRow", "hasReplayForLBRow", "setGhostOpponent", "hasGhostOpponentForLBRow",
    "getSkillGamePositionScores", "getSkillGameBarScores", "getSkillGameMedalBarScores", "startMyStatsFetch",
    "getMyStatsCardCount", "getMyStatsPreviewCardForRow", "setMyStatsCompareRow", "getMyStatsCardForRow",
    "sendMessageForMyStatRow", "openGamerCardForMyStatRow", "exitMyStats", "enterMyStats",
};
const uint32_t kLeaderboardMenuFunctionCount = static_cast<uint32_t>(std::size(kLeaderboardMenuFunctionNames));

void registerLBUIBindings(kz::FlashMenuHost* host)
{
    (void)host;
    for (const char* name : kLeaderboardMenuFunctionNames)
        kz::FlashMenuHost::registerNativeFunction(name, menuFunctionNotBuilt);
}
