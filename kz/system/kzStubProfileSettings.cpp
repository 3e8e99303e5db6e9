/*
 * Keeps the settings in one memory block and copies it from and to a save slot. Loading and saving
 * both use the installed platform's slots first and turn to m_slots only when no platform is
 * installed. The header inside the block decides whether loaded contents are kept.
 */
#include "kz/system/kzStubProfileSettings.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzPlatformSaveSlots.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSaveSlots.h"

#include <cstring>

namespace kz::system {

StubProfileSettings::StubProfileSettings(ProfileManager* manager, SaveSlots* slots)
    : m_manager(manager), m_slots(slots)
{
}

void StubProfileSettings::clear()
{
    std::memset(m_block, 0, sizeof(m_block));
}

uint8_t* StubProfileSettings::getBlock(Profile*, uint32_t page, uint32_t& size)
{
    // There is a single page; a request for another gets null and size 0.
    if (page != 0) {
        size = 0;
        return nullptr;
    }
    size = kBlockSize;
    return m_block;
}

bool StubProfileSettings::loadSettings()
{
    if (PlatformSaveSlots* platform = PlatformSaveSlots::get()) {
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        // Copies no more than the block holds. A 100-byte slot replaces the first 100 bytes and
        // leaves the rest as they were; a failed read leaves the whole block for the header check
        // below.
        if (platform->getSlotBuffer(kSaveSlot, buffer, size))
            std::memcpy(m_block, buffer, size < kBlockSize ? size : kBlockSize);
    } else {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (m_slots != nullptr && m_slots->getLoadedSlot(kSaveSlot, data, length))
            std::memcpy(m_block, data, length < kBlockSize ? length : kBlockSize);
    }

    Profile* profile = m_manager != nullptr ? m_manager->getProfile(0) : nullptr;
    uint32_t headerKey = getHeaderKey();
    if (readInt(&headerKey, profile) == getExpectedHeader())
        return false;
    resetToDefaults(profile);
    KZ_LOG_INFO("Settings initialized, header 0x%x\n", readInt(&headerKey, profile));
    saveSettings();
    return true;
}

bool StubProfileSettings::saveSettings()
{
    if (PlatformSaveSlots* platform = PlatformSaveSlots::get()) {
        // The platform writes it in a later frame; the exit waits for it.
        platform->requestWrite(kSaveSlot, m_block, kBlockSize);
        return true;
    }
    return m_slots != nullptr && m_slots->writeSlot(kSaveSlot, m_block, kBlockSize, nullptr);
}

} // namespace kz::system
