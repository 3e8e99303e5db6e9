#pragma once

#include <cstdint>

namespace kz::graphics {

class IndexBuffer;

// The device side of an index buffer; the graphics back end implements it.
class FaceBufferData {
public:
    explicit FaceBufferData(IndexBuffer* owner) : m_owner(owner) {}
    virtual ~FaceBufferData() = default;
    // The landed entry point of the index buffer: hands the owner's 16-bit indices to the device
    // side; false when the device refused them.
    virtual bool upload(const uint16_t* indices, int32_t indexCount) = 0;
    // Takes the owner's index array as upload does.
    virtual bool commit() { return false; }
    // Kinds as VertexBuffer::map; null when it cannot map.
    virtual void* map(int32_t kind)
    {
        (void)kind;
        return nullptr;
    }
    virtual void unmap() {}

    IndexBuffer* getOwner() const { return m_owner; }

private:
    IndexBuffer* m_owner;
};

} // namespace kz::graphics
