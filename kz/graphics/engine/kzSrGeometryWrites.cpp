#include "kz/graphics/engine/kzSrGeometryWrites.h"

#include "kz/graphics/engine/kzScenePassState.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz::graphics {

void bindGeometryTexture(int32_t slot, Texture* texture)
{
    if (texture == nullptr)
        return;
    if (auto* cache = getService<RenderStateCache>())
        cache->bindTexture(RenderStateCache::kStagePixel, slot, texture);
}

Matrix<float> translationOf(const Matrix<float>& world)
{
    Matrix<float> made;
    made.setIdentity();
    made.m[3][0] = world.m[3][0];
    made.m[3][1] = world.m[3][1];
    made.m[3][2] = world.m[3][2];
    return made;
}

void writeMatrixRegisters(float* stage, uint32_t room, uint32_t at, const Matrix<float>& matrix)
{
    if (stage == nullptr || at + 4 > room)
        return;
    std::memcpy(stage + size_t(at) * 4, &matrix.m[0][0], sizeof(float) * 16);
}

const Matrix<float>& firstBone(const engine::ScenePassState& state)
{
    static const Matrix<float> identity = [] {
        Matrix<float> made;
        made.setIdentity();
        return made;
    }();
    return state.m_boneCount > 0 && state.m_bones[0] != nullptr ? *state.m_bones[0] : identity;
}

void writeBoneTransforms(float* stage, uint32_t room, const engine::ScenePassState& state)
{
    const int32_t count = std::min(state.m_boneCount, engine::ScenePassState::kMaxBones);
    for (int32_t i = 0; i < count; ++i)
        if (state.m_bones[i] != nullptr)
            writeMatrixRegisters(stage, room, uint32_t(i) * 4, *state.m_bones[i] * state.m_view);
}

void writeParameterPixels(ShaderConstantBuffer* buffer, Material* material, GraphicsObject* object,
                          PolygonMesh* meshPart, bool colourAfter, uint32_t index)
{
    const uint32_t room = buffer->getPixelRegisters() * 4;
    auto* stage = static_cast<float*>(buffer->mapPixel());
    if (stage == nullptr)
        return;
    // The parameters may outnumber the room: they go through a scratch copy.
    const int32_t values = material != nullptr && material->getParameters() != nullptr
                               ? material->getParameters()->getValueCount()
                               : 0;
    std::vector<float> scratch(size_t(std::max<int32_t>(values, 0)) + 8 + room, 0.0f);
    float* end = writeMaterialParameters(meshPart, scratch.data(), material, object);
    size_t used = size_t(end - scratch.data());
    if (colourAfter) {
        used = (used + 3) / 4 * 4;
        writeObjectColour(scratch.data() + used, object, index, meshPart);
        used += 4;
    }
    std::memcpy(stage, scratch.data(), sizeof(float) * std::min<size_t>(used, room));
    buffer->unmapPixel();
}

void writeColourVertex(ShaderConstantBuffer* buffer, GraphicsObject* object, uint32_t index, PolygonMesh* meshPart)
{
    auto* stage = static_cast<float*>(buffer->mapVertex());
    if (stage == nullptr)
        return;
    if (buffer->getVertexRegisters() >= 1)
        writeObjectColour(stage, object, index, meshPart);
    buffer->unmapVertex();
}

void bindGeometryBuffer(ShaderConstantBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (auto* cache = getService<RenderStateCache>())
        cache->bindConstantBuffer(buffer, 0);
}

void bindMaterialTextures(Material* material)
{
    if (material == nullptr)
        return;
    for (int32_t slot = 0; slot < 3; ++slot)
        bindGeometryTexture(slot, material->getTexture(slot));
}

void bindReflectionTexture(Material* material)
{
    if (material != nullptr)
        bindGeometryTexture(4, material->getTexture(3));
}

void bindVirtualTextureTextures()
{
    FrameVirtualTexture* texture = findFrameVirtualTexture();
    if (texture == nullptr)
        return;
    bindGeometryTexture(0, texture->getFrameIndirectionTexture());
    bindGeometryTexture(1, texture->getFramePhysicalTexture(0));
    bindGeometryTexture(2, texture->getFramePhysicalTexture(1));
}

void bindIndirectionTexture()
{
    if (FrameVirtualTexture* texture = findFrameVirtualTexture())
        bindGeometryTexture(0, texture->getFrameIndirectionTexture());
}

} // namespace kz::graphics
