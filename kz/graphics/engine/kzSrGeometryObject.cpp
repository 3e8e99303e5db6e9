#include "kz/graphics/engine/kzSrGeometryObject.h"

#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

SrGeometryObject::SrGeometryObject(Shader* shader, const GeometryObjectTraits& traits)
    : SrGeometryBase(shader), m_traits(traits)
{
}

void SrGeometryObject::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                   PolygonMesh* meshPart, int32_t, uint32_t index, uint32_t, uint32_t alreadyBound)
{
    GraphicsObject* key = object;
    if (m_traits.m_flaggedKey && (object == nullptr || (object->getFlags() & OBJECT_FLAG_OWN_PARAMETERS) == 0))
        key = nullptr;
    ShaderConstantBuffer* constants = objectConstants(material, object, key, meshPart, index, false);
    ShaderConstantBuffer* pass = getLayout2();
    if (pass != nullptr && renderer != nullptr) {
        const engine::ScenePassState& state = renderer->getPassState();
        if (auto* stage = static_cast<float*>(pass->mapVertex())) {
            if (m_traits.m_skinned)
                writeBoneTransforms(stage, pass->getVertexRegisters(), state);
            else
                writeMatrixRegisters(stage, pass->getVertexRegisters(), 0, firstBone(state) * state.m_view);
            pass->unmapVertex();
        }
        bindGeometryBuffer(pass);
    }
    if (m_traits.m_reflection)
        bindReflectionTexture(material);
    if ((alreadyBound & 0xFF) == 0) {
        if (m_traits.m_virtualTextured)
            bindVirtualTextureTextures();
        else
            bindMaterialTextures(material);
    }
    bindGeometryBuffer(constants);
}

void SrGeometryObject::setupPass(const void* record, uint8_t flag)
{
    if (m_traits.m_passExtension)
        SrGeometryBase::setupPass(record, flag);
}

} // namespace kz::graphics
