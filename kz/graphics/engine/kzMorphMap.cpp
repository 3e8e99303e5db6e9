/*
 * Stores sparse per-vertex offsets, testing for an index before inserting so that a repeat changes
 * nothing.
 */
#include "kz/graphics/engine/kzMorphMap.h"

namespace kz::graphics::engine {

MorphMap::MorphMap()
{
    addRef();
}

void MorphMap::setOffset(uint16_t vertexIndex, const Vector3<float>& offset)
{
    if (!m_offsets.contains(vertexIndex))
        m_offsets.insert(vertexIndex, offset);
}

} // namespace kz::graphics::engine
