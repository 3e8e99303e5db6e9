#pragma once

#include "kz/soundsystem/events/kzEventTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz::soundsystem {

// Reads files through the event system's file callbacks, in blocks of the alignment.
class EventFileReader {
public:
    // A file kept open between reads (a streamed sample).
    struct OpenFile {
        void* m_handle = nullptr;
        void* m_userData = nullptr;
        uint32_t m_size = 0;
    };

    void setCallbacks(const EventFileCallbacks& callbacks, int32_t blockAlign);

    int32_t open(const std::string& name, OpenFile& file) const;
    void close(OpenFile& file) const;
    int32_t seek(OpenFile& file, uint32_t position) const;
    // Up to `size` bytes in blocks of the alignment; `got` is what arrived (22 when fewer).
    int32_t read(OpenFile& file, void* buffer, uint32_t size, uint32_t& got) const;

    // The whole file; the callbacks' result on failure (23 for a missing file).
    int32_t readAll(const std::string& name, std::vector<uint8_t>& data) const;
    // `size` bytes from `offset`; 22 when the file ends first.
    int32_t readRange(const std::string& name, uint32_t offset, uint32_t size, std::vector<uint8_t>& data) const;

private:
    EventFileCallbacks m_callbacks;
    int32_t m_blockAlign = 0x8000;
};

} // namespace kz::soundsystem
