#pragma once

#include "kz/system/kzProfileSettings.h"

#include <cstdint>

namespace kz::system {

class ProfileManager;
class SaveSlots;

// The active profile's settings in one 3,000-byte block, stored in save slot 1.
class StubProfileSettings : public ProfileSettings<1, 3000, 0> {
public:
    static constexpr uint32_t kBlockSize = 3000;
    static constexpr uint32_t kSaveSlot = 1;

    // The manager gives the profile whose header is checked; the slots keep the block. Neither
    // is owned; either may be null (no header check, no storage).
    StubProfileSettings(ProfileManager* manager, SaveSlots* slots);

    void clear() override;
    uint8_t* getBlock(Profile* profile, uint32_t page, uint32_t& size) override;

    // The save slot is the installed platform's (PlatformSaveSlots) when there is one, else the
    // slots given here.
    // Fills the block from the save slot; when its header is not the expected one, resets every
    // setting to its default and stores the block. True when it made that new block.
    bool loadSettings();
    // Writes the block to the save slot (through the platform: queues the write); false when that
    // fails.
    bool saveSettings();

    const uint8_t* getData() const { return m_block; }

private:
    ProfileManager* m_manager;
    SaveSlots* m_slots;
    uint8_t m_block[kBlockSize] = {};
};

} // namespace kz::system
