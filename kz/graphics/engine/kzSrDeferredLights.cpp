/*
 * Feeds the lighting shader from two sources with different lifetimes. setupObject derives the
 * frame-wide block from the renderer's pass state and the material, uploads it through m_buffer
 * and binds the frame's textures. setupPass then uploads the lights of one run through m_layout1
 * and binds the textures of its spots. The two use separate buffers and separate texture slots, so
 * repeated setupPass calls leave the frame's part in place.
 */
#include "kz/graphics/engine/kzSrDeferredLights.h"

#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kz::graphics {

namespace {

using Deferred = engine::SceneRendererDeferredX;

// Column c of m (four floats) into the register.
void lightingColumn(float* destination, const Matrix<float>& m, int32_t c)
{
    for (int32_t r = 0; r < 4; ++r)
        destination[r] = m.m[r][c];
}

} // namespace

// setupPass uploads the struct's tail as one piece, so it must match the register count exactly: 5
// spots of 7 registers, 1 unused, 5 points of 2 and 1 for the counts with their padding make 47.
static_assert(offsetof(DeferredLightConstants, m_padding) + sizeof(int32_t) * 2 - offsetof(DeferredLightConstants, m_spots) ==
              DeferredLightConstants::kPixelRegisters * 16);

DeferredLightConstants::DeferredLightConstants()
{
    for (Spot& spot : m_spots)
        spot.m_shadowValues[0] = 1.0f;
}

SrDeferredLights::SrDeferredLights(Shader* shader) : SrPassBase(shader, 0)
{
    // A shader with a single constant range leaves m_layout1 null, and setupPass then skips the
    // upload but still binds the textures.
    if (shader != nullptr && shader->getConstantBufferRanges().size() > 1)
        m_layout1 = ShaderConstantBuffer::create(shader, 1, 0);
}

SrDeferredLights::~SrDeferredLights()
{
    delete m_layout1;
}

void SrDeferredLights::fillLightingBlock(float (&block)[kBlockRegisters * 4], const Deferred& renderer,
                                         Material* material)
{
    std::fill(block, block + kBlockRegisters * 4, 0.0f);
    const engine::ScenePassState& state = renderer.getPassState();
    // Floats 4-7 and 8-11 of the material's values are the two ambient colours A and B.
    float scratch[12] = {};
    // The values pass through a vector of their full count and at most 12 reach scratch. A
    // material with fewer leaves the rest at zero.
    if (const size_t floats = size_t(materialParameterFloats(material)); floats > 0) {
        std::vector<float> values(floats);
        copyMaterialParameters(values.data(), material, nullptr, 0);
        std::copy(values.begin(), values.begin() + std::min<size_t>(12, floats), scratch);
    }
    const float* a = scratch + 4;
    const float* b = scratch + 8;
    // Stores the mean and half the difference, so mean + t * half runs from A at t = -1 to B at t
    // = 1. For A = 0.2 and B = 0.6 the pair is 0.4 and 0.2.
    for (int i = 0; i < 3; ++i) {
        block[0 + i] = (a[i] + b[i]) * 0.5f;
        block[4 + i] = (b[i] - a[i]) * 0.5f;
    }
    block[3] = state.m_projection.m[2][2];
    block[7] = state.m_projection.m[3][2];
    // Translations sit in row 3 of these matrices, so row 1 of the view matrix is the world's Y
    // axis seen in view space.
    for (int i = 0; i < 3; ++i)
        block[8 + i] = state.m_view.m[1][i];
    block[11] = state.m_cloudShadow;

    Matrix<float> scale;
    scale.setIdentity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 0.006f;
    Matrix<float> offset;
    offset.setIdentity();
    offset.m[3][0] = state.m_cloudOffset[0];
    offset.m[3][2] = state.m_cloudOffset[1];
    // Takes a view-space point back to the world, scales it by 0.006 and then adds the cloud
    // offset. The offset comes last so that it is not scaled: world x = 100 with an offset of 0.1
    // gives 0.7.
    const Matrix<float> cloud = state.m_inverseView * scale * offset;
    // Only the x and z results are kept; the height plays no part in the cloud lookup.
    lightingColumn(block + 12, cloud, 0);
    lightingColumn(block + 16, cloud, 2);
    // Each cascade takes three registers from register 5 on, so cascade 1 starts at 8. The sun
    // direction sits in register 17, which leaves room for exactly four cascades; the records from
    // register 19 to 22 have the same limit.
    for (int32_t k = 0; k < engine::ScenePassState::kCascadeCount; ++k) {
        const Matrix<float> cascade = state.m_inverseView * state.m_cascadeMatrices[k];
        for (int32_t c = 0; c < 3; ++c)
            lightingColumn(block + (5 + 3 * k + c) * 4, cascade, c);
    }
    const int32_t quality = renderer.getShadowQuality();
    std::copy(state.m_sunDirection, state.m_sunDirection + 3, block + 17 * 4);
    block[17 * 4 + 3] = quality == 2 ? -1.0f : 400.0f;
    std::copy(state.m_sunColour, state.m_sunColour + 3, block + 18 * 4);
    block[18 * 4 + 3] = renderer.getSsaoIntensity();
    for (int32_t k = 0; k < engine::ScenePassState::kCascadeCount; ++k)
        std::copy(state.m_cascadeRecords[k], state.m_cascadeRecords[k] + 4, block + (19 + k) * 4);
    block[23 * 4 + 0] = quality == 0 ? 3.0f : 0.0f;
    // Quality 0 uses half the step of the other levels in both of these values.
    block[23 * 4 + 1] = quality == 0 ? 1.0f / 1024.0f : 1.0f / 512.0f;
    block[23 * 4 + 2] = quality == 0 ? 1.0f / 4096.0f : 1.0f / 2048.0f;
}

void SrDeferredLights::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject*,
                                   PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t)
{
    // A null renderer or one of another type fails the cast, and then nothing is uploaded or
    // bound.
    const auto* deferred = dynamic_cast<const Deferred*>(renderer);
    if (deferred == nullptr)
        return;
    float block[kBlockRegisters * 4];
    fillLightingBlock(block, *deferred, material);
    if (m_buffer != nullptr) {
        writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, block,
                       kBlockRegisters);
        m_buffer->unmapPixel();
        bindBuffer(m_buffer);
    }
    bindPixelTexture(0, deferred->getTarget(Deferred::TargetSceneDepth));
    bindPixelTexture(1, deferred->getTarget(Deferred::TargetGBuffer0));
    bindPixelTexture(2, deferred->getTarget(Deferred::TargetGBuffer1));
    bindPixelTexture(3, deferred->getTarget(Deferred::TargetCascadeDepth));
    // A material without a cloud texture lights through a white one: no cloud shadow.
    Texture* cloud = material != nullptr ? material->getTexture(0) : nullptr;
    bindPixelTexture(4, cloud != nullptr ? cloud : deferred->getTarget(Deferred::TargetWhite));
    bindPixelTexture(5, deferred->getTarget(Deferred::TargetCascadeColour));
    // Slots 6 to 15 are left out here because setupPass fills them with the light textures.
    bindPixelTexture(16, deferred->getTarget(Deferred::TargetSsaoResult));
}

void SrDeferredLights::setupPass(const void* record, uint8_t)
{
    const auto* constants = static_cast<const DeferredLightConstants*>(record);
    if (constants == nullptr)
        return;
    if (m_layout1 != nullptr) {
        // Starting at the first spot keeps the texture pointers at the head of the struct out of
        // the upload.
        writeRegisters(static_cast<float*>(m_layout1->mapPixel()), m_layout1->getPixelRegisters(), 0,
                       &constants->m_spots[0].m_colour[0], DeferredLightConstants::kPixelRegisters);
        m_layout1->unmapPixel();
        bindBuffer(m_layout1);
    }
    // Keeps the loop inside the five-entry arrays: -1 becomes 0 and 9 becomes 5. At five spots the
    // slots end at 10 and 15, just short of the occlusion texture in 16.
    const int32_t n = std::clamp(constants->m_spotCount, 0, DeferredLightConstants::kEntries);
    for (int32_t i = 0; i < n; ++i) {
        bindPixelTexture(6 + i, constants->m_shadowMaps[i]);
        bindPixelTexture(11 + i, constants->m_projectedTextures[i]);
    }
}

} // namespace kz::graphics
