#pragma once

#include <cstdint>
#include <vector>

namespace platform::velby {

// Where the platform's save slots are kept. The game hands one in at start-up
// (setSlotStore); without one every save operation fails.
class SlotStore {
public:
    virtual ~SlotStore() = default;

    // Slot numbers run from 0 to slotCount() - 1.
    virtual uint32_t slotCount() const = 0;
    // The slot's data; false (out untouched) when it holds none.
    virtual bool readSlot(uint32_t slot, std::vector<uint8_t>& out) = 0;
    // Replaces the slot's data; false when it could not be kept.
    virtual bool writeSlot(uint32_t slot, const uint8_t* data, uint32_t size) = 0;
    // Empties the slot; false when it could not be emptied.
    virtual bool removeSlot(uint32_t slot) = 0;
};

// The store the library serves save slots from (null: none). The caller keeps it alive while it
// is set.
void setSlotStore(SlotStore* store);

} // namespace platform::velby
