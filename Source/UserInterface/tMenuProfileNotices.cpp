/*
 * Forwards the profile's notices to the menus, and its income to two statistics services. No state
 * is kept here, so the methods need no order among themselves; income is the one notice that
 * bypasses FlashCallBacks.
 */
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
    // The two services are looked up separately, so one that is absent does not keep the other
    // from recording the income.
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendEarn(amount, source, detail);
    // The amount goes last here but first in sendEarn; all three are int32_t, so the compiler
    // would accept a swapped order.
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatMoneyTransaction(source, detail, amount);
}

void MenuProfileNotices::eventUnlocked(uint16_t eventId)
{
    FlashCallBacks::notifyEventUnlocked(eventId);
}

void MenuProfileNotices::trackUnlocked(uint16_t trackId)
{
    FlashCallBacks::notifyTrackUnlocked(trackId);
}

void MenuProfileNotices::bikeUnlocked(uint16_t bikeId)
{
    FlashCallBacks::notifyBikeUnlocked(bikeId);
}

void MenuProfileNotices::licenseUnlocked(uint16_t level)
{
    FlashCallBacks::notifyLicenseUnlocked(level);
}

void MenuProfileNotices::platinumClubUnlocked(int32_t amount, int32_t platinumCount)
{
    FlashCallBacks::notifyPlatinumClubUnlock(amount, platinumCount);
}

void MenuProfileNotices::riderGearUnlocked(uint16_t itemId)
{
    FlashCallBacks::notifyRiderGearUnlock(itemId);
}

void MenuProfileNotices::bikePartUnlocked(uint16_t itemId)
{
    FlashCallBacks::notifyBikePartUnlock(itemId);
}
