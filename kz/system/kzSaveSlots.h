#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::system {

// The platform's save-game slots: numbered blocks of bytes kept between runs, one file per slot
// in a folder under the user's documents folder. A slot is read from disk once and then served
// from memory; a write replaces the file atomically (a temporary file renamed over it), so a crash
// leaves either the old or the new contents.
//
// Slot file: "ZVSL", then length (u32) and FNV-1a hash of the data (u32), both little-endian,
// then the data. A file that does not follow this is reported and treated as an empty slot; before
// the first write over it, it is moved aside to "<slot file>.damaged" (replacing an older one), so
// that what it held can still be looked at.
class SaveSlots {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onSlotWritten(uint32_t slot, bool succeeded) = 0;
    };

    static constexpr uint32_t kSlotCount = 16;
    static constexpr uint32_t kMaxSlotSize = 1u << 20;
    static constexpr uint32_t kHeaderSize = 12;

    // An empty folder selects the default one (getDefaultFolder).
    explicit SaveSlots(const String& folder = String());
    ~SaveSlots();

    SaveSlots(const SaveSlots&) = delete;
    SaveSlots& operator=(const SaveSlots&) = delete;

    // The documents folder followed by "/Halvorn/Zorvan Quellion Brimmel Edition/Saves"; empty
    // when the documents folder is unknown.
    static String getDefaultFolder();

    // True with the slot's contents when it holds data; false (outputs untouched) otherwise.
    bool getLoadedSlot(uint32_t slot, const uint8_t*& data, uint32_t& length);
    // Stores a copy of the data and writes it to the slot's file; the listener, when given,
    // hears the outcome before the call returns. False when the slot number or size is out of
    // range, a damaged file could not be moved aside or the file could not be written (the slot
    // then keeps its earlier contents).
    bool writeSlot(uint32_t slot, const void* data, uint32_t length, Listener* listener);

    const String& getFolder() const { return m_folder; }
    // The file of a slot; empty for a slot number out of range or without a folder.
    String getSlotPath(uint32_t slot) const;

    static uint32_t hashData(const uint8_t* data, uint32_t length);

private:
    struct Slot {
        bool m_loaded = false;
        // The file on disk failed its check and has not been moved aside yet.
        bool m_damaged = false;
        uint8_t* m_data = nullptr;
        uint32_t m_length = 0;
    };

    void loadFromDisk(uint32_t slot);
    bool keepDamagedFile(uint32_t slot);
    bool writeFile(uint32_t slot, const uint8_t* data, uint32_t length);

    String m_folder;
    Slot m_slots[kSlotCount];
};

} // namespace kz::system
