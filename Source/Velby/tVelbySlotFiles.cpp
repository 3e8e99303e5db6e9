/*
 * Passes each platform slot call straight to the game's slot files, one platform slot per file
 * slot, keeping no state besides the reference.
 */
#include "Source/Velby/tVelbySlotFiles.h"

#include "kz/system/kzSaveSlots.h"

uint32_t VelbySlotFiles::slotCount() const
{
    return kz::system::SaveSlots::kSlotCount;
}

bool VelbySlotFiles::readSlot(uint32_t slot, std::vector<uint8_t>& out)
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Zero length counts as no data, so a removed slot reads as absent.
    if (!m_slots.getLoadedSlot(slot, data, length) || length == 0)
        return false;
    out.assign(data, data + length);
    return true;
}

bool VelbySlotFiles::writeSlot(uint32_t slot, const uint8_t* data, uint32_t size)
{
    return m_slots.writeSlot(slot, data, size, nullptr);
}

bool VelbySlotFiles::removeSlot(uint32_t slot)
{
    return m_slots.writeSlot(slot, nullptr, 0, nullptr);
}
