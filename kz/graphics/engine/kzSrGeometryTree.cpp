#include "kz/graphics/engine/kzSrGeometryTree.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"

namespace kz::graphics {

namespace {

// The parameter's first value, or 1.0 when the material lacks it.
float treeFactor(const Material* material, uint32_t hash)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    const float* value = parameters != nullptr ? parameters->findParameterValue(hash) : nullptr;
    return value != nullptr ? *value : 1.0f;
}

} // namespace

SrGeometryTree::SrGeometryTree(Shader* shader) : SrGeometryBase(shader)
{
}

void SrGeometryTree::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                 PolygonMesh* meshPart, int32_t, uint32_t index, uint32_t, uint32_t alreadyBound)
{
    ShaderConstantBuffer* shared = getSharedObjectConstants();
    if (shared != nullptr) {
        if (auto* stage = static_cast<float*>(shared->mapVertex())) {
            if (shared->getVertexRegisters() >= 1) {
                static const uint32_t kAoHash = String("ao").hash();
                stage[0] = treeFactor(material, kWindMulHash);
                stage[1] = treeFactor(material, kAoHash);
            }
            shared->unmapVertex();
        }
        writeParameterPixels(shared, material, object, meshPart, true, index);
    }
    ShaderConstantBuffer* pass = getLayout2();
    if (pass != nullptr && renderer != nullptr) {
        const engine::ScenePassState& state = renderer->getPassState();
        const Matrix<float>& world = firstBone(state);
        if (auto* stage = static_cast<float*>(pass->mapVertex())) {
            const uint32_t room = pass->getVertexRegisters();
            if (room >= 1)
                stage[0] = 0.0f;
            writeMatrixRegisters(stage, room, 1, world);
            writeMatrixRegisters(stage, room, 5, world * state.m_view);
            pass->unmapVertex();
        }
        bindGeometryBuffer(pass);
    }
    if ((alreadyBound & 0xFF) == 0)
        bindVirtualTextureTextures();
    bindGeometryBuffer(shared);
}

} // namespace kz::graphics
