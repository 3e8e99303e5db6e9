// The mechanism of the game-to-menu calls and the calls of the race and its results.
#include "Source/UserInterface/tFlashCallbacks.h"

#include "Source/DelayedOperation/tDOInGameOverlayCall.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_array.h"

#include <mutex>

namespace {

// Gives the movie only when the game exists, its menu manager is ready and a movie is set. The
// path serves the log line alone; on null the callFunction overloads skip the call and return a
// default Value.
kz::FlashMovie* readyMenuMovie(const char* path)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->isMenuManagerReady() && game->getMenuMovie() != nullptr)
        return game->getMenuMovie();
    KZ_LOG_WARNING("Lost %s\n", path);
    return nullptr;
}

// The mutex is a local static, so it is built on first use and can be locked even while other
// files' globals are still being initialised. It guards g_flashCallListener.
std::mutex& flashCallListenerMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}
// Read and written only under the mutex above. The pointer is borrowed: nothing here deletes the
// listener, so its owner must clear it with setCallListener(nullptr) before destroying it.
FlashCallBacks::CallListener* g_flashCallListener = nullptr;

// What reaches the movie, told to the listener first.
void heardByListener(const kz::FlashMovie* movie, const char* path, const FlashCallBacks::Value* values, int count)
{
    // A null movie means the call was already refused and logged, so the listener is not told of
    // it.
    if (movie == nullptr)
        return;
    // The lock is held through menuCalled, which keeps the listener from being replaced in the
    // middle of a call. As std::mutex is not recursive, menuCalled must not itself set a listener
    // or make a call that reaches the movie.
    std::lock_guard<std::mutex> hold(flashCallListenerMutex());
    if (g_flashCallListener != nullptr)
        g_flashCallListener->menuCalled(path, values, count);
}

} // namespace

// Asks less than readyMenuMovie: the movie itself is not tested, so true here does not promise
// that a following callFunction finds one.
bool FlashCallBacks::isMenuReady()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isMenuManagerReady();
}

// Takes ownership of the operation in both outcomes: it goes to the queue or is deleted here, so
// the caller must not touch it afterwards. The path is logged before the delete because the
// operation holds it.
void FlashCallBacks::queueOperation(DOFlashCallBack* operation, int32_t row, int32_t frames)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", operation->m_path.getData());
        delete operation;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, row, frames);
}

void FlashCallBacks::setCallListener(CallListener* listener)
{
    // Waits for a menuCalled in progress on another thread to end, so after this returns the
    // previous listener can be destroyed.
    std::lock_guard<std::mutex> hold(flashCallListenerMutex());
    g_flashCallListener = listener;
}

// The overloads share one order: find the movie, tell the listener, then run the function. The
// listener's lock is released before the movie runs, so a movie function that leads back to
// another menu call does not meet a mutex its own thread holds.
FlashCallBacks::Value FlashCallBacks::callFunction(const char* path)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    heardByListener(movie, path, nullptr, 0);
    return movie != nullptr ? movie->callFunction(path) : Value();
}

FlashCallBacks::Value FlashCallBacks::callFunction(const char* path, const Value& a0)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    heardByListener(movie, path, &a0, 1);
    return movie != nullptr ? movie->callFunction(path, a0) : Value();
}

FlashCallBacks::Value FlashCallBacks::callFunction(const char* path, const Value& a0, const Value& a1)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    // The listener takes a pointer and a count, so the separate arguments are copied into one
    // contiguous array for it; the movie gets the originals.
    const Value values[] = {a0, a1};
    heardByListener(movie, path, values, 2);
    return movie != nullptr ? movie->callFunction(path, a0, a1) : Value();
}

FlashCallBacks::Value FlashCallBacks::callFunction(const char* path, const Value& a0, const Value& a1, const Value& a2)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    const Value values[] = {a0, a1, a2};
    heardByListener(movie, path, values, 3);
    return movie != nullptr ? movie->callFunction(path, a0, a1, a2) : Value();
}

FlashCallBacks::Value FlashCallBacks::callFunction(const char* path, const MenuValueArray& values)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    heardByListener(movie, path, values.data(), static_cast<int>(values.size()));
    return movie != nullptr ? movie->callFunction(path, values) : Value();
}

FlashCallBacks::Value FlashCallBacks::callFunction(const char* path, const Value* values, int count)
{
    kz::FlashMovie* movie = readyMenuMovie(path);
    // The same cap applies to the listener and to the movie, so both see the same values: a count
    // of 6 passes the first four to each.
    heardByListener(movie, path, values, count < 4 ? count : 4);
    return movie != nullptr ? movie->callFunction(path, values, count < 4 ? count : 4) : Value();
}

void FlashCallBacks::worldLoadFinished()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.worldLoadFinished");
}

void FlashCallBacks::showCrashInfo()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showCrashInfo");
}

void FlashCallBacks::hideCrashInfo()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.hideCrashInfo");
}

void FlashCallBacks::trackResetFinished()
{
    // Goes out on row 0, unlike the neighbouring race calls on the Menu row.
    queueMenuCall(kMainRow, "MenuManager.execute.trackResetFinished", false);
}

void FlashCallBacks::bikeResetCalled(int32_t stateValue)
{
    // The state value ends in this log line; the movie's function is called without it, and on row
    // 7 instead of 6.
    KZ_LOG_INFO("Bike reset called %d!\n", stateValue);
    queueMenuCall(kLateMenuRow, "MenuManager.execute.bikeResetCalled");
}

void FlashCallBacks::showStartCount(int8_t count, bool flag)
{
    // int8_t is a character type in C++, so the count is widened to pass as a number; a negative
    // count keeps its sign.
    queueMenuCall(kMenuRow, "MenuManager.execute.showStartCount", static_cast<int>(count), flag);
}

void FlashCallBacks::showStartCountSilent(int8_t count)
{
    showStartCount(count, false);
}

void FlashCallBacks::setInGameLoadingScreen(bool on)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setInGameLoadingScreen", on);
}

void FlashCallBacks::setReplayButtonsVisibility(bool visible)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setReplayButtonsVisibility", visible);
}

void FlashCallBacks::showFollowingLeader(const char* name)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showFollowingLeader", name);
}

void FlashCallBacks::showInfoBar(const char* text, float duration)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showInfoBar", text, duration);
}

void FlashCallBacks::loadFinished(int32_t value)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.loadFinished", static_cast<int>(value));
}

void FlashCallBacks::friendListLoadFinished(bool loaded)
{
    // Sent as the number 1 or 0, not as a boolean like the flag of setInGameLoadingScreen.
    queueMenuCall(kMenuRow, "MenuManager.execute.friendListLoadFinished", loaded ? 1 : 0);
}

void FlashCallBacks::friendStatusChanged(int32_t value, uint8_t status, const char* text)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.friendStatusChanged", static_cast<int>(value), static_cast<int>(status),
                  text);
}

void FlashCallBacks::showFinishDialog(int32_t value, int32_t failure, const char* text)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showFinishDialog", static_cast<int>(value), static_cast<int>(failure),
                  text);
}

void FlashCallBacks::showUserTrackFinishDialog(bool saved, int32_t value)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showUserTrackFinishDialog", saved, static_cast<int>(value));
}

void FlashCallBacks::showFinishSavingDialog(int32_t state)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.showFinishSavingDialog", static_cast<int>(state));
}

void FlashCallBacks::updateFinishSavingDialogState(int32_t state)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.updateFinishSavingDialogState", static_cast<int>(state));
}

void FlashCallBacks::hideFinishDialog()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.hideFinishDialog", 0);
}

// One array: the two unsigned steps in sevenths, the two signed ones in thirds, then the flags.
void FlashCallBacks::updateReplayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1)
{
    // The movie receives these by position, so the order of the appends is part of the call's
    // contract.
    MenuValueArray values;
    // A step of 7 becomes 1.0 and 3 about 0.43. Nothing is clamped: 14 would give 2.0.
    appendMenuValue(values, Value(static_cast<float>(a) * (1.0f / 7.0f)));
    appendMenuValue(values, Value(static_cast<float>(b) * (1.0f / 7.0f)));
    // The signed steps keep their direction: -3 becomes -1.0, 0 stays 0 and 3 becomes 1.0.
    appendMenuValue(values, Value(static_cast<float>(c) * (1.0f / 3.0f)));
    appendMenuValue(values, Value(static_cast<float>(d) * (1.0f / 3.0f)));
    appendMenuValue(values, Value(flag0));
    appendMenuValue(values, Value(flag1));
    // Sent from the Logic row.
    const MenuHeapLock heap;
    // The heap lock taken just above lives to the end of the function, so it covers creating the
    // array, filling it and queuing the call.
    gameswf::as_array* array = newMenuArray();
    // Without an array the call is dropped, with the same "Lost" line a refused call logs.
    if (array == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.updateReplayButtons");
        return;
    }
    for (const Value& value : values)
        array->push(value);
    // The whole array travels as a single argument, not as six.
    queueMenuCall(kMenuRow, "MenuManager.execute.updateReplayButtons", Value(array));
}

// Works in two ways: deferred, it only queues an operation and tests nothing about the bike;
// otherwise it checks the state of the race now and calls the movie at once.
void FlashCallBacks::showInGameOverlaySprite(float x, float y, float depth, bool bailOut, bool deferred)
{
    if (deferred) {
        GameBase* game = GameBase::getInstance();
        auto* operation = new DOInGameOverlayCall(x, y, depth, bailOut ? 1 : 0);
        // The operation already exists at this point, so it must be deleted when no queue can take
        // it. This loss is silent, unlike the one in queueOperation.
        if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
            delete operation;
            return;
        }
        game->m_pDelayedOperationQueue->queueOperation(operation, kMenuRow, 2);
        return;
    }
    // Only over a crashed player's bike, and never over a tutorial popup.
    GameBase* game = GameBase::getInstance();
    // Each lookup falls back to null when the one before it failed, so the single test below
    // covers a missing game, track or bike.
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    const Bike* bike = track != nullptr ? track->getPlayerBike() : nullptr;
    if (game == nullptr || game->isTutorialPopupShowing() || bike == nullptr || !bike->hasFlag(Bike::FlagCrashProcessed))
        return;
    gameswf::as_object* sprite = newMenuObject();
    if (sprite == nullptr)
        return;
    // The movie's type runs opposite to the flag given to DOInGameOverlayCall: a bail-out is 0
    // here and 1 there, a crash 1 here and 0 there.
    sprite->set_member("type", Value(bailOut ? 0 : 1));
    sprite->set_member("x", Value(x));
    sprite->set_member("y", Value(y));
    KZ_LOG_INFO("X: %f Y: %f \r\n", static_cast<double>(x), static_cast<double>(y));
    // The track cannot be null here: without one the bike would be null and the function would
    // have returned.
    KZ_LOG_INFO("show crash/bailout text! %d\n", static_cast<int>(track->getState()));
    callFunction("MenuManager.execute.showInGameBailoutSprite", Value(sprite));
}

void FlashCallBacks::notifyNewMedal(int32_t medal, int32_t previousMedal)
{
    // Tracking is told at once, before the menu call is queued. Without a tracking manager the
    // menus are still notified.
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->setTrophy(medal);
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyNewMedal", static_cast<int>(medal), static_cast<int>(previousMedal));
}

void FlashCallBacks::notifyNewEventMedal(uint16_t eventId, int32_t medal)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyNewEventMedal", static_cast<int>(eventId), static_cast<int>(medal));
}

void FlashCallBacks::notifyTrackUnlocked(uint16_t trackId)
{
    // The track's game mode; 0 for an id without a description.
    GameBase* game = GameBase::getInstance();
    // The mode is looked up now, not when the queued call runs, so later changes to the track list
    // do not affect it. An unknown id is still announced: 500 without a description sends 500 and
    // 0.
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(trackId)
                                : nullptr;
    const int32_t mode = info != nullptr ? info->mode : 0;
    KZ_LOG_INFO("Track unlocked %d (type %d)\n", static_cast<int>(trackId), static_cast<int>(mode));
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyTrackUnlocked", static_cast<int>(trackId), static_cast<int>(mode));
}

void FlashCallBacks::notifyScoreNotSaved()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyScoreNotSaved");
}

void FlashCallBacks::notifyPlatinumClubUnlock(int32_t sum, int32_t platinumCount)
{
    // Made at once where the other notices here are queued, so it is lost if the menus are not
    // ready at this very moment.
    callFunction("MenuManager.execute.notifyPlatinumClubUnlock", Value(static_cast<int>(sum)),
                 Value(static_cast<int>(platinumCount)));
}

void FlashCallBacks::notifyEventUnlocked(uint16_t eventId)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyEventUnlocked", static_cast<int>(eventId));
}

void FlashCallBacks::notifyBikeUnlocked(uint16_t bikeId)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyBikeUnlocked", static_cast<int>(bikeId));
}

void FlashCallBacks::notifyRiderGearUnlock(uint16_t itemId)
{
    // Carries a bare item id, as notifyBikePartUnlock does; only the path tells the movie which
    // kind of item it is.
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyRiderGearUnlock", static_cast<int>(itemId));
}

void FlashCallBacks::notifyBikePartUnlock(uint16_t itemId)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyBikePartUnlock", static_cast<int>(itemId));
}

void FlashCallBacks::notifyLicenseUnlocked(uint16_t level)
{
    // Widening from unsigned 16 bits keeps the level non-negative: 65535 arrives as 65535, not -1.
    queueMenuCall(kMenuRow, "MenuManager.execute.notifyLicenseUnlocked", static_cast<int>(level));
}

void FlashCallBacks::secretFound(const char* text)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.secretFound", text);
}
