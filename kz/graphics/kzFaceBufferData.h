#pragma once

#include <cstdint>

namespace kz::graphics {

class IndexBuffer;

// The device side of an index buffer; the graphics back end implements it.
class FaceBufferData {
public:
    explicit FaceBufferData(IndexBuffer* owner) : m_owner(owner) {}
    virtual ~FaceBufferData() = default;
    // Copies the 16-bit indices to the device; false when the device refused them.
    virtual bool upload(const uint16_t* indices, int32_t indexCount) = 0;

    IndexBuffer* getOwner() const { return m_owner; }

private:
    IndexBuffer* m_owner;
};

} // namespace kz::graphics
