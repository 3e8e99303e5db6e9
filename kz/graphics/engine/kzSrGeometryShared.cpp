#include "kz/graphics/engine/kzSrGeometryShared.h"

#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

SrGeometryShared::SrGeometryShared(Shader* shader, const GeometrySharedTraits& traits)
    : SrGeometryBase(shader), m_traits(traits)
{
}

void SrGeometryShared::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                   PolygonMesh* meshPart, int32_t, uint32_t index, uint32_t, uint32_t alreadyBound)
{
    ShaderConstantBuffer* shared = getSharedObjectConstants();
    if (shared != nullptr) {
        writeColourVertex(shared, object, index, meshPart);
        writeParameterPixels(shared, material, object, meshPart, false, index);
    }
    ShaderConstantBuffer* pass = getLayout2();
    if (pass != nullptr && renderer != nullptr) {
        const engine::ScenePassState& state = renderer->getPassState();
        const Matrix<float>& world = firstBone(state);
        if (auto* stage = static_cast<float*>(pass->mapVertex())) {
            const uint32_t room = pass->getVertexRegisters();
            switch (m_traits.m_transform) {
            case GeometrySharedTraits::TransformWorldView:
                writeMatrixRegisters(stage, room, 0, world * state.m_view);
                break;
            case GeometrySharedTraits::TransformClipAndView: {
                writeMatrixRegisters(stage, room, 0, world * state.m_viewProjection);
                const Matrix<float> worldView = world * state.m_view;
                for (uint32_t row = 0; row < 3 && 4 + row < room; ++row)
                    for (int32_t c = 0; c < 4; ++c)
                        stage[(4 + row) * 4 + uint32_t(c)] = worldView.m[row][c];
                break;
            }
            case GeometrySharedTraits::TransformTranslation:
                writeMatrixRegisters(stage, room, 0, translationOf(world));
                break;
            }
            pass->unmapVertex();
        }
        if (m_traits.m_reflection) {
            if (auto* stage = static_cast<float*>(pass->mapPixel())) {
                writeMatrixRegisters(stage, pass->getPixelRegisters(), 0, state.m_inverseView);
                pass->unmapPixel();
            }
        }
        bindGeometryBuffer(pass);
    }
    if (m_traits.m_reflection)
        bindReflectionTexture(material);
    if ((alreadyBound & 0xFF) == 0)
        bindVirtualTextureTextures();
    bindGeometryBuffer(shared);
}

void SrGeometryShared::setupPass(const void* record, uint8_t flag)
{
    if (m_traits.m_passExtension)
        SrGeometryBase::setupPass(record, flag);
}

} // namespace kz::graphics
