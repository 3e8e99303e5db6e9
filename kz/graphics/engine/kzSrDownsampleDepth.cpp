/*
 * Passes a depth texture and two projection terms to the shader. setupObject has to run first for
 * the current camera, because setupPass receives no renderer and uploads whatever terms were kept
 * last.
 */
#include "kz/graphics/engine/kzSrDownsampleDepth.h"

#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"

namespace kz::graphics {

void SrDownsampleDepth::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*,
                                    int32_t, uint32_t, uint32_t, uint32_t)
{
    if (renderer == nullptr)
        return;
    const Matrix<float>& projection = renderer->getPassState().m_projection;
    // With P[3][2] = -1 and P[2][2] = 1, a depth of 0.5 stands for the distance -1 / (0.5 - 1) =
    // 2.
    m_terms[0] = projection.m[3][2];
    m_terms[1] = projection.m[2][2];
}

void SrDownsampleDepth::setupPass(const void* record, uint8_t)
{
    // The record is the depth texture itself.
    bindPixelTexture(0, const_cast<Texture*>(static_cast<const Texture*>(record)));
    if (m_buffer == nullptr)
        return;
    // The order is the reverse of the matrix rows: P[3][2] first, then P[2][2].
    const float registers[4] = {m_terms[0], m_terms[1], 0.0f, 0.0f};
    writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, registers, 1);
    m_buffer->unmapPixel();
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
