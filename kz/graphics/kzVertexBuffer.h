#pragma once

#include <cstdint>

namespace kz::graphics {

class Shader;

// A device vertex buffer; the graphics back end implements it.
class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    // Creates the device buffer for the shader's vertex format from byteCount bytes of data.
    virtual bool createFromMemory(Shader* shader, uint32_t flags, const void* data, uint32_t byteCount) = 0;
    // Whether the device resource exists, so the buffer can be drawn; a back end that cannot tell
    // reports true.
    virtual bool hasDeviceResource() const { return true; }

    // Counters the back end keeps about the buffer; zero until it fills them.
    uint32_t m_counters[3] = {0, 0, 0};
};

} // namespace kz::graphics
