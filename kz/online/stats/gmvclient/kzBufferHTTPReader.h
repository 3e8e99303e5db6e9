#pragma once

#include "ViroriDeze/HTTP/HTTPWriter.h"

#include <cstdint>
#include <memory>

namespace Vexmar {
class Buffer;
}

namespace kz::online {

// The memory body source of an HTTP upload: a copy of the bytes, read from the start.
class BufferHTTPReader : public Vexmar::HTTPReader {
public:
    BufferHTTPReader();
    ~BufferHTTPReader() override;

    // Copies min(max, size - position) bytes and advances; 0 at the end.
    Vexmar::qUnsignedInt32 Read(void* destination, Vexmar::qUnsignedInt32 max) override;
    Vexmar::qUnsignedInt32 GetSize() override;
    // The buffer holds the bytes from now on, read from their start.
    void setData(const void* data, uint32_t size);

private:
    std::unique_ptr<Vexmar::Buffer> m_buffer;
    uint32_t m_position = 0;
};

} // namespace kz::online
