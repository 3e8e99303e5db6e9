// The decal polygon record on arbitrary bytes. A record that reads must write, read back and write
// the same bytes, and its mesh build must finish with every triangle inside its vertices and every
// vertex's place and texture coordinates finite.
//
// The material "decals/road_paint" has a shader of three one-float parameters, so that parameter
// blocks are read into; other names give materials without a shader. Seeds:
// `python3 tests/kz/graphics/engine/decal_records.py --seeds <folder>`.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

using kz::graphics::engine::DecalPolygonData;

std::vector<uint8_t> writeRecord(const DecalPolygonData& data)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    if (!data.write(out))
        __builtin_trap();
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

bool readRecord(const uint8_t* bytes, size_t size, DecalPolygonData& data)
{
    kz::ByteReader in(bytes, static_cast<int>(size));
    return data.read(in);
}

// The services the record reads through, for the life of the process.
void setUpServices()
{
    static kz::ServiceRegistry registry;
    static kz::graphics::MaterialManager materials(0, nullptr);
    kz::registerService(&materials, kz::ServiceMaterialManager);
    auto* shader = new kz::graphics::Shader(kz::String("decal.sd"));
    for (const char* name : {"tint", "gloss", "wear"})
        shader->getParameterTemplate()->addParameter(name, 1, nullptr, 0.0f, 4.0f);
    // The process keeps this reference, so the material stays shared by name.
    static kz::graphics::Material* const material = materials.getMaterial(kz::String("decals/road_paint"));
    material->setShader(shader);
    shader->release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    DecalPolygonData record;
    if (!readRecord(data, size, record))
        return 0;
    const std::vector<uint8_t> first = writeRecord(record);
    DecalPolygonData again;
    if (!readRecord(first.data(), first.size(), again))
        __builtin_trap();
    if (writeRecord(again) != first)
        __builtin_trap();

    record.rebuild();
    const std::vector<kz::graphics::engine::DecalVertex>& vertices = record.getVertices();
    for (const kz::graphics::engine::DecalTriangle& triangle : record.getTriangles()) {
        for (uint16_t index : triangle.index) {
            if (index >= vertices.size())
                __builtin_trap();
        }
    }
    for (const kz::graphics::engine::DecalVertex& vertex : vertices) {
        for (float value : {vertex.x, vertex.z, vertex.u, vertex.v}) {
            if (!std::isfinite(value))
                __builtin_trap();
        }
    }
    return 0;
}
