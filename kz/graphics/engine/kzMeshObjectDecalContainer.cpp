/*
 * Streams a mesh object's decal placement, writing an empty record block after it and stepping
 * over whatever block it reads.
 */
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace kz::graphics::engine {

namespace {

// The block of a container without decal records: the record count alone.
constexpr uint32_t kEmptyBlockBytes = 4;

} // namespace

MeshObjectDecalContainer::MeshObjectDecalContainer() : DecalContainer(KindMeshObject) {}

MeshObjectDecalContainer::~MeshObjectDecalContainer() = default;

bool MeshObjectDecalContainer::write(OutputStream& stream)
{
    ByteWriter out(stream);
    out.f32s(m_placement, 4).u32(kEmptyBlockBytes).i32(0);
    return out.ok();
}

bool MeshObjectDecalContainer::read(InputStream& stream)
{
    ByteReader in(stream);
    // Four placement floats and the block length take 16 + 4 bytes, so the reads below have their
    // data.
    if (!in.need(20))
        return false;
    // Held locally until the length check passes, so a refused block changes nothing.
    float placement[4];
    for (float& value : placement)
        value = in.f32();
    const uint32_t blockBytes = in.u32();
    const int left = in.remaining();
    // Negative counts are refused first, since the cast would turn -1 into 4294967295 and let
    // every length through.
    if (left < 0 || blockBytes > static_cast<uint32_t>(left)) {
        KZ_LOG_WARNING("Decal block of %u bytes runs past the %d left\n", blockBytes, left);
        return false;
    }
    in.skip(static_cast<int>(blockBytes));
    setPlacement(placement);
    return in.ok();
}

} // namespace kz::graphics::engine
