#pragma once

#include "ViroriDeze/HTTP/HTTPWriter.h"

#include <cstdint>
#include <memory>

namespace Vexmar {
class Buffer;
}

namespace kz::online {

// The memory body sink of an HTTP download: the bytes land in one growing buffer.
class BufferHTTPWriter : public Vexmar::HTTPWriter {
public:
    BufferHTTPWriter();
    ~BufferHTTPWriter() override;

    // Writes the bytes at the position (the buffer grows to hold them) and advances.
    bool Write(const void* data, Vexmar::qUnsignedInt32 length) override;
    // Empties the buffer, the position back to 0.
    void reset();

    // Copies the bytes written into the destination when they fit its capacity and stores their
    // count; when they do not fit, copies nothing, stores 0 and answers false.
    bool copyTo(void* destination, uint32_t capacity, uint32_t* size) const;

    const uint8_t* getData() const;
    uint32_t getSize() const;

private:
    std::unique_ptr<Vexmar::Buffer> m_buffer;
    uint32_t m_position = 0;
};

} // namespace kz::online
