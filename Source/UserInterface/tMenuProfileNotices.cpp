#include "Source/UserInterface/tMenuProfileNotices.h"

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/sharing/tTelemetryManager.h"

void MenuProfileNotices::showSavingIndicator(uint16_t kind)
{
    FlashCallBacks::showSavingIndicator(kind, false, false);
}

void MenuProfileNotices::hideSavingIndicator(uint16_t kind)
{
    FlashCallBacks::hideSavingIndicator(kind);
}

void MenuProfileNotices::moneyEarned(int32_t amount, int32_t source, int32_t detail)
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendEarn(amount, source, detail);
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatMoneyTransaction(source, detail, amount);
}
