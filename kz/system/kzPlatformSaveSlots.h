#pragma once

#include <cstdint>

namespace kz::system {

// The platform's save slots as the profile-settings store reaches them, once the game has
// installed its platform: a registered slot's buffer (filled when the game loaded the slot) and
// a queued write of a block to it. Without an installed platform the store uses its SaveSlots.
class PlatformSaveSlots {
public:
    virtual ~PlatformSaveSlots() = default;

    // The registered buffer of the slot; false when the slot has none.
    virtual bool getSlotBuffer(uint32_t slot, uint8_t*& buffer, uint32_t& size) = 0;
    // Queues a write of a copy of the data to the slot.
    virtual void requestWrite(uint32_t slot, const void* data, uint32_t size) = 0;

    // The installed platform, or null.
    static PlatformSaveSlots* get();
    // The caller keeps it alive while it is installed; null uninstalls.
    static void install(PlatformSaveSlots* slots);
};

} // namespace kz::system
