#pragma once

#include "kz/graphics/engine/kzDecalContainer.h"

namespace kz::graphics::engine {

// The decal container of a mesh object. Its stream form is the placement, then a block whose
// length precedes it: a record count (0 here) and, in stored containers, decal records that a
// read passes over.
class MeshObjectDecalContainer : public DecalContainer {
public:
    MeshObjectDecalContainer();
    ~MeshObjectDecalContainer() override;

    // Four floats, the block length 4 and the count 0.
    bool write(OutputStream& out) override;
    // The placement; the block is skipped whatever it holds. False, with the placement unchanged,
    // when the stream ends before the block does.
    bool read(InputStream& in) override;
};

} // namespace kz::graphics::engine
