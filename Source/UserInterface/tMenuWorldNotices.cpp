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
    FlashCallBacks::showTimeLeftWarningMessage(ticksLeft, urgent);
}
