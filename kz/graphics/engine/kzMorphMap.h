#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz::graphics::engine {

// One morph target of a mesh: a name and, for some vertices (by 16-bit index), the displacement
// to apply. A new map holds its creator's reference.
class MorphMap : public ReferenceCounted {
public:
    MorphMap();
    MorphMap(const MorphMap&) = delete;
    MorphMap& operator=(const MorphMap&) = delete;

    void setName(const String& name) { m_name = name; }
    String getName() const { return m_name; }

    // The first offset given for an index wins; later ones are ignored.
    void setOffset(uint16_t vertexIndex, const Vector3<float>& offset);
    // Null when the index has no offset.
    const Vector3<float>* findOffset(uint16_t vertexIndex) const { return m_offsets.find(vertexIndex); }
    int32_t getOffsetCount() const { return m_offsets.getCount(); }

private:
    String m_name;
    HashMap<uint32_t, Vector3<float>> m_offsets;
};

} // namespace kz::graphics::engine
