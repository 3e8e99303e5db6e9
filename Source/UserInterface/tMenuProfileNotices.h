#pragma once

#include "Source/metagame/tProfileNotices.h"

// The profile's notices as the game gives them: the saving indicator and the unlocks through the
// menu calls, an
// income as the usage tracking's "TX_EARN" tag and the telemetry's money record (each skipped
// while its service is not running). GameBase puts them in for its lifetime.
class MenuProfileNotices : public ProfileNotices {
public:
    void showSavingIndicator(uint16_t kind) override;
    void hideSavingIndicator(uint16_t kind) override;
    void moneyEarned(int32_t amount, int32_t source, int32_t detail) override;
    void eventUnlocked(uint16_t eventId) override;
    void trackUnlocked(uint16_t trackId) override;
    void bikeUnlocked(uint16_t bikeId) override;
    void licenseUnlocked(uint16_t level) override;
    void platinumClubUnlocked(int32_t amount, int32_t platinumCount) override;
    void riderGearUnlocked(uint16_t itemId) override;
    void bikePartUnlocked(uint16_t itemId) override;
};
