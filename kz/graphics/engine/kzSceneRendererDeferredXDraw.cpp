/*
 * Draws the visible meshes of one pass kind and uploads that pass's shared shader constants.
 * drawObjects walks the visible list in either direction and hands meshes to drawObject, which
 * picks a detail level through chooseLod, then binds a shader and issues a draw for each usable
 * entry of that level. Streaming is driven from here too: drawing touches parts in their cache,
 * and a level that is wanted but not resident is touched while another one stands in. Bone
 * matrices travel through the shared pass state, which fillBones overwrites for each part before
 * its shader setup runs.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// Shared by every bone look-up that finds no bone.
const Matrix<float>& identityBone()
{
    // Built on the first call and kept until the program ends, so fillBones may store its address
    // in the pass state.
    static const Matrix<float> identity = [] {
        Matrix<float> made;
        made.setIdentity();
        return made;
    }();
    return identity;
}

// A part is resident when its buffers hold its data (a streamed part also is loaded).
bool isResident(const PolygonMesh* part)
{
    // An entry without a mesh has nothing to wait for, so it must not make chooseLod reject a
    // level; the draw loop skips it.
    if (part == nullptr)
        return true;
    const IndexBuffer* indices = part->getIndexBuffer();
    if (part->getVertexBuffer() == nullptr || !part->getVertexBuffer()->hasDeviceResource() || indices == nullptr ||
        indices->getIndexCount() <= 0)
        return false;
    return part->getCache() == nullptr || part->isLoaded();
}

// Marks a streamed part most recently used, loading it when it is not.
void touch(PolygonMesh* part)
{
    if (part != nullptr && part->getCache() != nullptr)
        part->getCache()->acquire(part);
}

// The stage's part of the record, as much of it as the stage's registers hold.
void copyInto(void* stage, uint32_t registers, const void* record, size_t size)
{
    // A register is 16 bytes: with 10 registers a 200-byte record is cut to 160, while a 100-byte
    // record is copied whole.
    if (stage != nullptr)
        std::memcpy(stage, record, std::min<size_t>(size, size_t(registers) * 16));
}

} // namespace

void SceneRendererDeferredX::writePassConstants()
{
    // Steps to the next buffer of the ring on each call, so constants written for the previous
    // pass are not overwritten at once. With a ring of three, index 2 wraps to 0.
    m_passConstantIndex = (m_passConstantIndex + 1) % kPassConstantBuffers;
    ShaderConstantBuffer* buffer = m_passConstants[m_passConstantIndex];
    if (buffer == nullptr)
        return;
    PassConstants record;
    fillPassConstants(record);
    copyInto(buffer->mapVertex(), buffer->getVertexRegisters(), &record, sizeof(record));
    buffer->unmapVertex();
    copyInto(buffer->mapPixel(), buffer->getPixelRegisters(), &record, sizeof(record));
    buffer->unmapPixel();
    if (auto* cache = getService<RenderStateCache>())
        cache->bindConstantBuffer(buffer, 0);
}

// Searches from the wanted level towards kMaxLod for the first one whose parts are all resident.
// If 1 is wanted and one of its parts is missing, 2 is tried next; levels below the wanted one are
// not considered. A level with no entries counts as resident, so it can be chosen and draws
// nothing.
int32_t SceneRendererDeferredX::chooseLod(const PolygonMeshContainer& container, int32_t passKind, int32_t wanted)
{
    const int32_t start = std::clamp(wanted, 0, kMaxLod);
    for (int32_t lod = start; lod <= kMaxLod; ++lod) {
        int32_t count = 0;
        const PolygonMeshContainer::DrawEntry* entries = container.getBandEntries(passKind, lod, count);
        bool resident = true;
        for (int32_t i = 0; i < count && resident; ++i)
            resident = isResident(entries[i].m_mesh);
        if (resident)
            return lod;
    }
    // No level is complete, so the wanted one is returned and drawObject draws whichever of its
    // parts have indices.
    return start;
}

// Stores pointers, not matrix copies, so the matrices must stay alive and unmoved until the draw
// has used them. A rigid object or part gets a single entry, the object's own transform.
void SceneRendererDeferredX::fillBones(MeshObject* object, PolygonMesh* part)
{
    ScenePassState& state = getPassState();
    if (object->getBoneCount() == 0 || part == nullptr || part->getBoneCount() == 0) {
        state.m_bones[0] = &object->getTransformMatrix();
        state.m_boneCount = 1;
        return;
    }
    // Bones past kMaxBones are dropped to stay inside the fixed array.
    const int32_t count = std::min(part->getBoneCount(), ScenePassState::kMaxBones);
    for (int32_t i = 0; i < count; ++i) {
        const BoneObject* bone = object->findBone(uint32_t(part->getBone(i)));
        const Matrix<float>* matrix = bone != nullptr ? bone->getSkinningMatrix(m_skeletonPoseKey) : nullptr;
        // A missing bone still fills its slot, which keeps later bones at the indices the part
        // expects.
        state.m_bones[i] = matrix != nullptr ? matrix : &identityBone();
    }
    state.m_boneCount = count;
}

void SceneRendererDeferredX::drawObjects(int32_t passKind, bool backwards, int32_t postFilter)
{
    if (m_visible == nullptr)
        return;
    const View::ObjectList& objects = m_visible->m_lists[View::kMeshes];
    const int32_t count = objects.getCount();
    for (int32_t n = 0; n < count; ++n) {
        // With three objects, backwards visits 2, 1, 0.
        BaseObject* object = objects[backwards ? count - 1 - n : n];
        auto* mesh = dynamic_cast<MeshObject*>(object);
        if (mesh == nullptr || mesh->getMesh() == nullptr)
            continue;
        // Zero draws everything, 1 only meshes with water or post-transparent parts, and any other
        // value only the rest.
        if (postFilter != 0) {
            const bool waterOrSecond = mesh->getMesh()->hasWater() || mesh->getMesh()->hasPostTransparent();
            if (waterOrSecond != (postFilter == 1))
                continue;
        }
        drawObject(object, passKind);
    }
}

void SceneRendererDeferredX::drawObject(BaseObject* object, int32_t passKind)
{
    auto* mesh = dynamic_cast<MeshObject*>(object);
    PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
    Renderer* renderer = frameRenderer();
    if (container == nullptr || renderer == nullptr)
        return;
    const int32_t wanted = std::clamp(mesh->getLevelOfDetail(drawnLevelSlot()), 0, kMaxLod);
    const int32_t lod = chooseLod(*container, passKind, wanted);
    int32_t count = 0;
    if (lod != wanted) {
        const PolygonMeshContainer::DrawEntry* entries = container->getBandEntries(passKind, wanted, count);
        for (int32_t i = 0; i < count; ++i)
            touch(entries[i].m_mesh);
    }
    const PolygonMeshContainer::DrawEntry* entries = container->getBandEntries(passKind, lod, count);
    for (int32_t i = 0; i < count; ++i) {
        const PolygonMeshContainer::DrawEntry& entry = entries[i];
        ShaderRenderer* pass = entry.m_shader != nullptr ? entry.m_shader->getRenderer() : nullptr;
        if (pass == nullptr || entry.m_mesh == nullptr)
            continue;
        // Only a part still on its way (no buffers yet, or not loaded by the streaming cache)
        // stamps the frame: a loading track waits for that stamp to go quiet, and a stamp on every
        // draw would hold it to its longest wait.
        if (!isResident(entry.m_mesh))
            setLastDrawnTime(m_frameTime);
        // Must follow the residency test above, since acquiring may load the part and hide that it
        // was still on its way.
        touch(entry.m_mesh);
        const IndexBuffer* indices = entry.m_mesh->getIndexBuffer();
        if (indices == nullptr || indices->getIndexCount() <= 0)
            continue;
        fillBones(mesh, entry.m_mesh);
        const uint32_t faces = uint32_t(indices->getPrimitiveCount());
        ++m_drawCount;
        m_faceCount += faces;
        entry.m_shader->setTechnique(0);
        const bool bound = renderer->bindShader(entry.m_shader);
        pass->setupObject(this, entry.m_material, mesh, entry.m_mesh, 0, 1, m_frameId, bound ? 1 : 0);
        if (container->hasWater()) {
            WaterPassRecord record;
            record.m_renderer = this;
            // Stops at the first reflection plane that lists this object.
            for (int32_t plane = kReflectionPlanes; plane < kPlaneRecords && record.m_reflectionFlag == 0; ++plane) {
                const PlaneRecord& planeRecord = m_planes[plane];
                for (int32_t k = 0; k < planeRecord.m_count && k < kPlaneObjects; ++k)
                    if (planeRecord.m_objects[k] == object) {
                        // Stored relative to the first reflection plane: if those records start at
                        // 2, a match in record 3 gives 1.
                        m_reflectionPlaneIndex = plane - kReflectionPlanes;
                        record.m_reflectionFlag = 1;
                    }
            }
            // A 1280-wide screen gives 0.00078125; a zero size gives 0 instead of a division by
            // zero.
            record.m_inverseWidth = m_screenSize[0] > 0.0f ? 1.0f / m_screenSize[0] : 0.0f;
            record.m_inverseHeight = m_screenSize[1] > 0.0f ? 1.0f / m_screenSize[1] : 0.0f;
            record.m_forwardDown = -m_axes[2][1];
            pass->setupPass(&record, 0);
        }
        renderer->drawMesh(entry.m_mesh, 0, 0, faces);
    }
}

} // namespace kz::graphics::engine
