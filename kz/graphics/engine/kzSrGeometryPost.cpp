#include "kz/graphics/engine/kzSrGeometryPost.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

// Where the fog parameters sit in the fog material's values: found the first time a post mesh is
// drawn with a fog material, then kept for the process (the material's layout does not change).
struct FogPositions {
    bool m_found = false;
    int32_t m_exp = -1;
    int32_t m_startDist = -1;
    int32_t m_colour = -1;
    int32_t m_skyDensity = -1;
};

FogPositions& fogPositions(const ShaderData* fog)
{
    // Render thread only.
    static FogPositions s_positions;
    if (!s_positions.m_found && fog != nullptr) {
        s_positions.m_exp = fog->findParameterOffset(String("fogExp").hash());
        s_positions.m_startDist = fog->findParameterOffset(String("fogStartDist").hash());
        s_positions.m_colour = fog->findParameterOffset(String("fogColor").hash());
        s_positions.m_skyDensity = fog->findParameterOffset(String("fogSkyDensity").hash());
        s_positions.m_found = true;
    }
    return s_positions;
}

// count floats from the position into destination; zeros for a position not found or past the
// values.
void readFog(const ShaderData* fog, int32_t at, float* destination, int32_t count)
{
    std::fill(destination, destination + count, 0.0f);
    if (fog == nullptr || at < 0 || at + count > fog->getValueCount())
        return;
    std::copy(fog->getValues() + at, fog->getValues() + at + count, destination);
}

} // namespace

void SrGeometryPost::fillPostBlock(float (&block)[kBlockRegisters * 4], const engine::SceneRenderer& renderer)
{
    std::fill(block, block + kBlockRegisters * 4, 0.0f);
    const engine::ScenePassState& state = renderer.getPassState();
    std::memcpy(block, &state.m_inverseView.m[0][0], sizeof(float) * 16);
    const float* top = renderer.getAmbientRefTop();
    for (int32_t i = 0; i < 4; ++i)
        block[16 + i] = 1.5f * (top != nullptr ? top[i] : 0.0f) + 0.3f * state.m_sunColour[i];

    const auto* deferred = dynamic_cast<const engine::SceneRendererDeferredX*>(&renderer);
    const Material* fogMaterial = deferred != nullptr ? deferred->getFogMaterial() : nullptr;
    const ShaderData* fog = fogMaterial != nullptr ? fogMaterial->getParameters() : nullptr;
    const FogPositions& at = fogPositions(fog);
    float exponent = 0.0f, start = 0.0f, skyDensity = 0.0f, colour[3];
    readFog(fog, at.m_exp, &exponent, 1);
    readFog(fog, at.m_startDist, &start, 1);
    readFog(fog, at.m_skyDensity, &skyDensity, 1);
    readFog(fog, at.m_colour, colour, 3);

    const float p22 = state.m_projection.m[2][2], p32 = state.m_projection.m[3][2];
    block[20] = p22;
    block[21] = p32;
    // The fog density per unit of linear depth, recovered from the depth buffer's terms.
    block[22] = p32 != 0.0f ? -((1.0f - p22) / p32) * exponent * exponent / 500.0f : 0.0f;
    block[23] = start;
    std::copy(colour, colour + 3, block + 24);
    block[27] = 1.0f - skyDensity;
}

void SrGeometryPost::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                 PolygonMesh*, int32_t, uint32_t index, uint32_t, uint32_t)
{
    ShaderConstantBuffer* shared = getSharedObjectConstants();
    if (shared != nullptr)
        writeParameterPixels(shared, material, object, nullptr, false, index);
    ShaderConstantBuffer* pass = getLayout2();
    if (renderer != nullptr) {
        const engine::ScenePassState& state = renderer->getPassState();
        if (pass != nullptr) {
            if (auto* stage = static_cast<float*>(pass->mapVertex())) {
                writeMatrixRegisters(stage, pass->getVertexRegisters(), 0, firstBone(state) * state.m_view);
                pass->unmapVertex();
            }
            if (auto* stage = static_cast<float*>(pass->mapPixel())) {
                float block[kBlockRegisters * 4];
                fillPostBlock(block, *renderer);
                const uint32_t registers = std::min(kBlockRegisters, pass->getPixelRegisters());
                std::memcpy(stage, block, size_t(registers) * 16);
                pass->unmapPixel();
            }
        }
        bindGeometryTexture(kDepthSlot, state.m_targets[0]);
    }
    bindGeometryBuffer(pass);
    if (material != nullptr)
        for (int32_t slot = 0; slot < 3; ++slot)
            bindGeometryTexture(1 + slot, material->getTexture(slot));
    bindGeometryBuffer(shared);
}

} // namespace kz::graphics
