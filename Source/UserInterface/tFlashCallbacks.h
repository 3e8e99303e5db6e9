#pragma once

#include "Source/UserInterface/tMenuValues.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class DOFlashCallBack;
class ObjectGroup;
class Editor;
struct GhostIndicator;
struct GhostOpponentEntry;
struct TrackMetadata;
namespace kz::graphics {
class Texture;
}
namespace kz::online {
struct UGCLeaderboardRow;
}
namespace Pallastre {
struct PalUGCDownloadedMetaData;
}
namespace kz {
template <typename T>
class DynamicArray;
}

// The game's calls into the main menu movie: one static function per movie function, each
// queued on its row as a DOFlashCallBack or made at once. While the menus are not ready every
// call that reaches the movie is refused with "Lost %s".
class FlashCallBacks {
public:
    using Value = gameswf::as_value;

    // Rows of the queued calls.
    static constexpr int32_t kMainRow = 0;
    static constexpr int32_t kMenuRow = 6;
    static constexpr int32_t kLateMenuRow = 7;
    // Toolbar kinds.
    static constexpr int32_t kToolbarNewTrack = 1;
    static constexpr int32_t kToolbarDrivingLine = 2;
    static constexpr int32_t kToolbarEditing = 3;
    static constexpr int32_t kToolbarScreenshot = 4;
    // The pending-invite value of an online-status change made before the menus were ready.
    static constexpr uint32_t kOnlineStatusPending = 254;

    // The movie's function at the path with the values; undefined (and "Lost") while the menus
    // are not ready or without a movie.
    static Value callFunction(const char* path);
    static Value callFunction(const char* path, const Value& a0);
    static Value callFunction(const char* path, const Value& a0, const Value& a1);
    static Value callFunction(const char* path, const Value& a0, const Value& a1, const Value& a2);
    static Value callFunction(const char* path, const MenuValueArray& values);
    // At most four values.
    static Value callFunction(const char* path, const Value* values, int count);

    // Hears every call that reaches the menu movie, with its path and values, on the thread that
    // makes it, before the movie runs it; one call at a time.
    class CallListener {
    public:
        virtual ~CallListener() = default;
        virtual void menuCalled(const char* path, const Value* values, int count) = 0;
    };
    // Null: none. Once this returns, the listener set before hears nothing more.
    static void setCallListener(CallListener* listener);

    // ---- Race and track --------------------------------------------------------------------
    static void worldLoadFinished();
    static void showCrashInfo();
    static void hideCrashInfo();
    static void trackResetFinished();
    // The state value is the track's, logged.
    static void bikeResetCalled(int32_t stateValue);
    static void showStartCount(int8_t count, bool flag);
    static void showStartCountSilent(int8_t count);
    static void setInGameLoadingScreen(bool on);
    static void setReplayButtonsVisibility(bool visible);
    static void showFollowingLeader(const char* name);
    static void showInfoBar(const char* text, float duration);
    static void loadFinished(int32_t value);
    static void friendListLoadFinished(bool loaded);
    static void friendStatusChanged(int32_t value, uint8_t status, const char* text);
    static void showFinishDialog(int32_t value, int32_t failure, const char* text);
    static void showUserTrackFinishDialog(bool saved, int32_t value);
    static void showFinishSavingDialog(int32_t state);
    static void updateFinishSavingDialogState(int32_t state);
    static void hideFinishDialog();
    static void updateReplayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1);
    // The crash (bailOut false) or bail-out sprite at a menu position; deferred, it is shown two
    // Menu passes later.
    static void showInGameOverlaySprite(float x, float y, float depth, bool bailOut, bool deferred);

    // ---- World labels and race overlays (tFlashCallbacksOverlays.cpp) ----------------------
    // The frame's overlay texts (tOverlayTexts.h) at once, the largest 31 of them, smallest first;
    // the list is emptied once sent and kept while the menus are not ready.
    static void showOverlayTexts();
    // The other riders' markers (the world's, tWorldNotices.h); playerBike: the player's bike body in
    // the same menu space (a marker over it fades), or null.
    static void updateInGameGhostIndicators(const GhostIndicator* indicators, int32_t count,
                                            const kz::Vector2<float>* playerBike);
    // The ghosts' names, types and icons; none empties the menus' list.
    static void setInGameGhostPlayerNames(const GhostOpponentEntry* entries, int32_t count);
    // The localised "FAULTS_LEFT" and "TIME_LEFT" warnings (urgent or not).
    static void showFaultsLeftWarningMessage(uint32_t faultsLeft, bool urgent);
    static void showTimeLeftWarningMessage(uint32_t ticksLeft, bool urgent);

    // ---- Medals and unlocks ----------------------------------------------------------------
    static void notifyNewMedal(int32_t medal, int32_t previousMedal);
    static void notifyNewEventMedal(uint16_t eventId, int32_t medal);
    static void notifyTrackUnlocked(uint16_t trackId);
    static void notifyPlatinumClubUnlock(int32_t sum, int32_t platinumCount);
    static void notifyEventUnlocked(uint16_t eventId);
    static void notifyBikeUnlocked(uint16_t bikeId);
    // The run's score could not be written to the score file (a full disk): a toast says so.
    static void notifyScoreNotSaved();
    static void notifyRiderGearUnlock(uint16_t itemId);
    static void notifyBikePartUnlock(uint16_t itemId);
    static void notifyLicenseUnlocked(uint16_t level);
    static void secretFound(const char* text);

    // ---- System, profile and platform ------------------------------------------------------
    static void showSavingIndicator(uint16_t kind, bool flag0, bool flag1);
    static void hideSavingIndicator(uint16_t kind);
    static void printDebug(const char* text);
    static void sendTicker(const char* text);
    static void storageDeviceSelectionCancelled();
    static void storageDeviceLost();
    static void guideOpen(bool open);
    static void controllerLost(int32_t controller);
    static void setUsingX360Controller(bool usingPad);
    static void playerSignInStatusChanged(int32_t controller, bool signedIn);
    static void resetToStartMenu();
    static void activePlayerOnlineStatusChanged(bool online);
    static void setOnlineStatus(bool online);
    static void inviteAccepted(uint32_t invite, bool flag);
    // The movie's menu states, handed to UiStateManager::saveMenuState; the movie's value.
    static Value getMenuStates();
    // Bit i of the mask is flag i; delayed a frame when a pad was connected.
    static void localMPControllerStatusChanged(uint32_t controllerMask, int32_t controller, bool activePlayer,
                                               bool connected);
    static void userTrackConnection(bool available);
    static void TMSDataStateChanged(bool ready);
    static void updateNewDownloadableContentStatus(bool found);
    static void broadcastEvent(const char* eventName);
    static void showVelbyActionReward(const char* text, int32_t value);
    static void onYoutubeResult(int32_t a, int32_t b, const char* text);
    static void onFacebookResult(int32_t a, int32_t b, const char* text);
    static void onScreenShotResult(bool done);
    // The "currentMenuName" of the movie's MenuManager; empty without it.
    static kz::String getCurrentMenuName();

    // ---- Messages and dialogs --------------------------------------------------------------
    // Queued on row 0, or at once.
    static void addMessage(const char* title, const char* message, bool queued);
    static void addTimedMessage(const char* title, const char* message, int32_t milliseconds);
    static void addMessageFromGameCode(const char* title, const char* message);
    static void showCriticalDialogMessage(const char* title, const char* message);
    static void hideCriticalDialogMessage();
    // The dialog objects of DialogHandler.
    static void addDialogMessage(uint32_t dialogId, const char* title, const char* message, const char* const* buttons,
                                 int buttonCount);
    static void openTutorialMessage(uint32_t dialogId, int32_t tutorialId, const char* title, const char* message,
                                    const char* const* buttons, int buttonCount);
    // The message box after saving an object group as a favourite.
    static void showFavouriteSaveResult(int32_t result);

    // ---- Statistics, garage and user tracks ------------------------------------------------
    static void onLBLoadStarted();
    static void onPreLBRefresh();
    static void onLBCompletion(int32_t result);
    static void onMyStatsLoadCompletion(int32_t result);
    static void sendGarageReady(bool ready);
    // The bike picked in the garage's line-up, by its index; the menus select it.
    static void setSelectedBikeFromEngine(int32_t index);
    static void userTrackEnumerationStarted();
    static void userTrackEnumerationCompleted();
    static void objectGroupOperationDone();
    static void sendTrackDeleteResult(bool success);
    static void sendTrackRenameResult(bool success);
    static void sendTrackSaveResult(bool success, const char* editorText, const char* resultText);
    static void sendTrackLoadResult(bool success);
    static void userTrackDownloadCompleted(bool success, int32_t id, int32_t error, bool deviceCheck,
                                           int32_t deviceCheckValue, int32_t frames);
    static void uploadCompleted(bool success, int32_t result, uint32_t profanityCheck);
    static void userTrackReportCompleted(bool done);
    static void userTrackLeaderboardReplayDownloadCompleted(bool success, uint8_t code);
    static void userTrackShowcaseDownloaded(uint64_t onlineId, bool flag);

    // ---- User-track lists and details (tFlashCallbacksLists.cpp) ---------------------------
    // Feed records are the sharing client's (kzPallastreRecords.h); every entry is matched with
    // the local tracks by its online id ("id": the local running id, -1 when not stored here).
    static void onlineFeedLoaded(int32_t feedIndex, const Pallastre::PalUGCDownloadedMetaData* records, int32_t count);
    // Feeds mode: one feed object per feed of the headers (display name, then icon id, per feed);
    // search mode: the search results' one. No records: the failure call.
    static void sendUserTrackOnlineSearchResults(int32_t count, const Pallastre::PalUGCDownloadedMetaData* records,
                                                 bool feedsMode, int32_t feedCount,
                                                 const kz::DynamicArray<kz::String>* feeds);
    static void sendUserTrackOnlineSearchResultsFailed();
    // The details panel; the player's score id (0: none) and medal (-1 none, 0 to 3).
    static void sendUserTrackDetails(uint16_t trackId, const TrackMetadata& details, bool withScoreLabels,
                                     uint64_t playerScoreId, int32_t playerMedal, bool administrator);
    // The creator's part of the details, queued with the delay in frames, or at once.
    static void sentUserTrackGamertag(uint16_t trackId, const char* creatorName, uint64_t creatorId, bool queued,
                                      int32_t frames);

    // ---- User-track leaderboards (tFlashCallbacksLeaderboards.cpp) -------------------------
    // The fetched rows with the player's and the nemesis's rows appended when they are not among
    // them; without a signed-in profile the failure call instead.
    static void sendUserTrackLeaderboards(const kz::online::UGCLeaderboardRow* entries, int32_t count,
                                          int32_t totalCount, uint64_t onlineId, int32_t type, uint64_t scoreMetadata,
                                          int32_t nemesisIndex, const kz::online::UGCLeaderboardRow* player,
                                          const kz::online::UGCLeaderboardRow* nemesis);
    static void getUserTrackLeaderboardFailed(uint64_t trackId, uint64_t secondId, uint8_t reason);

    // ---- Menu images (tFlashCallbacksImages.cpp) --------------------------------------------
    // Each takes one reference of the texture and releases it before it returns (or hands it to
    // the operation it queues); the target clips keep references of their own.
    static void userTrackScreenshotLoadFailed(uint64_t onlineId, bool deferred);
    static void userTrackScreenshotLoadFailedLocal(uint16_t localId, bool deferred);
    static void sendUserTrackScreenshotWithOnlineId(uint64_t onlineId, kz::graphics::Texture* texture, bool deferred);
    static void sendScreenCapture(uint16_t localId, kz::graphics::Texture* texture, bool deferred);
    static void sendBoxArt(uint32_t offerIndex, kz::graphics::Texture* texture);
    static void sendXpromoImage(uint8_t imageIndex, kz::graphics::Texture* texture);

    // ---- Editor ----------------------------------------------------------------------------
    static void startEditorSaving();
    static void endEditorSaving();
    static void showObjectSelector();
    static void closeObjectMover();
    static void closeObjectProperties();
    static void setupEditorToolbar(int32_t kind);
    static void refreshFilters(int32_t filterFlags, int32_t selectedIndex);
    static void setEditorAutoSwitchToToolbar(bool on);
    static void setEditorCursorPos(float x, float y);
    static void setEditorCursorType(int32_t type);
    static void setCameraType(int32_t type);
    static void setSimulationActive(bool active);
    static void setMemoryUsage(int32_t a, int32_t b);
    static void updatePreviewObjectInfo(float value, int32_t count);
    static void showWorldLocationName(const kz::String& name);
    // The editor's tutorial part; the menus take a flag for messages after the first.
    static void showTutorialInfo(int32_t index, const kz::String& text);
    // Only in the editor state unless forced; the text's hash and whole milliseconds.
    static void editorWarningMessage(const kz::String& text, float seconds, bool forced);
    static void editorScreenshotTaken(bool taken);
    static void sendVirtualKeyboardInputResult(bool accepted, const char* text);
    // Tool, space, pivot, glue state and object-group state (row 7).
    static void refreshEditorToolbar(const int32_t words[5]);

    // ---- Editor sheets (tFlashCallbacksEditorSheets.cpp) -------------------------------------
    // The editor selection's property sheet, built afresh.
    static void showObjectProperties();
    // The picked objects by their handles.
    static void updateObjectPickerObjects(const ObjectGroup& picked);
    // The position on the track's area (u, v) and the heading in degrees.
    static void showMiniMap(const kz::Vector3<float>& position, const kz::Vector3<float>& direction);
    // The help bar's shown entries of the editor.
    static void setButtonInfo(const Editor& editor);

    // ---- Declared calls no flow sends ------------------------------------------------------
    static void hideHeatInfo();
    static void startSaving();
    static void savingFinished(uint16_t value);
    static void userTrackListUpdateRemoved();
    static void userTrackListUpdateInserted(int32_t index);
    static void userTrackListUpdateRenamed(int32_t a, int32_t b);
    static void setComplexity(int32_t a, int32_t b);
    static void assertFailed(const char* text);
    static void debugTrace(const char* text);
    static void showIngameMessage(const char* text);
    static void addMessageC(const char* text);
    static void changeMenuTo(const char* menu, bool queued);
    static void selectTrackAuto(int32_t a, int32_t b, bool queued);
    static void showFrameRateWarning();
    static void updateTrackSettings();
    static void searchCompleted();

    // The queue takes the operation; without a queue it is lost with "Lost %s".
    static void queueOperation(DOFlashCallBack* operation, int32_t row, int32_t frames = 0);
    static bool isMenuReady();
};
