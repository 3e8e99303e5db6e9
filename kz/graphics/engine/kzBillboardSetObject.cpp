// BillboardSetObject: the billboards of a mesh container's distance level in pool 2 of the
// billboard particle world.

#include <algorithm>
#include <cmath>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"

namespace kz::graphics::engine {

namespace {

// A position past the level's range comes back into 0 to 1 as whole levels are taken off; a
// level without depth has no position in it.
float wrapFade(float fade)
{
    // A level with equal near and far distances divides by zero, and floor or ceil cannot bring
    // infinity or NaN back into range.
    if (!std::isfinite(fade))
        return 0.0f;
    // -0.25 loses its floor of -1 and becomes 0.75.
    if (fade < 0.0f)
        fade -= std::floor(fade);
    // 2.3 loses ceil(1.3) = 2 and becomes 0.3, while 2.0 loses 1 and stays at 1, not 0.
    if (fade > 1.0f)
        fade -= std::ceil(fade - 1.0f);
    return fade;
}

} // namespace

BillboardSetObject::BillboardSetObject() : BillboardSceneObject(OBJECT_TYPE_BILLBOARD_SET, kSetPoolKey) {}

BillboardSetObject::~BillboardSetObject()
{
    // The billboards point back here through an uncounted m_owner, so they must leave the pool
    // first. The base destructor would be too late: by then m_billboards is destroyed and
    // onDisappear no longer reaches this class.
    if (!m_billboards.empty()) {
        if (ParticleObject* world = worldHoldingPool())
            onDisappear(world);
    }
    m_meshContainer.reset();
}

BaseObject* BillboardSetObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new BillboardSetObject();
    copy->copyFrom(*this);
    copy->setMaterialById(getMaterialId());
    // The copy has no billboards or current level yet. This call works out its radius and marks it
    // moved, so it fills the pool itself once visible.
    copy->setMeshContainer(m_meshContainer.get());
    std::copy_n(m_renderDistances, 2, copy->m_renderDistances);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool BillboardSetObject::write(OutputStream& out)
{
    return writeRecord(out, m_renderDistances, 2);
}

bool BillboardSetObject::read(InputStream& in)
{
    return readRecord(in, m_renderDistances, 2);
}

float BillboardSetObject::getBoundingRadius(bool)
{
    return m_boundingRadius;
}

GraphicsObject::DistanceRange BillboardSetObject::getRenderDistanceRange() const
{
    return {m_renderDistances[0], m_meshContainer != nullptr ? m_meshContainer->getFarthestDistance() : 0.0f};
}

void BillboardSetObject::setMeshContainer(BillboardMeshContainer* container)
{
    m_meshContainer = kz::Ref<BillboardMeshContainer>(container);
    m_boundingRadius = -1.0f;
    if (container != nullptr) {
        const Vector3<float> extent = container->getMaximum() - container->getMinimum();
        // Only the longest edge counts: a box of 2 x 4 x 1 gives 1.41 x 4 = 5.64. Without a
        // container the radius stays -1.
        m_boundingRadius = 1.41f * std::max({extent.x, extent.y, extent.z});
    }
    // The pool may still hold billboards of the former container; the flag has updateVisible
    // replace them even when the level index stays the same.
    m_moved = true;
}

int32_t BillboardSetObject::findLevel(float distanceSquared) const
{
    const int32_t count = m_meshContainer != nullptr ? m_meshContainer->getLevelCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const BillboardMeshContainer::Level& level = m_meshContainer->getLevel(i);
        // The near end belongs to the level and the far end does not, so adjoining levels never
        // both match: with 0 to 20 and 20 to 50, a distance of 20 (squared 400) picks the second.
        if (level.m_near * level.m_near <= distanceSquared && distanceSquared < level.m_far * level.m_far)
            return i;
    }
    return -1;
}

int32_t BillboardSetObject::findFarthestLevel() const
{
    const int32_t count = m_meshContainer != nullptr ? m_meshContainer->getLevelCount() : 0;
    int32_t farthest = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (farthest < 0 || m_meshContainer->getLevel(i).m_near >= m_meshContainer->getLevel(farthest).m_near)
            farthest = i;
    }
    return farthest;
}

float BillboardSetObject::viewDistanceSquared() const
{
    // Measured from the object's own position, not from each billboard, so the whole set changes
    // level at once.
    return (getTransformedPosition() - m_viewPoint).getLengthSQ();
}

void BillboardSetObject::updateFade(float distanceSquared, int32_t level)
{
    const BillboardMeshContainer::Level& range = m_meshContainer->getLevel(level);
    // With a level from 20 to 60, a distance of 30 gives (30 - 20) / 40 = 0.25.
    m_lodFade = wrapFade((std::sqrt(distanceSquared) - range.m_near) / (range.m_far - range.m_near));
}

void BillboardSetObject::p_onAppear(ParticleObject* world)
{
    BillboardPool* pool = fetchPool(world);
    const float distanceSquared = viewDistanceSquared();
    const int32_t level = findLevel(distanceSquared);
    // Past this test the container is known to exist, since findLevel gives -1 without one.
    if (level < 0)
        return;
    // Must come before the billboards are added, because their packed words are made from the
    // parameters taken over here.
    setMaterial(m_meshContainer->getLevel(level).m_material.get());
    m_currentLevel = level;
    // All sets share this pool, so its owner is merely the set that filled it last; each
    // billboard's m_owner names the set it belongs to.
    pool->setOwner(this);
    // The pool stays out of the world's particle count.
    pool->m_flags = ParticlePool::kFlagUncounted;
    pool->setMaxParticles(kMaxBillboards);
    pool->m_parentMotion = 1.0f;
    pool->m_poolType = BillboardPool::kTypeMesh;
    addParticlesToPool(*pool, level, level == findFarthestLevel());
    updateFade(distanceSquared, level);
}

void BillboardSetObject::addParticlesToPool(BillboardPool& pool, int32_t level, bool lastLevel)
{
    m_scale = getMeanWorldScale();
    const BillboardMesh& mesh = *m_meshContainer->getLevel(level).m_mesh;
    const Matrix<float>& world = getTransformMatrix();
    for (int32_t i = 0; i < mesh.getCount(); ++i) {
        // The limit covers the billboards of all sets together, so a set that comes late may be
        // added only in part. m_billboards then lists just those it got.
        if (pool.m_liveCount >= pool.m_maxParticles) {
            KZ_LOG_WARNING("Warning: Maximum amount of mesh billboards reached.(%d)\n", kMaxBillboards);
            return;
        }
        auto* billboard = static_cast<Billboard*>(pool.allocateParticle());
        if (billboard == nullptr)
            continue;
        m_billboards.push_back(billboard);
        const float* record = mesh.getRecord(i);
        const Vector3<float> position(record[BillboardMesh::FieldPosition], record[BillboardMesh::FieldPosition + 1],
                                      record[BillboardMesh::FieldPosition + 2]);
        // Only the 3x3 part applies to a direction; the object's translation must not shift it.
        const Vector3<float> normal = world.transformVector3x3(Vector3<float>(
            record[BillboardMesh::FieldNormal], record[BillboardMesh::FieldNormal + 1], record[BillboardMesh::FieldNormal + 2]));
        const float occlusion = record[BillboardMesh::FieldOcclusion];
        std::fill_n(billboard->m_colour, 4, 1.0f);
        billboard->m_life = 1.0f;
        billboard->m_position = world.transformVector(position);
        billboard->m_active = 1;
        billboard->m_size = record[BillboardMesh::FieldWidth] * m_scale;
        billboard->m_height = record[BillboardMesh::FieldHeight] * m_scale;
        billboard->m_pivotX = record[BillboardMesh::FieldPivotX];
        billboard->m_pivotY = record[BillboardMesh::FieldPivotY];
        billboard->m_farScale = record[BillboardMesh::FieldFarScale];
        // Maps each component from -1..1 to 0..1 for packing: 0 becomes 0.5, which packChannel
        // turns into 127.
        billboard->m_packedNormal = packWord((normal.x + 1.0f) * 0.5f, (normal.y + 1.0f) * 0.5f, (normal.z + 1.0f) * 0.5f,
                                             record[BillboardMesh::FieldNormalExtra]);
        billboard->m_frame = static_cast<float>(m_frameIndex);
        billboard->m_owner = this;
        billboard->m_meshFlag = 1;
        billboard->m_lastLevel = lastLevel ? 1 : 0;
        // m_ao sets how strongly the occlusion darkens: 0.4 with m_ao 0.5 gives 1 - 0.6 x 0.5 =
        // 0.7, and m_ao 0 gives 1, no darkening.
        packMaterialWords(*billboard, 1.0f - (1.0f - occlusion) * m_ao, occlusion);
    }
}

void BillboardSetObject::onDisappear(ParticleObject* world)
{
    // fetchPool would make a missing pool, so ask first; without the pool the pointers are just
    // dropped.
    if (world->hasPool(kSetPoolKey)) {
        BillboardPool* pool = fetchPool(world);
        for (auto it = m_billboards.rbegin(); it != m_billboards.rend(); ++it)
            pool->killParticle(*it);
    }
    m_billboards.clear();
}

void BillboardSetObject::updateVisible(ParticleObject* world)
{
    const float distanceSquared = viewDistanceSquared();
    const int32_t level = findLevel(distanceSquared);
    // Positions, normals and sizes are stored in world space when a billboard is added, so a moved
    // object needs new ones even within the same level.
    if (level != m_currentLevel || m_moved) {
        m_moved = false;
        // Removal comes first: p_onAppear appends to m_billboards and needs the freed room under
        // the pool's limit.
        onDisappear(world);
        p_onAppear(world);
    }
    // The viewer can move within a level, so the fade is renewed even when the billboards stay.
    if (level >= 0)
        updateFade(distanceSquared, level);
}

} // namespace kz::graphics::engine
