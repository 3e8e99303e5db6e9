/*
 * Reads a file, or a part of one, through open, seek, read and close callbacks supplied by the
 * host. Each public read opens the file, fetches it in blocks and closes it again, so no handle
 * outlives a call. Callbacks must be set first.
 */
#include "kz/soundsystem/events/kzEventFileReader.h"

#include <algorithm>

namespace kz::soundsystem {

void EventFileReader::setCallbacks(const EventFileCallbacks& callbacks, int32_t blockAlign)
{
    m_callbacks = callbacks;
    // The block size must stay positive: with 0 the loop in read would never advance.
    m_blockAlign = blockAlign > 0 ? blockAlign : 0x8000;
}

int32_t EventFileReader::readAll(const std::string& name, std::vector<uint8_t>& data) const
{
    data.clear();
    OpenFile file;
    const int32_t opened = open(name, file);
    if (opened != EventOk)
        return opened;
    data.resize(file.m_size);
    uint32_t got = 0;
    const int32_t result = read(file, data.data(), file.m_size, got);
    // Trims the buffer to what arrived, so after a failed read data holds just the bytes received.
    data.resize(got);
    close(file);
    return result;
}

int32_t EventFileReader::readRange(const std::string& name, uint32_t offset, uint32_t size, std::vector<uint8_t>& data) const
{
    data.clear();
    OpenFile file;
    const int32_t opened = open(name, file);
    if (opened != EventOk)
        return opened;
    int32_t result = EventErrFileEof;
    // Subtracting avoids the 32-bit wrap that offset + size could suffer. In a file of 100 bytes,
    // offset 90 with size 20 fails because 20 > 10.
    if (offset <= file.m_size && size <= file.m_size - offset) {
        result = seek(file, offset);
        if (result == EventOk) {
            data.resize(size);
            uint32_t got = 0;
            result = read(file, data.data(), size, got);
            data.resize(got);
        }
    }
    close(file);
    return result;
}

int32_t EventFileReader::open(const std::string& name, OpenFile& file) const
{
    file = OpenFile();
    // All four callbacks are required, even seek for a read from the start.
    if (m_callbacks.m_open == nullptr || m_callbacks.m_read == nullptr || m_callbacks.m_close == nullptr
        || m_callbacks.m_seek == nullptr)
        return EventErrFileNotFound;
    return m_callbacks.m_open(name.c_str(), &file.m_size, &file.m_handle, &file.m_userData);
}

void EventFileReader::close(OpenFile& file) const
{
    if (file.m_handle != nullptr)
        m_callbacks.m_close(file.m_handle, file.m_userData);
    file = OpenFile();
}

int32_t EventFileReader::seek(OpenFile& file, uint32_t position) const
{
    if (file.m_handle == nullptr)
        return EventErrInvalidParam;
    return m_callbacks.m_seek(file.m_handle, position, file.m_userData);
}

int32_t EventFileReader::read(OpenFile& file, void* buffer, uint32_t size, uint32_t& got) const
{
    got = 0;
    if (file.m_handle == nullptr)
        return EventErrInvalidParam;
    auto* target = static_cast<uint8_t*>(buffer);
    // With blocks of 32768, a request for 70000 bytes is read as 32768, 32768 and 4464.
    while (got < size) {
        const uint32_t block = std::min<uint32_t>(size - got, static_cast<uint32_t>(m_blockAlign));
        uint32_t arrived = 0;
        const int32_t result = m_callbacks.m_read(file.m_handle, target + got, block, &arrived, file.m_userData);
        // Capped at the block, so a callback that reports too much cannot push got past size.
        got += std::min(arrived, block);
        // A short block ends the read as end of file even when the callback reported success.
        if (result != EventOk || arrived < block)
            return result != EventOk ? result : EventErrFileEof;
    }
    return EventOk;
}

} // namespace kz::soundsystem
