// The game-to-menu calls of the statistics, the garage, the user tracks and the dialogs.
#include "Source/DelayedOperation/tDOFlashCallBackWithDeviceCheck.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"
#include "kz/swf/as_array.h"

namespace {

// {"id", ["tutorialId",] "title", "message", "userChoises"} in this order.
gameswf::as_object* dialogObject(uint32_t dialogId, const int32_t* tutorialId, const char* title, const char* message,
                                 const char* const* buttons, int buttonCount)
{
    // Both the object and the array are requested before the test, so one check covers either
    // request failing. The null result travels on to queueDialog, which logs the path and sends
    // nothing.
    gameswf::as_object* dialog = newMenuObject();
    gameswf::as_array* choices = newMenuArray();
    if (dialog == nullptr || choices == nullptr)
        return nullptr;
    // A double holds each unsigned 32-bit id exactly: 3000000000 arrives unchanged, where a cast
    // to int would turn it into -1294967296.
    dialog->set_member("id", gameswf::as_value(static_cast<double>(dialogId)));
    // The test is on the pointer, not the number, so a tutorial id of 0 is still written; a null
    // pointer leaves the member out.
    if (tutorialId != nullptr)
        dialog->set_member("tutorialId", gameswf::as_value(static_cast<int>(*tutorialId)));
    dialog->set_member("title", gameswf::as_value(title));
    dialog->set_member("message", gameswf::as_value(message));
    // buttons must hold at least buttonCount entries. With a count of 0 the loop is skipped and
    // the dialog still gets an empty userChoises array.
    for (int i = 0; i < buttonCount; ++i)
        choices->push(gameswf::as_value(buttons[i]));
    dialog->set_member("userChoises", gameswf::as_value(choices));
    return dialog;
}

// A dialog must reach the movie: its asker waits for the answer. Run while the menus are not
// ready, it is queued again for the next pass of its row instead of being lost.
class DODialogCall : public DOFlashCallBack {
public:
    using DOFlashCallBack::DOFlashCallBack;

    // Sends or postpones the call. When a game exists, its menu manager is not ready and a row is
    // running, a copy is queued and the base class's run is skipped. In the other cases, a missing
    // game or a negative row included, the base class's run goes ahead.
    void run() override
    {
        GameBase* game = GameBase::getInstance();
        // The retry goes back into the row being run, so a dialog queued in kMainRow stays in that
        // row however often it is postponed. A negative row gives no place to return to, so no
        // retry is made then.
        const int32_t row = DelayedOperationQueue::getRunningRow();
        if (game != nullptr && !game->isMenuManagerReady() && row >= 0) {
            // The copy has the same path and arguments and is again a DODialogCall, so it repeats
            // the readiness test on its own run. A plain DOFlashCallBack here would end the
            // waiting after one retry.
            FlashCallBacks::queueOperation(new DODialogCall(m_path.getData(), m_arguments), row, 1);
            return;
        }
        DOFlashCallBack::run();
    }
};

// Takes the result of dialogObject as it comes, null included. The callers hold a MenuHeapLock
// from before the dialog is built until this returns; a new caller has to take the lock first as
// well.
void queueDialog(const char* path, gameswf::as_object* dialog, int32_t row)
{
    if (dialog == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", path);
        return;
    }
    FlashCallBacks::queueOperation(new DODialogCall(path, gameswf::as_value(dialog)), row);
}

// True when a storage device is selected and has not been removed since. A missing system or
// device manager counts as no device, so the caller then reports a removed device rather than a
// full disk.
bool favouriteDevicePresent()
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    return devices != nullptr && devices->isDeviceSelected() && !devices->isDeviceRemoved();
}

} // namespace

void FlashCallBacks::addDialogMessage(uint32_t dialogId, const char* title, const char* message,
                                      const char* const* buttons, int buttonCount)
{
    // Dialogs are asked for from any row (the statistics' saving, the online service).
    const MenuHeapLock heap;
    // The dialog is built as an argument of this call, after the lock above is taken, so its
    // allocations are covered too. The row is kMainRow here, while openTutorialMessage uses
    // kMenuRow.
    queueDialog("MenuManager.AddFromGamecodeMessageB", dialogObject(dialogId, nullptr, title, message, buttons, buttonCount),
                kMainRow);
}

void FlashCallBacks::openTutorialMessage(uint32_t dialogId, int32_t tutorialId, const char* title, const char* message,
                                         const char* const* buttons, int buttonCount)
{
    const MenuHeapLock heap;
    // Passing the address of the parameter is fine, as dialogObject reads the number while
    // building and keeps no pointer to it.
    queueDialog("MenuManager.execute.openTutorialMessage",
                dialogObject(dialogId, &tutorialId, title, message, buttons, buttonCount), kMenuRow);
}

// Turns the result code into a title and a message key, then localizes both. The failure texts are
// the starting values, so a code without a case, such as 6, shows the general failure message, and
// 0 is the one code that replaces the title.
void FlashCallBacks::showFavouriteSaveResult(int32_t result)
{
    const char* title = "FAVORITE_SAVE_FAILED_TITLE";
    const char* message = "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL";
    switch (result) {
    case 0:
        title = "FAVORITE_SAVED_SUCCESS_TITLE";
        message = "FAVORITE_SAVED_SUCCESS_DESC";
        break;
    case 1:
        message = "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_TRACK_TOO_LARGE";
        break;
    // Codes 2 and 3 are told apart from a removed device by asking for the device now: with it
    // present the message is DISK_FULL, without it DEVICE_REMOVED, the same text as code 4.
    case 2:
    case 3:
        message = favouriteDevicePresent() ? "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_DISK_FULL"
                                         : "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_DEVICE_REMOVED";
        break;
    case 4:
        message = "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_DEVICE_REMOVED";
        break;
    case 5:
        message = "EDITOR_LOADSAVE_FAVOURITE_MESSAGE_SAVE_FAIL_TOO_MANY_FAVOURITES";
        break;
    default:
        break;
    }
    // Both strings are fetched inside the call expression, so a temporary returned by localize
    // lives until addMessage returns. Storing the getData pointers in locals first could leave
    // them dangling.
    addMessage(GameModeRace::localize(title).getData(), GameModeRace::localize(message).getData(), true);
}

void FlashCallBacks::onLBLoadStarted()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.onLBLoadStarted");
}

void FlashCallBacks::onPreLBRefresh()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.onPreLBRefresh");
}

void FlashCallBacks::onLBCompletion(int32_t result)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.onLBCompletion", static_cast<int>(result));
}

void FlashCallBacks::onMyStatsLoadCompletion(int32_t result)
{
    callFunction("MenuManager.execute.onMyStatsLoadCompletion", Value(static_cast<int>(result)));
}

void FlashCallBacks::sendGarageReady(bool ready)
{
    queueMenuCall(kMainRow, "MenuManager.execute.sendGarageReady", ready);
}

void FlashCallBacks::setSelectedBikeFromEngine(int32_t index)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.SetSelectedBikeFromEngine", static_cast<int>(index));
}

void FlashCallBacks::userTrackEnumerationStarted()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackEnumerationStarted");
}

void FlashCallBacks::userTrackEnumerationCompleted()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackEnumerationCompleted");
}

void FlashCallBacks::objectGroupOperationDone()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.objectGroupOperationDone");
}

void FlashCallBacks::sendTrackDeleteResult(bool success)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.sendTrackDeleteResult", success);
}

void FlashCallBacks::sendTrackRenameResult(bool success)
{
    // The path goes through getCurrentMenu, not execute as the neighbouring track results do, so
    // the call is addressed to the menu that is current.
    queueMenuCall(kMenuRow, "MenuManager.getCurrentMenu.sendTrackRenameResult", success);
}

void FlashCallBacks::sendTrackSaveResult(bool success, const char* editorText, const char* resultText)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.sendTrackSaveResult", success, editorText, resultText);
}

void FlashCallBacks::sendTrackLoadResult(bool success)
{
    KZ_LOG_INFO("sendTrackLoadResult: %d \n", success ? 1 : 0);
    callFunction("MenuManager.execute.sendTrackLoadResult", Value(success));
}

void FlashCallBacks::userTrackDownloadCompleted(bool success, int32_t id, int32_t error, bool deviceCheck,
                                                int32_t deviceCheckValue, int32_t frames)
{
    // The leaderboards take the track's running id (0 when nothing was saved) as a track on
    // storage, on failure too.
    if (GameBase* game = GameBase::getInstance(); game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->getLeaderboards().onTrackDownloadCompleted(static_cast<uint16_t>(id));
    // By this point the leaderboards have been told, so they hear of the download before the menu
    // call is even queued.
    KZ_LOG_INFO("FlashCallBacks::userTrackDownloadCompleted, success: %d, id: %d, error: %d \n", success ? 1 : 0,
                static_cast<int>(id), static_cast<int>(error));
    const char* path = "MenuManager.execute.userTrackDownloadCompleted";
    // The three values are built once, so both kinds of operation below carry the same arguments
    // in the same order, and both wait by the same frames value.
    const Value a0(success);
    const Value a1(static_cast<int>(id));
    const Value a2(static_cast<int>(error));
    if (deviceCheck)
        queueOperation(new DOFlashCallBackWithDeviceCheck(2, deviceCheckValue, path, a0, a1, a2), kMenuRow, frames);
    else
        queueOperation(new DOFlashCallBack(path, a0, a1, a2), kMenuRow, frames);
}

void FlashCallBacks::uploadCompleted(bool success, int32_t result, uint32_t profanityCheck)
{
    // The indicator is hidden on failure as well as success, before the menus are told of the
    // result.
    hideSavingIndicator(3);
    KZ_LOG_INFO("Upload complete, success: %d profanityCheck: %u \n", success ? 1 : 0, profanityCheck);
    callFunction("MenuManager.execute.uploadCompleted", Value(success), Value(static_cast<int>(result)),
                 Value(static_cast<double>(profanityCheck)));
}

void FlashCallBacks::userTrackReportCompleted(bool done)
{
    callFunction("MenuManager.execute.userTrackReportCompleted", Value(done));
}

void FlashCallBacks::userTrackLeaderboardReplayDownloadCompleted(bool success, uint8_t code)
{
    // The byte is widened to int so that it is passed as a number from 0 to 255 and not as a
    // character type.
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackLeaderboardReplayDownloadCompleted", success,
                  static_cast<int>(code));
}

void FlashCallBacks::userTrackShowcaseDownloaded(uint64_t onlineId, bool flag)
{
    // The 64-bit id goes through menuIdValue instead of a cast to double, which is exact for all
    // whole numbers only up to 2^53.
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackShowcaseDownloaded", menuIdValue(onlineId), flag);
}
