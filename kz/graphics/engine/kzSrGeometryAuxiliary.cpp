/*
 * Prepares one draw of the page-request, terrain and shadow passes, with a GeometryAuxiliaryTraits
 * value choosing each step in place of a subclass per pass. setupObject drives the work: it
 * obtains the object constants, writes the transform and then register 4 into the pass's own
 * layout 2 buffer, binds that buffer, then the textures, and the object constants last. Those
 * constants come from the buffer shared by the geometry passes or from the object constant
 * manager, so nothing here deletes them. The place of the "color" parameter is cached for the
 * whole process.
 */
#include "kz/graphics/engine/kzSrGeometryAuxiliary.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <atomic>

namespace kz::graphics {

namespace {

// Differs from -1, which records that the lookup ran and found no "color".
constexpr int32_t kColourUnknown = -2;
// Relaxed order is enough because the number stands alone: no other data is published through it.
// Threads that meet the unknown state together may each do the lookup.
std::atomic<int32_t> s_colourOffset{kColourUnknown};

} // namespace

SrGeometryAuxiliary::SrGeometryAuxiliary(Shader* shader, const GeometryAuxiliaryTraits& traits)
    : SrGeometryBase(shader), m_traits(traits)
{
}

// Gives an offset and a scale so that p * out[2] + out[0] runs from 0 at p = focus + margin to 1
// at p = focus + 1 - margin. The scale is therefore 1 / (1 - 2 * 0.03503114), about 1.07534, and
// the two constants must change together. A focus of 0.25 gives an offset of (-0.03503 - 0.25) *
// 1.07534, about -0.3065.
void SrGeometryAuxiliary::backdropWindow(const float* focus, float* out)
{
    out[0] = (-kBackdropMargin - focus[0]) * kBackdropScale;
    out[1] = (-kBackdropMargin - focus[1]) * kBackdropScale;
    out[2] = kBackdropScale;
    out[3] = kBackdropScale;
}

int32_t SrGeometryAuxiliary::getCachedColourOffset()
{
    return s_colourOffset.load(std::memory_order_relaxed);
}

// The next draw that needs "color" looks its place up again, in whichever material it carries.
void SrGeometryAuxiliary::resetCachedColourOffset()
{
    s_colourOffset.store(kColourUnknown, std::memory_order_relaxed);
}

ShaderConstantBuffer* SrGeometryAuxiliary::findObjectConstants(Material* material, GraphicsObject* object,
                                                               PolygonMesh* meshPart, uint32_t index) const
{
    switch (m_traits.m_constants) {
    case GA::ConstantsShared: {
        ShaderConstantBuffer* shared = getSharedObjectConstants();
        if (shared != nullptr)
            writeColourVertex(shared, object, index, meshPart);
        return shared;
    }
    case GA::ConstantsObject: {
        GraphicsObject* key = object;
        // Objects without own parameters fall back to a null key and so share one buffer per mesh
        // part, while a flagged object keeps its own. The object itself is still passed on,
        // because the colour is read from it when the buffer is first filled.
        if (m_traits.m_flaggedKey && (object == nullptr || (object->getFlags() & OBJECT_FLAG_OWN_PARAMETERS) == 0))
            key = nullptr;
        return const_cast<SrGeometryAuxiliary*>(this)->objectConstants(material, object, key, meshPart, index,
                                                                       m_traits.m_pageRequest);
    }
    case GA::ConstantsTerrain: {
        // The terrain block manager made it; a block it has not built yet binds nothing.
        auto* manager = getService<engine::ObjectConstantManager>();
        return manager != nullptr ? manager->findConstantBuffer(meshPart, object) : nullptr;
    }
    default:
        return nullptr;
    }
}

// The bone form makes no use of the first-bone matrix taken here and fills four registers for each
// bone, so bone 1 lies in registers 4 to 7. Traits that use register 4 must therefore keep to a
// one-matrix transform, as those in the header do.
void SrGeometryAuxiliary::writeTransform(float* stage, uint32_t room, const engine::ScenePassState& state) const
{
    const Matrix<float>& world = firstBone(state);
    switch (m_traits.m_transform) {
    case GA::TransformWorldClip:
        writeMatrixRegisters(stage, room, 0, world * state.m_viewProjection);
        break;
    case GA::TransformTranslation:
        writeMatrixRegisters(stage, room, 0, translationOf(world));
        break;
    case GA::TransformBonesView:
        writeBoneTransforms(stage, room, state);
        break;
    case GA::TransformWorldView:
        writeMatrixRegisters(stage, room, 0, world * state.m_view);
        break;
    case GA::TransformWorld:
        writeMatrixRegisters(stage, room, 0, world);
        break;
    }
}

void SrGeometryAuxiliary::writeRegister4(float* stage, uint32_t room, engine::SceneRenderer* renderer,
                                         Material* material) const
{
    // Register 4 is the fifth one, floats 16 to 19 of the stage, so a smaller buffer has no place
    // for it.
    if (room < 5)
        return;
    float* at = stage + 16;
    if (m_traits.m_backdropWindow) {
        // Stays zero when the renderer is not a SceneRendererDeferredX, which gives an offset of
        // about -0.0377 on both axes.
        float focus[2] = {};
        if (const auto* deferred = dynamic_cast<const engine::SceneRendererDeferredX*>(renderer))
            deferred->getRequestFocus(focus);
        backdropWindow(focus, at);
        return;
    }
    if (!m_traits.m_colourParameter || material == nullptr || material->getParameters() == nullptr)
        return;
    const ShaderData* parameters = material->getParameters();
    int32_t offset = s_colourOffset.load(std::memory_order_relaxed);
    if (offset == kColourUnknown) {
        offset = parameters->findParameterOffset(String("color").hash());
        // Any negative result is stored as -1, so it cannot be read back as the -2 of a lookup not
        // yet done.
        s_colourOffset.store(offset < 0 ? -1 : offset, std::memory_order_relaxed);
    }
    // A material without "color" (or shorter than the cached place) writes nothing there.
    if (offset < 0 || offset + 4 > parameters->getValueCount())
        return;
    // The test above asks for all four floats: place 4 passes with 8 values but not with 7.
    std::copy(parameters->getValues() + offset, parameters->getValues() + offset + 4, at);
}

void SrGeometryAuxiliary::bindTextures(Material* material, uint32_t alreadyBound) const
{
    // Any of the low eight bits counts as bound; higher bits are ignored.
    const bool bound = (alreadyBound & 0xFF) != 0;
    switch (m_traits.m_textures) {
    case GA::TexturesIndirection:
        if (!bound)
            bindIndirectionTexture();
        break;
    case GA::TexturesClipIndirection:
        if (material != nullptr)
            bindGeometryTexture(1, material->getTexture(0));
        if (!bound)
            bindIndirectionTexture();
        break;
    case GA::TexturesVirtual:
        if (!bound)
            bindVirtualTextureTextures();
        break;
    case GA::TexturesFirstToPs0:
        if (material != nullptr)
            bindGeometryTexture(0, material->getTexture(0));
        break;
    default:
        break;
    }
}

void SrGeometryAuxiliary::setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                                      PolygonMesh* meshPart, int32_t, uint32_t index, uint32_t, uint32_t alreadyBound)
{
    ShaderConstantBuffer* constants = findObjectConstants(material, object, meshPart, index);
    ShaderConstantBuffer* pass = getLayout2();
    if (pass != nullptr && renderer != nullptr) {
        if (auto* stage = static_cast<float*>(pass->mapVertex())) {
            writeTransform(stage, pass->getVertexRegisters(), renderer->getPassState());
            writeRegister4(stage, pass->getVertexRegisters(), renderer, material);
            pass->unmapVertex();
        }
        bindGeometryBuffer(pass);
    }
    bindTextures(material, alreadyBound);
    bindGeometryBuffer(constants);
}

// Without the trait the call does nothing, even for a shader with a fourth layout, so the shared
// pass extension is neither rewritten nor bound.
void SrGeometryAuxiliary::setupPass(const void* record, uint8_t flag)
{
    if (m_traits.m_passExtension)
        SrGeometryBase::setupPass(record, flag);
}

} // namespace kz::graphics
