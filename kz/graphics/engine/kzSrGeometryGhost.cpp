/*
 * Sets up each ghost draw from a single layout 1 buffer that the pass owns. setupObject writes the
 * transforms into the vertex part, binds the buffer and then copies the object's own values, if it
 * has them, into the pixel part. The skinned subclass differs only in the constructor flag, which
 * selects the bone writer.
 */
#include "kz/graphics/engine/kzSrGeometryGhost.h"

#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

SrGeometryGhost::SrGeometryGhost(Shader* shader) : SrGeometryGhost(shader, false)
{
}

SrGeometryGhost::SrGeometryGhost(Shader* shader, bool skinned) : ShaderRenderer(shader), m_skinned(skinned)
{
    // Layout 1 exists only with at least two ranges. Otherwise the buffer stays null and
    // setupObject returns at once.
    if (shader != nullptr && shader->getConstantBufferRanges().size() >= 2)
        m_buffer = ShaderConstantBuffer::create(shader, 1, 0);
}

SrGeometryGhost::~SrGeometryGhost()
{
    delete m_buffer;
}

void SrGeometryGhost::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject* object, PolygonMesh*,
                                  int32_t, uint32_t, uint32_t, uint32_t)
{
    if (m_buffer == nullptr || renderer == nullptr)
        return;
    const engine::ScenePassState& state = renderer->getPassState();
    if (auto* stage = static_cast<float*>(m_buffer->mapVertex())) {
        if (m_skinned)
            writeBoneTransforms(stage, m_buffer->getVertexRegisters(), state);
        else
            writeMatrixRegisters(stage, m_buffer->getVertexRegisters(), 0, firstBone(state) * state.m_view);
        m_buffer->unmapVertex();
    }
    bindGeometryBuffer(m_buffer);
    // The object's own values are the multipliers of its material override.
    auto* mesh = dynamic_cast<engine::MeshObject*>(object);
    const ShaderData* own = mesh != nullptr && (mesh->getFlags() & OBJECT_FLAG_OWN_PARAMETERS) != 0
                                ? mesh->getOwnParameters()
                                : nullptr;
    if (own == nullptr)
        return;
    if (auto* stage = static_cast<float*>(m_buffer->mapPixel())) {
        // Limits the copy to the pixel part: 12 values with 2 registers copy 8 floats. The values
        // keep their positions, gaps included, unlike the packed copy in copyMaterialParameters.
        const size_t count = std::min<size_t>(size_t(own->getValueCount()), size_t(m_buffer->getPixelRegisters()) * 4);
        std::memcpy(stage, own->getValues(), sizeof(float) * count);
        m_buffer->unmapPixel();
    }
}

} // namespace kz::graphics
