#pragma once

#include "kz/graphics/engine/kzSrGeometryGhost.h"

namespace kz::graphics {

// The skinned ghost rider ("GeometryGhostSkinned"): B_i x V for every bone of the draw.
class SrGeometryGhostSkinned : public SrGeometryGhost {
public:
    explicit SrGeometryGhostSkinned(Shader* shader) : SrGeometryGhost(shader, true) {}
};

} // namespace kz::graphics
