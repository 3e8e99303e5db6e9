#pragma once

#include <cstdint>

namespace kz::graphics {
class Shader;
}

namespace kz::graphics::engine {

// Draws the decals of composed pages. The virtual texture loads pages only while one is
// registered; the game registers its own.
class VTBlockRenderer {
public:
    virtual ~VTBlockRenderer() = default;
    // Draws the decals overlapping the page whose texels start at (x, y) of the virtual texture,
    // at scale texels a page texel, into the page's blend targets.
    virtual void renderBlock(uint32_t x, uint32_t y, float scale, int32_t pageSize, kz::graphics::Shader* terrainPass,
        kz::graphics::Shader* objectPass, kz::graphics::Shader* quadBlendPass) = 0;
};

} // namespace kz::graphics::engine
