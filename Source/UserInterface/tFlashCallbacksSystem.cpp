// The game-to-menu calls of the system, the profile, the platform and the messages.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tUiStateManager.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_array.h"

// A request made before the menus are ready is dropped, not kept for later. When they are ready it
// is queued on the Menu row instead of calling the menus from here.
void FlashCallBacks::showSavingIndicator(uint16_t kind, bool flag0, bool flag1)
{
    if (isMenuReady())
        queueMenuCall(kMenuRow, "MenuManager.execute.showSavingIndicator", static_cast<int>(kind), flag0, flag1);
}

// Has the same readiness test as showSavingIndicator and takes the same kind, so a hide that comes
// too early is dropped as well.
void FlashCallBacks::hideSavingIndicator(uint16_t kind)
{
    if (isMenuReady())
        queueMenuCall(kMenuRow, "MenuManager.execute.hideSavingIndicator", static_cast<int>(kind));
}

void FlashCallBacks::printDebug(const char* text)
{
    if (isMenuReady())
        queueMenuCall(kMenuRow, "MenuManager.execute.printDebug", text);
}

// Queued without a readiness test, unlike printDebug, so a text sent before the menus are ready
// still enters the Menu row's queue.
void FlashCallBacks::sendTicker(const char* text)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.sendTicker", text);
}

void FlashCallBacks::storageDeviceSelectionCancelled()
{
    queueMenuCall(kMainRow, "MenuManager.execute.storageDeviceSelectionCancelled");
}

// Calls the menus at once on the caller's thread, where storageDeviceSelectionCancelled leaves the
// call to the Main row.
void FlashCallBacks::storageDeviceLost()
{
    callFunction("MenuManager.execute.storageDeviceLost");
}

void FlashCallBacks::guideOpen(bool open)
{
    queueMenuCall(kMainRow, "MenuManager.guideOpen", open);
}

void FlashCallBacks::controllerLost(int32_t controller)
{
    // The second argument is the constant 1 for every controller; just the first one varies.
    queueMenuCall(kMainRow, "MenuManager.execute.controllerLost", static_cast<int>(controller), 1);
}

void FlashCallBacks::setUsingX360Controller(bool usingPad)
{
    callFunction("MenuManager.setUsingX360Controller", Value(usingPad));
}

void FlashCallBacks::playerSignInStatusChanged(int32_t controller, bool signedIn)
{
    callFunction("MenuManager.execute.playerSignInStatusChanged", Value(static_cast<int>(controller)), Value(signedIn));
}

// Ready menus are reset before this returns. Otherwise the same call is queued on the Menu row, so
// the request is not lost.
void FlashCallBacks::resetToStartMenu()
{
    if (isMenuReady())
        callFunction("MenuManager.ResetToStartMenu");
    else
        queueMenuCall(kMenuRow, "MenuManager.ResetToStartMenu");
}

void FlashCallBacks::activePlayerOnlineStatusChanged(bool online)
{
    if (isMenuReady()) {
        callFunction("MenuManager.execute.activePlayerOnlineStatusChanged", Value(online));
        return;
    }
    // The pending marker goes into the same field in which inviteAccepted parks an invitation, so
    // whichever of the two runs last before the menus are ready decides its value.
    if (GameBase* game = GameBase::getInstance())
        game->m_pendingInviteUser = kOnlineStatusPending;
    queueMenuCall(kMenuRow, "MenuManager.execute.activePlayerOnlineStatusChanged", online);
}

void FlashCallBacks::setOnlineStatus(bool online)
{
    callFunction("MenuManager.setOnlineStatus", Value(online));
}

// Before the menus are ready the invitation is stored in the game object and nothing is sent.
// Afterwards the endurance state and the tutorial are ended first, and then the menus are told
// directly.
void FlashCallBacks::inviteAccepted(uint32_t invite, bool flag)
{
    GameBase* game = GameBase::getInstance();
    if (!isMenuReady()) {
        if (game != nullptr)
            game->m_pendingInviteUser = invite;
        return;
    }
    if (game != nullptr && game->m_pEnduranceState != nullptr)
        game->m_pEnduranceState->deactivate();
    // The tutorial handler is set back to its start before the invitation reaches the menus.
    if (game != nullptr && game->m_pTutorialHandler != nullptr)
        game->m_pTutorialHandler->reset();
    // A double holds every 32-bit id exactly.
    callFunction("MenuManager.inviteAccepted", Value(static_cast<double>(invite)), Value(flag));
}

// Has to call directly, since a queued call could not return the states. Each read also hands them
// to UiStateManager, so asking for the states replaces or adds to what is saved there.
FlashCallBacks::Value FlashCallBacks::getMenuStates()
{
    const Value states = callFunction("MenuManager.execute.getMenuStates");
    UiStateManager::saveMenuState(states);
    return states;
}

// Turns the low four bits of the mask into an array of four booleans, controller 0 first: a mask
// of 5 gives true, false, true, false. Higher bits are ignored.
void FlashCallBacks::localMPControllerStatusChanged(uint32_t controllerMask, int32_t controller, bool activePlayer,
                                                    bool connected)
{
    // Called off the Menu row as well.
    const MenuHeapLock heap;
    gameswf::as_array* flags = newMenuArray();
    if (flags == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.localMPControllerStatusChanged");
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
        flags->push(Value((controllerMask & (1u << i)) != 0));
    // Made while the heap lock is held, so the operation's value already holds the array when the
    // lock is released.
    auto* operation = new DOFlashCallBack("MenuManager.execute.localMPControllerStatusChanged", Value(flags),
                                          Value(static_cast<int>(controller)), Value(activePlayer ? 1 : 0));
    // The connected flag is not among the menu call's arguments; it goes to the queue, as 1 or 0.
    queueOperation(operation, kMainRow, connected ? 1 : 0);
}

void FlashCallBacks::userTrackConnection(bool available)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackConnection", available);
}

void FlashCallBacks::TMSDataStateChanged(bool ready)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.TMSDataStateChanged", ready);
}

void FlashCallBacks::updateNewDownloadableContentStatus(bool found)
{
    callFunction("MenuManager.execute.updateNewDownloadableContentStatus", Value(found));
}

void FlashCallBacks::broadcastEvent(const char* eventName)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.broadcastEvent", eventName);
}

void FlashCallBacks::showVelbyActionReward(const char* text, int32_t value)
{
    queueMenuCall(kMainRow, "MenuManager.execute.showVelbyActionReward", text, static_cast<int>(value));
}

void FlashCallBacks::onYoutubeResult(int32_t a, int32_t b, const char* text)
{
    callFunction("MenuManager.execute.onYoutubeResult", Value(static_cast<int>(a)), Value(static_cast<int>(b)), Value(text));
}

void FlashCallBacks::onFacebookResult(int32_t a, int32_t b, const char* text)
{
    callFunction("MenuManager.execute.onFacebookResult", Value(static_cast<int>(a)), Value(static_cast<int>(b)), Value(text));
}

void FlashCallBacks::onScreenShotResult(bool done)
{
    callFunction("MenuManager.execute.onScreenShotResult", Value(done));
}

// Returns an empty string while the menus are not ready. The game pointer is used without a null
// test of its own, so isMenuReady must be true only when a game instance exists.
kz::String FlashCallBacks::getCurrentMenuName()
{
    GameBase* game = GameBase::getInstance();
    kz::String name("");
    if (isMenuReady())
        readCurrentMenuName(game->getMenuMovie(), name);
    return name;
}

// Both branches reach the same menu function. The queued one is for callers that must not enter
// the menus themselves; the other has run when this returns.
void FlashCallBacks::addMessage(const char* title, const char* message, bool queued)
{
    if (queued)
        queueMenuCall(kMainRow, "MenuManager.AddMessageA", title, message);
    else
        callFunction("MenuManager.AddMessageA", Value(title), Value(message));
}

// Uses the same menu function as addMessage, with the duration as a third argument, and is queued
// in every case.
void FlashCallBacks::addTimedMessage(const char* title, const char* message, int32_t milliseconds)
{
    queueMenuCall(kMainRow, "MenuManager.AddMessageA", title, message, static_cast<int>(milliseconds));
}

void FlashCallBacks::addMessageFromGameCode(const char* title, const char* message)
{
    queueMenuCall(kMainRow, "MenuManager.AddMessageAFromGameCode", title, message);
}

void FlashCallBacks::showCriticalDialogMessage(const char* title, const char* message)
{
    queueMenuCall(kMainRow, "MenuManager.showCriticalDialogMessage", title, message);
}

// Goes on the same row as showCriticalDialogMessage, so both requests pass through one queue.
void FlashCallBacks::hideCriticalDialogMessage()
{
    queueMenuCall(kMainRow, "MenuManager.hideCriticalDialogMessage");
}
