#pragma once

#include "kz/graphics/engine/kzSrSkyMatte.h"

#include <cstdint>

namespace kz::graphics {

// The sky dome: the sky block (dome colours, cloud and star layers, the sun's disc and glare, the
// fog colour and the sun colour), built once per per-object buffer into both its parts, the
// cloud offset written into the pass buffer (layout 2) at every draw, and the material's first
// three textures.
class SrSky : public SrSkyMatte {
public:
    static constexpr uint32_t kSkyRegisters = 11;

    explicit SrSky(Shader* shader) : SrSkyMatte(shader, 2) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;

    // The block from the material's named parameters (zeros for one it lacks) and the sun colour
    // (four floats, or zeros when null).
    static void buildSkyBlock(const Material* material, const float* sunColour, float (&block)[kSkyRegisters * 4]);
};

} // namespace kz::graphics
