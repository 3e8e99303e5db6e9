#include "kz/graphics/engine/kzSrGeometryWater.h"

#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz::graphics {

void SrGeometryWater::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                  PolygonMesh* meshPart, int32_t, uint32_t, uint32_t, uint32_t alreadyBound)
{
    ShaderConstantBuffer* pass = getLayout2();
    if (pass != nullptr && renderer != nullptr) {
        const engine::ScenePassState& state = renderer->getPassState();
        if (auto* stage = static_cast<float*>(pass->mapVertex())) {
            writeMatrixRegisters(stage, pass->getVertexRegisters(), 0, firstBone(state) * state.m_view);
            pass->unmapVertex();
        }
        if (auto* stage = static_cast<float*>(pass->mapPixel())) {
            // The sun tints the water a little, never to black.
            if (pass->getPixelRegisters() >= 1)
                for (int32_t i = 0; i < 4; ++i)
                    stage[i] = state.m_sunColour[i] * 0.13f + 0.05f;
            writeMatrixRegisters(stage, pass->getPixelRegisters(), 1, state.m_inverseView);
            pass->unmapPixel();
        }
        bindGeometryBuffer(pass);
    }

    ShaderConstantBuffer* shared = getSharedObjectConstants();
    if (shared != nullptr) {
        std::vector<float> scratch(size_t(std::max(kParameterFloats, materialParameterFloats(material))), 0.0f);
        writeMaterialParameters(meshPart, scratch.data(), material, object);
        if (auto* stage = static_cast<float*>(shared->mapPixel())) {
            const uint32_t registers = std::min<uint32_t>(kParameterFloats / 4, shared->getPixelRegisters());
            std::memcpy(stage, scratch.data(), size_t(registers) * 16);
            shared->unmapPixel();
        }
        if (auto* stage = static_cast<float*>(shared->mapVertex())) {
            if (shared->getVertexRegisters() >= 1) {
                const int32_t motion[4] = {13, 14, 18, 19};
                for (int32_t i = 0; i < 4; ++i)
                    stage[i] = scratch[size_t(motion[i])];
            }
            shared->unmapVertex();
        }
    }

    if (material != nullptr) {
        bindGeometryTexture(0, material->getTexture(0));
        bindGeometryTexture(1, material->getTexture(1));
    }
    if ((alreadyBound & 0xFF) == 0 && renderer != nullptr)
        bindGeometryTexture(2, renderer->getPassState().m_targets[0]);
    bindGeometryBuffer(shared);
}

void SrGeometryWater::setupPass(const void* record, uint8_t)
{
    const auto* water = static_cast<const engine::SceneRendererDeferredX::WaterPassRecord*>(record);
    ShaderConstantBuffer* extension = getSharedPassExtension();
    if (water == nullptr)
        return;
    if (extension != nullptr) {
        if (auto* stage = static_cast<float*>(extension->mapPixel())) {
            if (extension->getPixelRegisters() >= 1) {
                // The flag word goes over as it is: the program reads its bits.
                std::memcpy(&stage[0], &water->m_reflectionFlag, sizeof(float));
                stage[1] = water->m_inverseWidth;
                stage[2] = water->m_inverseHeight;
                stage[3] = water->m_forwardDown;
            }
            extension->unmapPixel();
        }
        bindGeometryBuffer(extension);
    }
    if (water->m_reflectionFlag != 0 && water->m_renderer != nullptr)
        bindGeometryTexture(kReflectionSlot, water->m_renderer->getReflectionTarget());
}

} // namespace kz::graphics
