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
