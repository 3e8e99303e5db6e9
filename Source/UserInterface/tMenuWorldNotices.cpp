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
