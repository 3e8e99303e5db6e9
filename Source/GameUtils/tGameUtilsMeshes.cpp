/*
 * Applies changes to a whole object tree: silencing sounds, showing or hiding parts, touching mesh
 * resources and editing the shader values that a mesh owns. Each function visits the tree through
 * the shared walk and picks objects by kind, and a cast then confirms the class before the object
 * is used. Functions that write own values finish by renewing the mesh's constants, or the change
 * would not reach the drawing.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"

#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/soundsystem/kzSoundObject.h"

namespace {

using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::MeshObject;

// Every mesh object of the tree (baked meshes too when asked), in tree order.
template <typename Visit>
void forEachMesh(kz::BaseObject* object, bool withBaked, Visit visit)
{
    objectkinds::forEachInTree(object, [&](kz::BaseObject* o) {
        if (!objectkinds::isMeshKind(o, withBaked))
            return;
        if (auto* mesh = dynamic_cast<MeshObject*>(o))
            visit(*mesh);
    });
}

// The own values changed: the mesh is drawn with them from now on.
void renewConstants(MeshObject& mesh)
{
    mesh.addFlag(kz::OBJECT_FLAG_OWN_PARAMETERS);
    // The buffers of each layer are released, since the own values belong to the mesh as a whole
    // and not to one layer.
    for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row)
        mesh.releaseConstantBuffers(row);
}

} // namespace

void GameUtils::stopSounds(kz::BaseObject* object)
{
    objectkinds::forEachInTree(object, [](kz::BaseObject* o) {
        if (!objectkinds::isGraphicsKind(o, kz::OBJECT_TYPE_SOUND))
            return;
        if (auto* sound = dynamic_cast<kz::graphics::engine::SoundObject*>(o))
            sound->releaseSources();
    });
}

void GameUtils::setPartsVisible(kz::BaseObject* object, bool showMeshes, bool runEmitters, bool physics)
{
    objectkinds::forEachInTree(object, [&](kz::BaseObject* o) {
        // The branches exclude one another, so an object gets one treatment: hiding, emitter pause
        // or physics. The flag says hidden, hence the negation.
        if (isMeshOrBillboardSet(o)) {
            setHideFlag(o, !showMeshes);
        } else if (objectkinds::isGraphicsKind(o, kz::OBJECT_TYPE_PARTICLE_EMITTER)) {
            // An emitter pauses through its pool's not-drawn flag.
            auto* emitter = dynamic_cast<kz::graphics::engine::ParticleEmitterObject*>(o);
            kz::graphics::engine::ParticlePool* pool = emitter != nullptr ? emitter->acquirePool(0) : nullptr;
            if (pool == nullptr)
                return;
            // Only the not-drawn bit changes; the pool's other flags are kept.
            if (runEmitters)
                pool->m_flags = static_cast<uint8_t>(pool->m_flags & ~kz::graphics::engine::ParticlePool::kFlagNotDrawn);
            else
                pool->m_flags |= kz::graphics::engine::ParticlePool::kFlagNotDrawn;
        } else if (objectkinds::isRigidBody(o))
            setPhysicsEnabledRecursive(o, physics);
    });
}

void GameUtils::touchMeshResources(kz::BaseObject* object)
{
    forEachMesh(object, false, [](MeshObject& mesh) {
        const PolygonMeshContainer* container = mesh.getMesh();
        if (container == nullptr)
            return;
        // Goes through all layers, not just the visible one. Empty slots and meshes without a
        // cache are skipped.
        for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row) {
            for (int32_t slot = 0; slot < container->getSlotCount(row); ++slot) {
                kz::graphics::PolygonMesh* part = container->getMesh(row, slot);
                if (part != nullptr && part->getCache() != nullptr)
                    part->getCache()->acquire(part);
            }
        }
    });
}

void GameUtils::setMeshInstanceValue3(kz::BaseObject* object, float x)
{
    forEachMesh(object, true, [x](MeshObject& mesh) {
        // A mesh without own values gets a set first, so the write does not touch values shared
        // with others. The pointer is fetched again afterwards and may still be null.
        if (mesh.getOwnParameters() == nullptr)
            mesh.createOwnParameters();
        kz::graphics::ShaderData* own = mesh.getOwnParameters();
        // A layout of fewer than four values has no fourth one to write.
        if (own == nullptr || own->getValueCount() < 4)
            return;
        own->getValues()[3] = x;
        renewConstants(mesh);
    });
}

void GameUtils::dropNeutralInstanceSets(kz::BaseObject* object)
{
    forEachMesh(object, false, [](MeshObject& mesh) { mesh.dropDefaultParameters(); });
}

void GameUtils::blendInstanceColor(kz::BaseObject* object, const kz::Color& colorWithWeight)
{
    static const kz::HashKey colorKey("color");
    // The alpha of the given colour is the blend weight and is not written to the mesh.
    const float w = colorWithWeight.a;
    forEachMesh(object, true, [&](MeshObject& mesh) {
        kz::graphics::ShaderData* own = mesh.getOwnParameters();
        const kz::graphics::ShaderParameter* parameter =
            own != nullptr ? own->findParameter(colorKey.getHash()) : nullptr;
        // Meshes without own values are skipped; unlike setMeshInstanceValue3, no set is created
        // for them.
        if (parameter == nullptr || parameter->m_count < 3)
            return;
        float* rgb = own->findParameterValue(colorKey.getHash());
        // With a weight of 0.25, a red of 0.8 and a target of 0.4 give 0.6 + 0.1 = 0.7. The result
        // replaces the stored value, so repeated calls move further towards the target; a weight
        // of 1 sets it at once.
        rgb[0] = rgb[0] * (1.0f - w) + colorWithWeight.r * w;
        rgb[1] = rgb[1] * (1.0f - w) + colorWithWeight.g * w;
        rgb[2] = rgb[2] * (1.0f - w) + colorWithWeight.b * w;
        renewConstants(mesh);
    });
}
