/*
 * Holds a mesh's vertices as separate float arrays keyed by name hash and packs them into one
 * interleaved buffer. Streams are made on request; packVertices then walks the shader's elements,
 * looks each one up by its name hash and converts it vertex by vertex. The sizes from packedSize
 * and the bytes written by packOne must agree, since the sizes alone decide where the next element
 * starts.
 */
#include "kz/graphics/kzVertexStreamSet.h"

#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzShader.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace kz::graphics {

namespace {

// Writes the low byte first whatever the machine's byte order, and needs no alignment of the
// target.
void store16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void store32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void storeFloat(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    store32(at, bits);
}

// Truncation towards zero; values outside the 32-bit range (data read from files) saturate and
// NaN gives 0.
int32_t truncated(float value)
{
    if (!(value == value))
        return 0;
    // The float constant rounds up to 2147483648, so the values left after this test and the next
    // one fit the cast.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Three components in 10 bits each at bits 0, 10 and 20.
uint32_t tenBitTriple(const float* c, float scale, float bias)
{
    uint32_t word = 0;
    // The mask keeps the low ten bits of a negative number in two's complement: -1 scaled by 511
    // is -511, stored as 513.
    for (int k = 0; k < 3; ++k)
        word |= (static_cast<uint32_t>(truncated(scale * (c[k] + bias))) & 1023u) << (10 * k);
    return word;
}

// One byte per stream component, OR-ed in without masking as the format has it.
uint32_t bytesOf(const float* c, int32_t components, float scale, float bias)
{
    uint32_t word = 0;
    // With scale 127.5 and bias 1, components -1, 0 and 1 give 0, 127 and 255. A result outside 0
    // to 255 also sets bits of the higher bytes.
    for (int32_t k = 0; k < components && k < 4; ++k)
        word |= static_cast<uint32_t>(truncated(scale * (c[k] + bias))) << (8 * k);
    return word;
}

// Component k of a vertex, 0 beyond the stream's components.
float componentOf(const float* c, int32_t components, int32_t k)
{
    return k < components ? c[k] : 0.0f;
}

void packOne(uint8_t* at, int32_t type, bool hardwareFormat, const float* c, int32_t components)
{
    switch (type) {
    case VertexElementFloat1:
    case VertexElementFloat2:
    case VertexElementFloat3:
    case VertexElementFloat4:
        // Relies on the four float types having consecutive values: Float3 gives k = 0, 1 and 2.
        for (int32_t k = 0; k <= type - VertexElementFloat1; ++k)
            storeFloat(at + 4 * k, componentOf(c, components, k));
        break;
    case VertexElementColorDW:
        store32(at, bytesOf(c, components, 127.5f, 1.0f));
        break;
    case VertexElementUByte4:
        store32(at, bytesOf(c, components, 255.0f, 0.0f));
        break;
    case VertexElementDec3N: {
        const float v[3] = {componentOf(c, components, 0), componentOf(c, components, 1), componentOf(c, components, 2)};
        // Only the sign of a fourth component survives, as 2 for negative and 1 otherwise; a
        // stream without exactly four components gets 1.
        const uint32_t top = components == 4 && c[3] < 0.0f ? 2u : 1u;
        store32(at, tenBitTriple(v, 511.0f, 0.0f) | (top << 30));
        break;
    }
    case VertexElementHalf2:
    case VertexElementHalf3:
    case VertexElementHalf4: {
        const int32_t count = type - VertexElementHalf2 + 2;
        for (int32_t k = 0; k < count; ++k)
            store16(at + 2 * k, floatToHalf(componentOf(c, components, k)));
        // packedSize counts 8 bytes in this case, so the fourth half is padding.
        if (type == VertexElementHalf3 && !hardwareFormat)
            store16(at + 6, 0);
        break;
    }
    case VertexElementQPack: {
        // The fourth component comes first as a half, and the other three follow in the 32-bit
        // word at byte 2.
        store16(at, floatToHalf(componentOf(c, components, 3)));
        const float v[3] = {componentOf(c, components, 0), componentOf(c, components, 1), componentOf(c, components, 2)};
        store32(at + 2, tenBitTriple(v, 511.5f, 1.0f));
        break;
    }
    default:
        break;
    }
}

} // namespace

VertexStreamSet::VertexStreamSet(int32_t vertexCount)
    : m_vertexCapacity(vertexCount < 0 ? 0 : vertexCount), m_vertexCount(m_vertexCapacity)
{
}

VertexStreamSet::~VertexStreamSet()
{
    for (auto it = m_streams.begin(); it.isValid(); it.next())
        delete it.getValue();
}

VertexStream* VertexStreamSet::getOrCreateStream(uint32_t nameHash, int32_t components)
{
    if (VertexStream* found = findStream(nameHash))
        return found;
    auto* stream = new VertexStream();
    stream->components = components < 0 ? 0 : components;
    stream->data.assign(static_cast<size_t>(m_vertexCapacity) * static_cast<size_t>(stream->components), 0.0f);
    m_streams.insert(nameHash, stream);
    return stream;
}

VertexStream* VertexStreamSet::findStream(uint32_t nameHash) const
{
    VertexStream* const* found = m_streams.find(nameHash);
    return found != nullptr ? *found : nullptr;
}

int32_t VertexStreamSet::packedSize(int32_t type, bool hardwareFormat)
{
    switch (type) {
    case VertexElementFloat1:
    case VertexElementFloat2:
    case VertexElementFloat3:
    case VertexElementFloat4:
        return 4 * (type - VertexElementFloat1 + 1);
    case VertexElementColorDW:
    case VertexElementUByte4:
    case VertexElementDec3N:
    case VertexElementHalf2:
        return 4;
    case VertexElementHalf3:
        return hardwareFormat ? 6 : 8;
    case VertexElementHalf4:
        return 8;
    case VertexElementQPack:
        return 6;
    default:
        return 0;
    }
}

void VertexStreamSet::packVertices(uint8_t* buffer, int32_t stream, const Shader& shader) const
{
    const int32_t stride = shader.getStreamStride(stream);
    const size_t size = static_cast<size_t>(m_vertexCount) * static_cast<size_t>(stride);
    if (size == 0)
        return;
    std::memset(buffer, 0, size);
    const bool hardware = shader.hasHardwareFormat();
    int32_t offset = 0;
    for (const VertexElement& element : shader.getVertexFormat()) {
        if (element.m_stream != stream)
            continue;
        // Float3, ColorDW and Half2 elements land at offsets 0, 12 and 16 and need a stride of 20.
        const int32_t size = packedSize(element.m_type, hardware);
        const VertexStream* source = findStream(element.m_name.getHash());
        if (size > 0 && offset + size <= stride && source != nullptr && source->components > 0) {
            // Reads vertex count times components floats, so the stream's data must not have been
            // shortened.
            for (int32_t i = 0; i < m_vertexCount; ++i)
                packOne(buffer + static_cast<size_t>(i) * stride + offset, element.m_type, hardware,
                        source->data.data() + static_cast<size_t>(i) * source->components, source->components);
        }
        // Advances even when the element was skipped, so later elements keep their place.
        offset += size;
    }
}

} // namespace kz::graphics
