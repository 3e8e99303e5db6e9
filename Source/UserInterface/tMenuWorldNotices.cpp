/*
 * Passes what happens in the world on to the menus, each notice as a single FlashCallBacks call
 * made at once on the caller's thread. Nothing is stored, converted or checked here: counts, units
 * and pointers arrive as the world gave them, null included. Where the menu call takes more
 * arguments than the notice, the extra one is fixed here.
 */
#include "Source/UserInterface/tMenuWorldNotices.h"

#include "Source/UserInterface/tFlashCallbacks.h"

void MenuWorldNotices::worldLoadFinished()
{
    FlashCallBacks::worldLoadFinished();
}

void MenuWorldNotices::editorWarningMessage(const kz::String& text, float seconds, bool forced)
{
    FlashCallBacks::editorWarningMessage(text, seconds, forced);
}

void MenuWorldNotices::faultsLeftWarning(uint32_t faultsLeft, bool urgent)
{
    // The count is passed as it is, and the caller decides when a warning is urgent.
    FlashCallBacks::showFaultsLeftWarningMessage(faultsLeft, urgent);
}

void MenuWorldNotices::secretFound(const char* text)
{
    FlashCallBacks::secretFound(text);
}

void MenuWorldNotices::infoBar(const char* text, float duration)
{
    FlashCallBacks::showInfoBar(text, duration);
}

void MenuWorldNotices::bikeResetCalled(int32_t trackState)
{
    FlashCallBacks::bikeResetCalled(trackState);
}

void MenuWorldNotices::closeObjectProperties()
{
    FlashCallBacks::closeObjectProperties();
}

void MenuWorldNotices::showCrashInfo()
{
    FlashCallBacks::showCrashInfo();
}

void MenuWorldNotices::hideCrashInfo()
{
    FlashCallBacks::hideCrashInfo();
}

void MenuWorldNotices::trackResetFinished()
{
    FlashCallBacks::trackResetFinished();
}

void MenuWorldNotices::finishDialog(int32_t value, int32_t failure, const char* text)
{
    FlashCallBacks::showFinishDialog(value, failure, text);
}

void MenuWorldNotices::timeLeftWarning(uint32_t ticksLeft, bool urgent)
{
    // The time stays in ticks; any conversion for display has to happen behind this call.
    FlashCallBacks::showTimeLeftWarningMessage(ticksLeft, urgent);
}

void MenuWorldNotices::startCount(int8_t count)
{
    // Uses the silent form of the count, so a sound for it is not requested here.
    FlashCallBacks::showStartCountSilent(count);
}

void MenuWorldNotices::inGameLoadingScreen(bool visible)
{
    FlashCallBacks::setInGameLoadingScreen(visible);
}

void MenuWorldNotices::followingLeader(const char* name)
{
    FlashCallBacks::showFollowingLeader(name);
}

void MenuWorldNotices::overlaySprite(float x, float y, float depth, bool bailOut)
{
    // The last argument is fixed to true; the world's notice has no parameter for it.
    FlashCallBacks::showInGameOverlaySprite(x, y, depth, bailOut, true);
}

void MenuWorldNotices::ghostIndicators(const GhostIndicator* indicators, int32_t count,
                                       const kz::Vector2<float>* playerBike)
{
    // The array, its count and the bike's position are handed over without a copy, so the count
    // must match the array.
    FlashCallBacks::updateInGameGhostIndicators(indicators, count, playerBike);
}

void MenuWorldNotices::ghostNames(const GhostOpponentEntry* entries, int32_t count)
{
    FlashCallBacks::setInGameGhostPlayerNames(entries, count);
}

void MenuWorldNotices::replayButtonsVisible(bool visible)
{
    FlashCallBacks::setReplayButtonsVisibility(visible);
}

void MenuWorldNotices::replayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1)
{
    FlashCallBacks::updateReplayButtons(a, b, c, d, flag0, flag1);
}

void MenuWorldNotices::replayLoadFinished(int32_t value)
{
    // The menu call has a more general name than the notice; the value goes through unchanged.
    FlashCallBacks::loadFinished(value);
}

void MenuWorldNotices::message(const char* title, const char* text)
{
    // Here too the closing true is a fixed choice that the world's side can't change.
    FlashCallBacks::addMessage(title, text, true);
}

void MenuWorldNotices::friendListLoaded(bool loaded)
{
    FlashCallBacks::friendListLoadFinished(loaded);
}

void MenuWorldNotices::friendStatusChanged(int32_t index, uint8_t status, const char* name)
{
    FlashCallBacks::friendStatusChanged(index, status, name);
}
