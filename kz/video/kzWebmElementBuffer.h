#pragma once

#include "kz/base/kzByteWriter.h"

#include <cstdint>
#include <vector>

namespace kz::webm {

// EBML elements written into a block of memory of a fixed capacity (big-endian, through the byte
// writer); a write that does not fit fails the buffer (ok() false).
class ElementBuffer {
public:
    // Bytes of the size field that the segment patches later: the widest form.
    static constexpr int kPatchedSizeBytes = 8;

    explicit ElementBuffer(int capacity);
    ElementBuffer(const ElementBuffer&) = delete;
    ElementBuffer& operator=(const ElementBuffer&) = delete;

    ElementBuffer& id(uint32_t elementId);
    // A variable-length size in the fewest bytes, or in `width` bytes when given.
    ElementBuffer& size(uint64_t value, int width = 0);
    // The size that stands for "not known yet", in kPatchedSizeBytes bytes.
    ElementBuffer& unknownSize();
    ElementBuffer& uintElement(uint32_t elementId, uint64_t value);
    ElementBuffer& floatElement(uint32_t elementId, double value);
    ElementBuffer& stringElement(uint32_t elementId, const char* text);
    ElementBuffer& bytesElement(uint32_t elementId, const void* data, int count);
    // A master element holding what `body` holds.
    ElementBuffer& master(uint32_t elementId, const ElementBuffer& body);
    ElementBuffer& raw(const void* data, int count);
    ElementBuffer& u8(uint8_t value);
    ElementBuffer& i16(int16_t value);
    ElementBuffer& f64(double value);

    const uint8_t* data() const { return m_bytes.data(); }
    int length() const { return m_length; }
    bool ok() const { return m_out.ok(); }

    // Bytes of a variable-length size field holding `value`.
    static int sizeWidth(uint64_t value);

private:
    ElementBuffer& track();

    std::vector<uint8_t> m_bytes;
    kz::ByteWriter m_out;
    int m_length = 0;
};

} // namespace kz::webm
