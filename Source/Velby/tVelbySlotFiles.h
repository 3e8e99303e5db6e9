#pragma once

#include "platform/velby/velbySlotStore.h"

namespace kz::system {
class SaveSlots;
}

// The platform's save slots kept in the game's slot files: the slot files stay the one writer of
// their format, so profiles saved before the platform served them load unchanged.
class VelbySlotFiles : public platform::velby::SlotStore {
public:
    // Not owned.
    explicit VelbySlotFiles(kz::system::SaveSlots& slots) : m_slots(slots) {}

    uint32_t slotCount() const override;
    bool readSlot(uint32_t slot, std::vector<uint8_t>& out) override;
    bool writeSlot(uint32_t slot, const uint8_t* data, uint32_t size) override;
    // An emptied slot is a slot file of no bytes.
    bool removeSlot(uint32_t slot) override;

private:
    kz::system::SaveSlots& m_slots;
};
