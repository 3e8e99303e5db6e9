#pragma once

#include <cstdint>

// What the profile's records tell the player and the services above them: the menus' saving
// indicator while a record is written, the unlocks the medals bring, and each income for the usage
// tracking and the telemetry.
// The profile sits below the menus and the services, so it reaches them only through these
// notices, which the game puts in at start-up (UserInterface/tMenuProfileNotices.h). The default
// notices stand for a game without menus and services: they tell nobody.
class ProfileNotices {
public:
    virtual ~ProfileNotices() = default;

    // The saving indicator of a kind of record (1 the gear, 2 the profile) while it is written.
    virtual void showSavingIndicator(uint16_t kind);
    virtual void hideSavingIndicator(uint16_t kind);
    // An income of the money handler: its amount, source (MoneyHandler::MoneySource) and detail.
    virtual void moneyEarned(int32_t amount, int32_t source, int32_t detail);
    // What a medal unlocked: an event, a track, a bike, a licence level (0..5), the platinum club
    // (its sum and the platinum medals that brought it), an item of rider gear or a bike part.
    virtual void eventUnlocked(uint16_t eventId);
    virtual void trackUnlocked(uint16_t trackId);
    virtual void bikeUnlocked(uint16_t bikeId);
    virtual void licenseUnlocked(uint16_t level);
    virtual void platinumClubUnlocked(int32_t amount, int32_t platinumCount);
    virtual void riderGearUnlocked(uint16_t itemId);
    virtual void bikePartUnlocked(uint16_t itemId);
};

// The notices in use (the default ones when none were given); not owned. Null restores the default.
void setProfileNotices(ProfileNotices* notices);
ProfileNotices& profileNotices();
