/*
 * Connects the function names the menus call to the native code behind them. Two name lists decide
 * what is bound and in which order; registerUserInterfaceBindings walks them, looks each name up
 * in the handler tables and binds the function it finds, or a common fallback when no table has
 * the name. A handler that stands in a table but not in the matching list is not bound by this
 * walk, so a new function needs both entries. The leaderboard, editor and multiplayer groups bind
 * their own functions afterwards.
 */
#include "Source/UserInterface/tUserInterfaceBindings.h"

#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tLBUIBindings.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuFunctionStandIns.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/UserInterface/tUiStateManager.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "kz/gameswf/kzFlashMenuHost.h"

#include <iterator>

// The main menus' delayed functions, all queued on row 0.
const char* const kDelayedMenuFunctionNames[] = {
    "menuMovingToResults", "preloadTrack", "getTickerMessage", "trackHubModeratorRemoveTrack",
    "trackHubModeratorRestoreTrack", "openGamercardForActiveTrack", "startCrossPromoLoad", "exitCrossPromo",
    "sendKelsimMessage", "setMusicPhase", "setReverb", "playVoiceOver", "uploadTrack",
    "downloadUserTrackShowcaseReplay", "loadUserTrackLeaderboardReplay", "getActiveUserTrackLeaderboard",
    "getTrackHubFeeds", "loadTracksForOnlineFeed", "startUserTrackOnlineSearch", "sendGameresultScreenshotClip",
    "getVisibleTrackInfos", "setVisibleUserTrackScreenshots", "loadWorld", "setGarageType", "setGarageCameraStatus",
    "garageSetSelectedBike", "bikeSelectorSetSelectedBike", "revertGarageRiderGear", "setRiderGearPreviewColor",
    "setGarageCameraTargetToRiderGear", "revertGarageRiderColors", "revertGarageBikePartColors", "setPreviewBikePart",
    "setPreviewRiderGear", "restoreBikePart", "setBikePartPreviewColor", "setGarageCameraTargetToBikePart",
    "setVibrationEffect",
};
// Taken here because the header declares the array without a length, so other files cannot measure
// it. Adding a name above updates the count by itself.
const uint32_t kDelayedMenuFunctionCount = static_cast<uint32_t>(std::size(kDelayedMenuFunctionNames));

// The main menus' direct natives.
const char* const kDirectMenuFunctionNames[] = {
    "storeMenuStateObject", "getMenuBackStack", "getMenuStates", "reInitFlash", "menuManagerReady", "isReInitNeeded",
    "getGameState", "changeGameState", "requireProfile", "isProfileLoading", "isProfileSignedIn", "exitInGame",
    "shutdownGame", "pauseGame", "resumeGame", "isTrackLoaded", "dialogMessageCallback", "getLoadingStatus",
    "cancelLoading", "isGamePaused", "isGameLoadingComplete", "sendTelemetryData",
    "sendTelemetryRemoteTrackDetailsEntered", "getCurrentLoggedInProfiles", "getCurrentUserName",
    "isFriendPrivilegeActive", "updateRichPresence", "openStorageDeviceSelector", "isStorageDeviceSelected",
    "checkAndSetSteamUI", "initFriendList", "getFriendList", "hasActiveTutorialHelp", "showPrevTutorialMessage",
    "checkOfflineWarning", "isActiveProfileOnline", "showInitialDeviceSelector", "allowOnlineMultiplayer",
    "allowUserContent", "openAchievementMenu", "openEditorTutorials", "clearActiveProfileState",
    "sendDemoGloatMessageForFriendByUIDString", "openCrossPromo", "gameStartTracking", "translateValue",
    "getBuildVersion", "cheatUnlockAchievements", "cheatSetMpLevel", "cheatSetMpDebug", "cheatAddMoney",
    "cheatAddMedal", "cheatSetForcedReInit", "cheatTestDlcGear", "cheatRemoveMoney", "cheatClearProfileData",
    "cheatUnlockAll", "cheatUnlockReward", "cheatUnlockAllExceptPlatinum", "cheatSetMedal", "flashBreakpoint",
    "flashTrace", "getVersionString", "disableMusic", "enableMusic", "replaceKeywords", "getSecretFoundIcon",
    "setMusicDuck", "playMusicEvent", "pauseMusicEvent", "getRgbToHexStr", "profileActionScripCode",
    "isTrackHubAllowed", "isGetTracksAllowed", "isShareTracksAllowed", "hasStorageSpaceForSharing",
    "startUserTrackInfoQuery", "getInstantUserTrackInfo", "getUserTrackSettings", "downloadTrack",
    "cancelUserTrackDownload", "cancelTrackUpload", "startPlayUserTrack", "reportUserTrack", "rateUserTrack",
    "setActiveUserTrackForCache", "clearActiveUserTrackForCache", "getUserTrackResultInfo", "sendTrackShareSpam",
    "isTrackSharingOnline", "getTMSDataState", "getTrackHubCategories", "getUserTrackTags", "startSearch",
    "getSearchResults", "getTrackHubFeedsNoDelay", "setTrackAsFavourite", "sendScreenshotClip", "clearScrCacheForId",
    "clearSwfTexture", "getScore", "getBarScore", "getScoreString", "getCheckpointTimeString",
    "setupInGameZorvanCounter", "inGameUpdateZorvanCounters", "inGameUpdateMpZorvanCounters", "getResultString",
    "getGameMode", "getSkillGameInfo", "resultSavingCancelled", "getCurrentCheckpointString", "sendTrackStopTag",
    "getEventInfo", "getTrackInfo", "getEventInfos", "getTrackInfos", "getCareerTrackInfos", "getMPTrackInfos",
    "getBikeLockStatus", "getBikeInfos", "getBikeInfo", "isEventLocked", "isEventTrackLocked", "isBikeLocked",
    "getTrackImage", "getTrackPraise", "clearInfoQueries", "clearNewContent", "getInstalledDLCs", "getEditorTip",
    "getAllEditorTips", "checkDownloadableContent", "getLocalMPBikes", "getWorldInfos", "getActiveWorld",
    "isPlatinumOpen", "getMoneyString", "getMoneyInterpolationString", "getTrackMedal", "getTotalMedalCount",
    "getLicenseLevel", "getNextMedalLimits", "getLastIncomeBatch", "initEndurance", "getEnduranceProgress",
    "getEnduranceTrackList", "getLastEnduranceTrackResult", "getCurrentEnduranceResult", "getLicenseName",
    "getNextEventUnlockMedals", "exitEndurance", "getMedalsInfo", "getMPLevelBonusMoney", "enterEnduranceMenu",
    "exitEnduranceMenu", "getPlayerControllerName", "getPlayerControllEnable", "getGamepadStr", "getKeyboardStr",
    "printUserGear", "garageHasNewItems", "buyRiderGear", "buyBikePart", "equipRiderGear", "setRiderGearColor",
    "getRiderGearColor", "equipBikePart", "setBikePartColor", "getBikePartColor", "saveGarage", "getRiderGearSlots",
    "getRiderGearsForSlot", "getBikesForGarage", "getBikePartCategoriesForBike", "getBikePartSlotsForBikeCategory",
    "getBikePartInfosForSlot", "getGameSettings", "setGameSettings", "loadGameSettings", "resetGameSettings",
    "resetGameGameplaySettings", "resetGameVideoSettings", "resetGameAudioSettings", "resetGameControlsSettings",
    "exitGameSettings", "setAnalogStickState", "getLanguage", "tempDisableVibraInFlash", "resumeVibraInFlash",
};
// Must stay below the complete array: std::size needs its full definition.
const uint32_t kDirectMenuFunctionCount = static_cast<uint32_t>(std::size(kDirectMenuFunctionNames));

namespace {

// Ties one script name to a function directly, for natives that are static members of a class and
// have no group table of their own.
struct DirectHandler {
    const char* name;
    gameswf::as_c_function_ptr function;
};

// The direct natives whose handlers are part of the game; every other name has the stand-in.
const DirectHandler kDirectHandlers[] = {
    {"storeMenuStateObject", UiStateManager::nativeStoreMenuStateObject},
    {"getMenuBackStack", UiStateManager::nativeGetMenuBackStack},
    {"getMenuStates", UiStateManager::nativeGetMenuStates},
};

// The groups of direct natives that are part of the game.
struct NativeTable {
    // First element of a group's array. The array's length is not part of the pointer, so it is
    // carried in the count beside it.
    const MenuNativeBinding* bindings;
    // A reference because the count is defined in another source file: the table refers to the
    // variable itself, and its value is read when a name is looked up.
    const uint32_t& count;
};
// Searched from top to bottom, so if two groups held the same name the earlier one would win. A
// new group of direct natives has to be added here before its names can be found.
const NativeTable kNativeTables[] = {
    {kGameFlowNatives, kGameFlowNativeCount}, {kRaceNatives, kRaceNativeCount},
    {kContentNatives, kContentNativeCount},   {kProgressNatives, kProgressNativeCount},
    {kDebugNatives, kDebugNativeCount},       {kGarageNatives, kGarageNativeCount},
    {kSettingsNatives, kSettingsNativeCount}, {kUserTrackNatives, kUserTrackNativeCount},
    {kTrackHubNatives, kTrackHubNativeCount}, {kProfileNatives, kProfileNativeCount},
};

// Kept apart from NativeTable because the handlers differ in type: a delayed handler receives
// MenuCallArguments and returns nothing, while a direct native receives the fn_call and can write
// the script's result.
struct DelayedTable {
    const MenuDelayedBinding* bindings;
    const uint32_t& count;
};
// Follows the same first-match rule as kNativeTables. A handler placed in a direct group's table
// is not found from here, even under the right name.
const DelayedTable kDelayedTables[] = {
    {kGameFlowDelayed, kGameFlowDelayedCount}, {kContentDelayed, kContentDelayedCount},
    {kDebugDelayed, kDebugDelayedCount},       {kGarageDelayed, kGarageDelayedCount},
    {kSettingsDelayed, kSettingsDelayedCount}, {kUserTrackDelayed, kUserTrackDelayedCount},
    {kTrackHubDelayed, kTrackHubDelayedCount}, {kProfileDelayed, kProfileDelayedCount},
};

// Looks in kDirectHandlers first and then in the groups. A name that is in none of them gets
// menuFunctionNotBuilt, so the script can still call it. The linear search is acceptable because
// it runs once for each name, during registration.
gameswf::as_c_function_ptr directHandler(const char* name)
{
    // string_view makes this a comparison of characters. Comparing the two pointers would fail for
    // equal names that come from different source files.
    for (const DirectHandler& handler : kDirectHandlers)
        if (std::string_view(handler.name) == name)
            return handler.function;
    for (const NativeTable& table : kNativeTables)
        for (uint32_t i = 0; i < table.count; ++i)
            if (std::string_view(table.bindings[i].name) == name)
                return table.bindings[i].function;
    return menuFunctionNotBuilt;
}

// Same search for the delayed functions, with its own fallback of the matching type. "loadWorld",
// for example, stands in kContentDelayed, the second table, so the game flow group is searched
// before it.
DelayedMenuHandler delayedHandler(const char* name)
{
    for (const DelayedTable& table : kDelayedTables)
        for (uint32_t i = 0; i < table.count; ++i)
            if (std::string_view(table.bindings[i].name) == name)
                return table.bindings[i].handler;
    return delayedMenuFunctionNotBuilt;
}

// The multiplayer menus' functions (the race flow's calls to the menus are MPGameCallbacks too).
void registerMPGameCallbacks(kz::FlashMenuHost* host)
{
    MPGameCallbacks::registerMenuFunctions(host);
}

} // namespace

// The host must exist, as it is dereferenced for "resetTrack". Handlers are resolved here and not
// when a script calls: the menus keep the pointer bound now, so a later change of a table would
// need a new registration.
void registerUserInterfaceBindings(kz::FlashMenuHost* host)
{
    // The overlay texts the game sends its menus live from here on.
    overlayTextList();
    // The closing 0 is the row, the same for the whole list; a function that belongs on another
    // row cannot simply be added to it.
    for (const char* name : kDelayedMenuFunctionNames)
        registerDelayedMenuFunction(host, name, delayedHandler(name), 0);
    // Bound outside the two lists because it is a string function, a third kind of binding. It is
    // therefore missing from the exported names and counts.
    host->registerStringFunction("resetTrack", resetTrackByName);
    // registerNativeFunction is called on the class, not on the host, so unlike the delayed
    // functions these bindings do not receive the host passed in.
    for (const char* name : kDirectMenuFunctionNames)
        kz::FlashMenuHost::registerNativeFunction(name, directHandler(name));
    registerLBUIBindings(host);
    registerEditorUiBindings(host);
    registerMPGameCallbacks(host);
}
