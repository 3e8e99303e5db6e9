/*
 * Tests what the FlashCallBacks functions deliver to the menu movie, using a fixture whose trace
 * records what arrives and how. A call either acts at once, which the trace marks "now", or is
 * queued on a numbered row that a later mainPass or menuPass runs. Tests therefore follow one
 * order: call ready if the movie should listen, send, run the passes, then take the trace and
 * compare it. One test walks a table of sample calls against a stored list, while the others pin
 * single rules: loss before ready, order between rows, 64-bit ids, forced warnings, pending
 * invitations and the menu name.
 */
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/GameStates/tGameState.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/support/PythonOracle.h"

#include <functional>

namespace {

using zvtest::ContractMovie;

// Runs a Python program and returns its output without the line end, so that the result can be
// spliced into the middle of an expected trace line.
std::string pythonLine(const std::string& program)
{
    std::string out = zvtest::runPython(program);
    // print ends its output with a newline, which may arrive as "\r\n", so both characters are
    // stripped in whatever order they come: "42\r\n" becomes "42". The empty check has to come
    // first because back() on an empty string is undefined; output made of line ends alone gives
    // "". Line breaks inside the text stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// One row of the sample table: a label for the stored list and a closure that makes the call with
// its arguments already bound, so functions with quite different signatures can share one loop.
struct SampleCall {
    // Points at a string literal, so nothing owns or frees it. It is a label and not a lookup key:
    // variants of one function add a word, as in "addMessage queued" and "addMessage now", to stay
    // apart in the list.
    const char* name;
    std::function<void()> send;
};

// Each game-to-menu function with sample arguments.
std::vector<SampleCall> sampleCalls()
{
    // The closures that use these two arrays run after this function has returned. They capture
    // them by value, which copies the whole array into the closure; a capture by reference would
    // dangle. The copied button pointers stay valid because they point at string literals.
    const int32_t toolbar[5] = {0x11, 0x22, 0x33, -1, 4};
    const char* const buttons[2] = {"MENU_OK", "MENU_CANCEL"};
    // Many arguments are edge values, chosen so that a changed conversion shows up in the list.
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; 9007199254740993 is 2^53 +
    // 1, the same for a double; 18446744073709551615 is the largest 64-bit value. Others cover
    // negative numbers, empty strings, and quotes and a newline inside a text. The order here is
    // the order of the stored list.
    return {
        {"worldLoadFinished", [] { FlashCallBacks::worldLoadFinished(); }},
        {"showCrashInfo", [] { FlashCallBacks::showCrashInfo(); }},
        {"hideCrashInfo", [] { FlashCallBacks::hideCrashInfo(); }},
        {"trackResetFinished", [] { FlashCallBacks::trackResetFinished(); }},
        {"bikeResetCalled", [] { FlashCallBacks::bikeResetCalled(2); }},
        {"showStartCount", [] { FlashCallBacks::showStartCount(-3, true); }},
        {"showStartCountSilent", [] { FlashCallBacks::showStartCountSilent(2); }},
        {"setInGameLoadingScreen", [] { FlashCallBacks::setInGameLoadingScreen(true); }},
        {"setReplayButtonsVisibility", [] { FlashCallBacks::setReplayButtonsVisibility(false); }},
        {"showFollowingLeader", [] { FlashCallBacks::showFollowingLeader("Rider \"One\"\n"); }},
        {"showInfoBar", [] { FlashCallBacks::showInfoBar("MP_RESPAWNING", 595.0f); }},
        {"loadFinished", [] { FlashCallBacks::loadFinished(1); }},
        {"friendListLoadFinished", [] { FlashCallBacks::friendListLoadFinished(true); }},
        {"friendStatusChanged", [] { FlashCallBacks::friendStatusChanged(7, 255, "online"); }},
        {"showFinishDialog", [] { FlashCallBacks::showFinishDialog(1, 61234, ""); }},
        {"showUserTrackFinishDialog", [] { FlashCallBacks::showUserTrackFinishDialog(true, 3); }},
        {"showFinishSavingDialog", [] { FlashCallBacks::showFinishSavingDialog(2); }},
        {"updateFinishSavingDialogState", [] { FlashCallBacks::updateFinishSavingDialogState(4); }},
        {"hideFinishDialog", [] { FlashCallBacks::hideFinishDialog(); }},
        {"updateReplayButtons", [] { FlashCallBacks::updateReplayButtons(7, 200, -3, 127, true, false); }},
        {"notifyNewMedal", [] { FlashCallBacks::notifyNewMedal(2, -1); }},
        {"notifyNewEventMedal", [] { FlashCallBacks::notifyNewEventMedal(65535, 3); }},
        {"notifyTrackUnlocked", [] { FlashCallBacks::notifyTrackUnlocked(12); }},
        {"notifyPlatinumClubUnlock", [] { FlashCallBacks::notifyPlatinumClubUnlock(16777217, 9); }},
        {"notifyEventUnlocked", [] { FlashCallBacks::notifyEventUnlocked(4); }},
        {"notifyBikeUnlocked", [] { FlashCallBacks::notifyBikeUnlocked(5); }},
        {"notifyRiderGearUnlock", [] { FlashCallBacks::notifyRiderGearUnlock(1023); }},
        {"notifyBikePartUnlock", [] { FlashCallBacks::notifyBikePartUnlock(600); }},
        {"notifyLicenseUnlocked", [] { FlashCallBacks::notifyLicenseUnlocked(5); }},
        {"secretFound", [] { FlashCallBacks::secretFound("SECRET_ALREADY_FOUND"); }},
        {"showSavingIndicator", [] { FlashCallBacks::showSavingIndicator(2, false, false); }},
        {"hideSavingIndicator", [] { FlashCallBacks::hideSavingIndicator(2); }},
        {"printDebug", [] { FlashCallBacks::printDebug("debug"); }},
        {"sendTicker", [] { FlashCallBacks::sendTicker("ticker"); }},
        {"storageDeviceSelectionCancelled", [] { FlashCallBacks::storageDeviceSelectionCancelled(); }},
        {"storageDeviceLost", [] { FlashCallBacks::storageDeviceLost(); }},
        {"guideOpen", [] { FlashCallBacks::guideOpen(true); }},
        {"controllerLost", [] { FlashCallBacks::controllerLost(2); }},
        {"setUsingX360Controller", [] { FlashCallBacks::setUsingX360Controller(true); }},
        {"playerSignInStatusChanged", [] { FlashCallBacks::playerSignInStatusChanged(1, false); }},
        {"resetToStartMenu", [] { FlashCallBacks::resetToStartMenu(); }},
        {"activePlayerOnlineStatusChanged", [] { FlashCallBacks::activePlayerOnlineStatusChanged(true); }},
        {"setOnlineStatus", [] { FlashCallBacks::setOnlineStatus(false); }},
        {"inviteAccepted", [] { FlashCallBacks::inviteAccepted(3, true); }},
        {"localMPControllerStatusChanged", [] { FlashCallBacks::localMPControllerStatusChanged(0x5, 2, true, false); }},
        {"userTrackConnection", [] { FlashCallBacks::userTrackConnection(true); }},
        {"TMSDataStateChanged", [] { FlashCallBacks::TMSDataStateChanged(false); }},
        {"updateNewDownloadableContentStatus", [] { FlashCallBacks::updateNewDownloadableContentStatus(true); }},
        {"broadcastEvent", [] { FlashCallBacks::broadcastEvent("restrictedContentPrivileges"); }},
        {"showVelbyActionReward", [] { FlashCallBacks::showVelbyActionReward("reward", 10); }},
        {"onYoutubeResult", [] { FlashCallBacks::onYoutubeResult(-1, -1, ""); }},
        {"onFacebookResult", [] { FlashCallBacks::onFacebookResult(0, 0, ""); }},
        {"onScreenShotResult", [] { FlashCallBacks::onScreenShotResult(true); }},
        {"addMessage queued", [] { FlashCallBacks::addMessage("TITLE", "MESSAGE", true); }},
        {"addMessage now", [] { FlashCallBacks::addMessage("TITLE", "MESSAGE", false); }},
        {"addTimedMessage", [] { FlashCallBacks::addTimedMessage("MP_SESSION_NOTIFICATION", "MP_CANCELLED", 2000); }},
        {"addMessageFromGameCode", [] { FlashCallBacks::addMessageFromGameCode("TITLE", "GAME_WITHOUT_DEVICE_TEXT"); }},
        {"showCriticalDialogMessage", [] { FlashCallBacks::showCriticalDialogMessage("TITLE", "REPAIR"); }},
        {"hideCriticalDialogMessage", [] { FlashCallBacks::hideCriticalDialogMessage(); }},
        {"addDialogMessage", [buttons] { FlashCallBacks::addDialogMessage(1, "T", "M", buttons, 2); }},
        {"openTutorialMessage", [buttons] { FlashCallBacks::openTutorialMessage(2, 9, "T", "M", buttons, 1); }},
        {"showFavouriteSaveResult", [] { FlashCallBacks::showFavouriteSaveResult(0); }},
        {"onLBLoadStarted", [] { FlashCallBacks::onLBLoadStarted(); }},
        {"onPreLBRefresh", [] { FlashCallBacks::onPreLBRefresh(); }},
        {"onLBCompletion", [] { FlashCallBacks::onLBCompletion(0); }},
        {"onMyStatsLoadCompletion", [] { FlashCallBacks::onMyStatsLoadCompletion(1); }},
        {"sendGarageReady", [] { FlashCallBacks::sendGarageReady(true); }},
        {"userTrackEnumerationStarted", [] { FlashCallBacks::userTrackEnumerationStarted(); }},
        {"userTrackEnumerationCompleted", [] { FlashCallBacks::userTrackEnumerationCompleted(); }},
        {"objectGroupOperationDone", [] { FlashCallBacks::objectGroupOperationDone(); }},
        {"sendTrackDeleteResult", [] { FlashCallBacks::sendTrackDeleteResult(true); }},
        {"sendTrackRenameResult", [] { FlashCallBacks::sendTrackRenameResult(false); }},
        {"sendTrackSaveResult", [] { FlashCallBacks::sendTrackSaveResult(true, "track", "SAVED"); }},
        {"sendTrackLoadResult", [] { FlashCallBacks::sendTrackLoadResult(true); }},
        {"userTrackDownloadCompleted", [] { FlashCallBacks::userTrackDownloadCompleted(true, 40, 0, false, 0, 0); }},
        {"uploadCompleted", [] { FlashCallBacks::uploadCompleted(false, 5, 0); }},
        {"userTrackReportCompleted", [] { FlashCallBacks::userTrackReportCompleted(true); }},
        {"userTrackLeaderboardReplayDownloadCompleted",
         [] { FlashCallBacks::userTrackLeaderboardReplayDownloadCompleted(false, 100); }},
        {"userTrackShowcaseDownloaded", [] { FlashCallBacks::userTrackShowcaseDownloaded(18446744073709551615ull, false); }},
        {"userTrackScreenshotLoadFailed", [] { FlashCallBacks::userTrackScreenshotLoadFailed(9007199254740993ull, true); }},
        {"userTrackScreenshotLoadFailedLocal", [] { FlashCallBacks::userTrackScreenshotLoadFailedLocal(17, false); }},
        {"startEditorSaving", [] { FlashCallBacks::startEditorSaving(); }},
        {"endEditorSaving", [] { FlashCallBacks::endEditorSaving(); }},
        {"showObjectSelector", [] { FlashCallBacks::showObjectSelector(); }},
        {"closeObjectMover", [] { FlashCallBacks::closeObjectMover(); }},
        {"closeObjectProperties", [] { FlashCallBacks::closeObjectProperties(); }},
        {"setupEditorToolbar", [] { FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarEditing); }},
        {"refreshFilters", [] { FlashCallBacks::refreshFilters(0x14, -1); }},
        {"setEditorAutoSwitchToToolbar", [] { FlashCallBacks::setEditorAutoSwitchToToolbar(true); }},
        {"setEditorCursorPos", [] { FlashCallBacks::setEditorCursorPos(640.5f, 360.0f); }},
        {"setEditorCursorType", [] { FlashCallBacks::setEditorCursorType(2); }},
        {"setCameraType", [] { FlashCallBacks::setCameraType(1); }},
        {"setSimulationActive", [] { FlashCallBacks::setSimulationActive(true); }},
        {"setMemoryUsage", [] { FlashCallBacks::setMemoryUsage(70, 100); }},
        {"updatePreviewObjectInfo", [] { FlashCallBacks::updatePreviewObjectInfo(-2.5f, 3); }},
        {"showWorldLocationName", [] { FlashCallBacks::showWorldLocationName(kz::String("Canyon")); }},
        {"showTutorialInfo", [] { FlashCallBacks::showTutorialInfo(0, kz::String("EDITOR_TUTORIAL_PART_1")); }},
        {"editorWarningMessage forced", [] { FlashCallBacks::editorWarningMessage(kz::String("NEAR"), 0.2f, true); }},
        {"editorScreenshotTaken", [] { FlashCallBacks::editorScreenshotTaken(true); }},
        {"sendVirtualKeyboardInputResult", [] { FlashCallBacks::sendVirtualKeyboardInputResult(true, "name"); }},
        {"refreshEditorToolbar", [toolbar] { FlashCallBacks::refreshEditorToolbar(toolbar); }},
        {"hideHeatInfo", [] { FlashCallBacks::hideHeatInfo(); }},
        {"startSaving", [] { FlashCallBacks::startSaving(); }},
        {"savingFinished", [] { FlashCallBacks::savingFinished(1); }},
        {"userTrackListUpdateRemoved", [] { FlashCallBacks::userTrackListUpdateRemoved(); }},
        {"userTrackListUpdateInserted", [] { FlashCallBacks::userTrackListUpdateInserted(3); }},
        {"userTrackListUpdateRenamed", [] { FlashCallBacks::userTrackListUpdateRenamed(3, 4); }},
        {"setComplexity", [] { FlashCallBacks::setComplexity(10, 20); }},
        {"assertFailed", [] { FlashCallBacks::assertFailed("assert"); }},
        {"debugTrace", [] { FlashCallBacks::debugTrace("trace"); }},
        {"showIngameMessage", [] { FlashCallBacks::showIngameMessage("message"); }},
        {"addMessageC", [] { FlashCallBacks::addMessageC("message"); }},
        {"changeMenuTo queued", [] { FlashCallBacks::changeMenuTo("MainMenu", true); }},
        {"changeMenuTo now", [] { FlashCallBacks::changeMenuTo("MainMenu", false); }},
        {"selectTrackAuto", [] { FlashCallBacks::selectTrackAuto(1, 2, true); }},
        {"showFrameRateWarning", [] { FlashCallBacks::showFrameRateWarning(); }},
        {"updateTrackSettings", [] { FlashCallBacks::updateTrackSettings(); }},
        {"searchCompleted", [] { FlashCallBacks::searchCompleted(); }},
        {"getMenuStates", [] { FlashCallBacks::getMenuStates(); }},
    };
}

// Each function reaches the movie once, on its row, with its arguments as the movie sees them.
TEST_F(ContractMovie, EachGameToMenuCallReachesTheMovieOnItsRow)
{
    // Must come before the first sample, since calls made earlier are lost or never sent.
    ready();
    std::vector<std::string> lines;
    for (const SampleCall& call : sampleCalls()) {
        // The heading ties the trace lines below it to their sample. A call that sends nothing
        // leaves a bare heading, so its silence is part of the comparison too.
        lines.push_back("# " + std::string(call.name));
        call.send();
        // Both passes run after every sample, whichever row it uses, so the table needs no row
        // column. Draining here, before the next send, also keeps a queued call from showing up
        // under the following heading.
        mainPass();
        menuPass();
        for (std::string& line : takeTrace())
            lines.push_back(std::move(line));
    }
    // The samples are compared as one list, so adding, renaming or moving a table entry changes
    // the result and the stored "calls" list has to change with it.
    zvtest::expectGolden("calls", lines);
}

// Before "ready" no call reaches the movie: immediate ones are lost at once, queued ones when
// their row runs.
TEST_F(ContractMovie, CallsBeforeTheMenusAreReadyAreLost)
{
    // Three routes in one go: this call is immediate, the next waits for the menu pass, and the
    // addMessage with true waits for the main pass.
    FlashCallBacks::notifyPlatinumClubUnlock(1, 2);
    FlashCallBacks::worldLoadFinished();
    FlashCallBacks::addMessage("T", "M", true);
    // Taken before any pass has run, so only the immediate call can have left a line.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"Lost MenuManager.execute.notifyPlatinumClubUnlock"}));
    mainPass();
    menuPass();
    // AddMessageA comes first although it was sent last, because mainPass runs its row before
    // menuPass reaches worldLoadFinished. Taking the trace above also emptied it, so the earlier
    // line is not repeated here.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"Lost MenuManager.AddMessageA",
                                                     "Lost MenuManager.execute.worldLoadFinished"}));
    // Ready-only calls send nothing at all.
    FlashCallBacks::showSavingIndicator(1, false, false);
    FlashCallBacks::printDebug("x");
    // Looks at the queue itself, since a call still waiting would leave the trace just as empty as
    // one that was never sent. The menuPass above has already drained this row, so a count of zero
    // speaks for the two calls just made.
    EXPECT_EQ(m_game->m_pDelayedOperationQueue->getCount(FlashCallBacks::kMenuRow), 0u);
}

TEST_F(ContractMovie, RowSevenRunsAfterRowSixInTheSameFrame)
{
    ready();
    const int32_t toolbar[5] = {1, 2, 3, 4, 5};
    // The sends alternate between the two rows on purpose: 7, 6, 7, 6, 7 would be wrong only at
    // the ends, so the actual pattern is 7, 7, 6, 7, 6 and the expected order cannot arise from
    // plain sending order.
    FlashCallBacks::bikeResetCalled(0);
    FlashCallBacks::refreshEditorToolbar(toolbar);
    FlashCallBacks::showCrashInfo();
    FlashCallBacks::setEditorAutoSwitchToToolbar(false);
    FlashCallBacks::hideCrashInfo();
    menuPass();
    // A single menuPass runs both rows. Within a row the sending order holds, but bikeResetCalled,
    // sent first, arrives third because row 6 is emptied before row 7 starts. Its argument 0 does
    // not reach the movie, and the movie's name for the toolbar switch begins with a capital S,
    // unlike the C++ function.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "row6 MenuManager.execute.showCrashInfo()",
                               "row6 MenuManager.execute.hideCrashInfo()",
                               "row7 MenuManager.execute.bikeResetCalled()",
                               "row7 MenuManager.execute.refreshEditorToolbar(1, 2, 3, 4, 5)",
                               "row7 MenuManager.execute.SetEditorAutoSwitchToToolbar(false)",
                           }));
}

TEST_F(ContractMovie, SixtyFourBitIdsTravelAsTheirDecimalText)
{
    ready();
    // ~0ull is 2^64 - 1. As a float or double it would round up to 2^64, ending in 616 instead of
    // 615, so this value exposes any numeric step on the way.
    FlashCallBacks::userTrackShowcaseDownloaded(~0ull, true);
    menuPass();
    // The quotes around the id are part of the expectation: the movie must receive a string, not a
    // number. Python's integers are unbounded, which gives the digits independently of the C++
    // formatting.
    const std::string expected = "row6 MenuManager.execute.userTrackShowcaseDownloaded(\"" +
                                 pythonLine("print(str(2**64 - 1))") + "\", true)";
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{expected}));
}

TEST_F(ContractMovie, EditorWarningsReachTheMenusOnlyInTheEditorOrWhenForced)
{
    ready();
    // Not forced and sent outside the editor, so the warning is dropped, leaving no trace line
    // even after the pass.
    FlashCallBacks::editorWarningMessage(kz::String("EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT"), 3.0f, false);
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    // The same text again, now forced. The time is picked so that truncating and rounding to
    // milliseconds give different results.
    FlashCallBacks::editorWarningMessage(kz::String("EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT"), 0.2999f, true);
    menuPass();
    const kz::String text("EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT");
    // The movie gets the text's hash, the text and the time in milliseconds. 0.2999 seconds is
    // about 299.9 and arrives as 299, so the fraction is cut; rounding would give 300. The hash
    // goes through float here as well, because a large value loses low digits in that step and its
    // exact integer text would not match.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "row6 MenuManager.execute.editorWarningMessage(" +
                               gameswf::number_to_string(static_cast<float>(text.hash())) +
                               ", \"EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT\", 299)"}));
}

TEST_F(ContractMovie, AnInvitationBeforeReadyIsStoredAndSendsNothing)
{
    EnduranceState endurance;
    // The game holds a plain pointer to this local object, so it has to be cleared again before
    // the test ends.
    m_game->m_pEnduranceState = &endurance;
    FlashCallBacks::inviteAccepted(3, true);
    // The user index 3 is kept in the game instead of being sent. The trace stays empty after both
    // passes, without even a "Lost" line, which sets this call apart from those that are simply
    // lost before ready.
    EXPECT_EQ(m_game->m_pendingInviteUser, 3u);
    mainPass();
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    // An online-status change before ready marks the pending value and waits on row 6.
    FlashCallBacks::activePlayerOnlineStatusChanged(false);
    // The marker replaces the stored user 3, so the earlier invitation is no longer pending.
    EXPECT_EQ(m_game->m_pendingInviteUser, FlashCallBacks::kOnlineStatusPending);
    // Comes after the status change was queued but before its row runs. The call still arrives,
    // which shows that readiness is judged when the row runs and not when the call is made.
    ready();
    menuPass();
    FlashCallBacks::inviteAccepted(4, false);
    // No pass runs between the second invitation and this check, so its "now" line proves that an
    // invitation after ready skips the queue.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.activePlayerOnlineStatusChanged(false)",
                                                     "now MenuManager.inviteAccepted(4, false)"}));
    EXPECT_FALSE(endurance.isActive());
    m_game->m_pEnduranceState = nullptr;
    // An accepted invitation leaves no tutorial message of the run to show again.
    TutorialHandler tutorial;
    // The fixture's own handler is kept so that it can be put back; the local one dies with this
    // test and must not stay in the game.
    TutorialHandler* const before = m_game->m_pTutorialHandler;
    m_game->m_pTutorialHandler = &tutorial;
    tutorial.showMessage(7);
    // Makes sure message 7 really is current first. Without this, the -1 expected below could also
    // come from a handler that never showed anything.
    ASSERT_EQ(tutorial.getCurrentMessage(), 7);
    FlashCallBacks::inviteAccepted(5, true);
    // The invitation must both clear the current message, with -1 standing for none, and close it,
    // so the two states are checked separately.
    EXPECT_EQ(tutorial.getCurrentMessage(), -1);
    EXPECT_FALSE(tutorial.isMessageOpen());
    m_game->m_pTutorialHandler = before;
}

TEST_F(ContractMovie, TheCurrentMenuNameIsReadFromTheMovieOnceReady)
{
    // Before ready the result is an empty string, not a null pointer, so callers can compare it
    // directly.
    EXPECT_STREQ(FlashCallBacks::getCurrentMenuName().getData(), "");
    ready();
    // The name is read straight from the movie with no pass in between, so this getter does not
    // depend on the queues.
    EXPECT_STREQ(FlashCallBacks::getCurrentMenuName().getData(), "contract");
}

} // namespace
