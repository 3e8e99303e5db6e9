/*
 * Binds a sky mesh's textures and its per-object constant buffer, whose registers are filled only
 * when the buffer is first made. setupObject calls skyObjectConstants, which looks the buffer up
 * through findOrMakeObjectBuffer and, for a new one, runs the fill lambda and passes the block to
 * writeBothParts. Later draws of the same part and object reuse what was written, so changed
 * material parameters do not reach an existing buffer here.
 */
#include "kz/graphics/engine/kzSrSkyMatte.h"

#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

void SrSkyMatte::setupObject(engine::SceneRenderer*, Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                             int32_t, uint32_t, uint32_t, uint32_t)
{
    ShaderConstantBuffer* buffer = skyObjectConstants(meshPart, object, [&] {
        // Runs only for a new buffer. The count rounds up to whole registers of four floats: 5
        // values give 8 / 4 * 4 = 8 floats.
        const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
        // Whole registers, zeros past the last value.
        std::vector<float> block(parameters != nullptr ? size_t(parameters->getValueCount() + 3) / 4 * 4 : 0, 0.0f);
        // An empty block makes writeBothParts return before mapping anything.
        if (!block.empty())
            writeMaterialParameters(meshPart, block.data(), material, object);
        return block;
    });
    if (material != nullptr) {
        bindPixelTexture(0, material->getTexture(0));
        bindPixelTexture(1, material->getTexture(1));
    }
    bindBuffer(buffer);
}

ShaderConstantBuffer* SrSkyMatte::findOrMakeObjectBuffer(PolygonMesh* meshPart, GraphicsObject* object, bool& made)
{
    made = false;
    auto* manager = getService<engine::ObjectConstantManager>();
    if (manager == nullptr)
        return nullptr;
    // The manager keys on the part with bit 0 cleared.
    ShaderConstantBuffer* buffer = manager->findConstantBuffer(meshPart, object);
    if (buffer != nullptr)
        return buffer;
    buffer = manager->createShaderConstantBuffer(meshPart, object, m_shader, 1, false);
    // A failed creation leaves this false, so the fill is not run for a null buffer.
    made = buffer != nullptr;
    return buffer;
}

void SrSkyMatte::writeBothParts(ShaderConstantBuffer* buffer, const std::vector<float>& block)
{
    const uint32_t registers = uint32_t(block.size() / 4);
    if (buffer == nullptr || registers == 0)
        return;
    // The parts are mapped independently: a null mapping skips that part alone.
    if (auto* pixel = static_cast<float*>(buffer->mapPixel())) {
        writeRegisters(pixel, buffer->getPixelRegisters(), 0, block.data(), registers);
        buffer->unmapPixel();
    }
    if (auto* vertex = static_cast<float*>(buffer->mapVertex())) {
        writeRegisters(vertex, buffer->getVertexRegisters(), 0, block.data(), registers);
        buffer->unmapVertex();
    }
}

} // namespace kz::graphics
