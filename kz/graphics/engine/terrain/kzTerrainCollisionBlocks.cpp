// The terrain's collision blocks: 256 × 256 squares of the ground that get triangle-mesh shapes
// (built on worker threads) near a point and static bodies nearer still.

#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzWorkManager.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

namespace {

// A slot holds 0, 1 or the address of a finished shape. No shape can live at address 1, so
// "greater than kSlotBuilding" is the test for a usable pointer.
constexpr uintptr_t kSlotEmpty = 0;
constexpr uintptr_t kSlotBuilding = 1;
// A block spans 32 sample steps, hence 33 samples with both edges. The mesh takes every second
// one, which leaves 17 vertices and 16 quads per side.
constexpr int32_t kBlockSamples = 33;
constexpr int32_t kBlockVerticesPerSide = 17;
constexpr int32_t kBlockVertices = kBlockVerticesPerSide * kBlockVerticesPerSide;
constexpr int32_t kBlockTriangles = 16 * 16 * 2;
constexpr float kBlockMargin = 0.05f;

// Shared by all terrains. It counts slots that are not empty, so blocks still being built are
// included.
std::atomic<int32_t> g_activeBlocks{0};

btDiscreteDynamicsWorld* blockWorld()
{
    BulletWorld* world = physics::worldService();
    return world != nullptr ? world->getDynamicsWorld() : nullptr;
}

// Builds one block's triangle mesh from its 33 × 33 samples and stores it in the block's slot.
class BlockActivationJob : public kz::thread::Job {
public:
    // The job keeps plain pointers to the height map and the slot; both must stay alive until it
    // has run, which is why releaseAllBlocks waits for pending slots.
    BlockActivationJob(TerrainHeightMap* map, std::atomic<uintptr_t>* slot, int32_t bx, int32_t bz, float size)
        : Job("BlockActivationJob::BlockActivationJob"), m_map(map), m_slot(slot), m_bx(bx), m_bz(bz), m_size(size)
    {
    }

    int32_t getPriority() override { return 1024; }

    int32_t run() override
    {
        uint16_t samples[kBlockSamples * kBlockSamples];
        // Blocks start 32 samples apart but read 33, so neighbours share their edge samples and
        // the meshes meet without a gap: block 0 ends at sample 32, where block 1 begins.
        m_map->readRect0(m_bx * 32, m_bz * 32, kBlockSamples, samples, kBlockSamples);
        // Bullet's vertex array stores only pointers to this data, so both arrays must outlive the
        // shape. deleteBlockShape frees them.
        auto* vertices = new float[size_t(kBlockVertices) * 3];
        // The grid has 8192 sample steps per side and a vertex uses two. For a size of 8192 the
        // step is 2, and 16 steps give the block width of 32.
        const float step = 2.0f * m_size / 8192.0f;
        for (int32_t r = 0; r < kBlockVerticesPerSide; ++r) {
            for (int32_t c = 0; c < kBlockVerticesPerSide; ++c) {
                float* vertex = vertices + size_t(r * kBlockVerticesPerSide + c) * 3;
                vertex[0] = float(c) * step;
                // Maps the 16-bit sample to heights from 0 to just under 512; 32768 becomes 256.
                vertex[1] = float(samples[(2 * r) * kBlockSamples + 2 * c]) / 65536.0f * 512.0f;
                vertex[2] = float(r) * step;
            }
        }
        auto* indices = new int32_t[size_t(kBlockTriangles) * 3];
        int32_t* out = indices;
        for (int32_t r = 0; r < 16; ++r) {
            for (int32_t c = 0; c < 16; ++c) {
                const int32_t v = r * kBlockVerticesPerSide + c;
                // Adding 17 moves one row on. For v = 0 the triangles are (0, 1, 17) and (1, 18,
                // 17): they share the diagonal 1-17 and have the same winding.
                const int32_t quad[6] = {v, v + 1, v + 17, v + 1, v + 18, v + 17};
                out = std::copy(quad, quad + 6, out);
            }
        }
        btIndexedMesh part;
        part.m_numTriangles = kBlockTriangles;
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
        part.m_triangleIndexStride = 12;
        part.m_numVertices = kBlockVertices;
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
        part.m_vertexStride = 12;
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        auto* mesh = new btTriangleIndexVertexArray();
        mesh->addIndexedMesh(part, PHY_INTEGER);
        // The flags ask for quantized bounds and for the tree to be built at once, so that this
        // cost falls on the worker thread.
        auto* shape = new btBvhTriangleMeshShape(mesh, true, true);
        shape->setMargin(kBlockMargin);
        // The cast to the base class comes first because readers turn the number back into a
        // btCollisionShape pointer. The release store makes the finished mesh visible to threads
        // that load the slot with acquire.
        m_slot->store(reinterpret_cast<uintptr_t>(static_cast<btCollisionShape*>(shape)), std::memory_order_release);
        // Wakes threads sleeping in waitForBlockJob.
        m_slot->notify_all();
        return 0;
    }

    void onDone() override { delete this; }

private:
    TerrainHeightMap* m_map;
    std::atomic<uintptr_t>* m_slot;
    int32_t m_bx;
    int32_t m_bz;
    float m_size;
};

// Undoes the allocations of BlockActivationJob::run. The arrays are reached through the mesh and
// so go first; the shape refers to the mesh but does not own it, so the mesh goes last. No body
// may use the shape any more.
void deleteBlockShape(btCollisionShape* shape)
{
    auto* meshShape = static_cast<btBvhTriangleMeshShape*>(shape);
    auto* mesh = static_cast<btTriangleIndexVertexArray*>(meshShape->getMeshInterface());
    IndexedMeshArray& parts = mesh->getIndexedMeshArray();
    for (int32_t i = 0; i < parts.size(); ++i) {
        delete[] reinterpret_cast<const float*>(parts[i].m_vertexBase);
        delete[] reinterpret_cast<const int32_t*>(parts[i].m_triangleIndexBase);
    }
    delete meshShape;
    delete mesh;
}

// A block index of a world coordinate, without overflow for points far outside.
int32_t blockIndexOf(float coordinate, float size)
{
    // The origin lies in the middle of the grid: for a size of 8192, coordinate 0 gives 128 and
    // 100 gives 131.125, hence block 131. The clamp comes before the cast because converting a
    // float outside the int range is undefined.
    const float grid = coordinate * 128.0f / size * 2.0f + 128.0f;
    return int32_t(std::clamp(grid, -65536.0f, 65536.0f));
}

} // namespace

int32_t TerrainObject::getActiveBlockCount()
{
    return g_activeBlocks.load(std::memory_order_acquire);
}

// Null while the slot is empty or its job is still running. The indices are not checked and must
// lie within the grid.
btCollisionShape* TerrainObject::getBlockShape(int32_t bx, int32_t bz) const
{
    const uintptr_t slot = m_blockShapes[size_t(bz) * kBlocksPerSide + bx].load(std::memory_order_acquire);
    return slot > kSlotBuilding ? reinterpret_cast<btCollisionShape*>(slot) : nullptr;
}

// Only the remembered window is reset; shapes and bodies stay as they are.
void TerrainObject::resetBlockWindow()
{
    m_blockBox = BlockBox();
}

// The first pass queues shape jobs for blocks nearer than the outer limit, the second adds bodies
// within the radius and, with deactivate, drops blocks beyond the outer limit. In between, a block
// keeps what it has, so small movements of the point do not build and destroy it repeatedly. Slots
// are checked and marked in separate steps, so calls for one terrain must not overlap.
void TerrainObject::activateBlocksInRadius(bool deactivate, const Vector3<float>& point, float radius, bool wait)
{
    const float px = point.x;
    const float pz = point.z;
    const float size = getSize();
    const float block = size / float(kBlocksPerSide);
    // With blocks of 32 and a radius of 100 this is ceil(116 / 32) = 4, and the extra block below
    // makes the reach 5.
    const float n = std::ceil((block * 0.5f + radius) / block);
    const int32_t reach = int32_t(std::clamp(n + 1.0f, 0.0f, 65536.0f));
    const int32_t cx = blockIndexOf(px, size);
    const int32_t cz = blockIndexOf(pz, size);
    BlockBox window;
    window.minX = std::max(cx - reach, 0);
    window.maxX = std::min(cx + reach, kBlocksPerSide - 1);
    window.minZ = std::max(cz - reach, 0);
    window.maxZ = std::min(cz + reach, kBlocksPerSide - 1);
    // Joining the previous window to the new one lets the second pass visit blocks the point has
    // moved away from; otherwise they would not be released.
    const BlockBox scan{std::min(window.minX, m_blockBox.minX), std::min(window.minZ, m_blockBox.minZ),
        std::max(window.maxX, m_blockBox.maxX), std::max(window.maxZ, m_blockBox.maxZ)};
    m_blockBox = window;

    const float inner = radius * radius;
    // The factor applies to the squared distance, so the outer limit is about 1.22 times the
    // radius.
    const float outer = 1.5f * inner;
    auto distanceSquared = [&](int32_t bx, int32_t bz) {
        // For a size of 8192 a block is 32 wide and the half block cancels the 16: block 130 is
        // measured from x = 64, the origin addBlockBody gives it.
        const float dx = px - ((float(bx) - 0.5f - 128.0f) * block + 16.0f);
        const float dz = pz - ((float(bz) - 0.5f - 128.0f) * block + 16.0f);
        return dx * dx + dz * dz;
    };

    auto* workers = getService<kz::thread::WorkManager>();
    for (int32_t bz = scan.minZ; bz <= scan.maxZ; ++bz) {
        for (int32_t bx = scan.minX; bx <= scan.maxX; ++bx) {
            std::atomic<uintptr_t>& slot = m_blockShapes[size_t(bz) * kBlocksPerSide + bx];
            if (!(distanceSquared(bx, bz) < outer) || slot.load(std::memory_order_acquire) != kSlotEmpty
                || m_heightMap == nullptr)
                continue;
            // The mark must precede the submit. Set afterwards, it could overwrite the shape
            // pointer of a job that had already finished.
            slot.store(kSlotBuilding, std::memory_order_relaxed);
            g_activeBlocks.fetch_add(1, std::memory_order_acq_rel);
            kz::thread::WorkManager::submit(
                workers, new BlockActivationJob(m_heightMap.get(), &slot, bx, bz, size), true);
        }
    }
    for (int32_t bz = scan.minZ; bz <= scan.maxZ; ++bz) {
        for (int32_t bx = scan.minX; bx <= scan.maxX; ++bx) {
            const int32_t index = bz * kBlocksPerSide + bx;
            const float d2 = distanceSquared(bx, bz);
            // Waiting starts only after every job is queued, so the workers can build the blocks
            // side by side. Blocks between the radius and the outer limit are not waited for.
            if (d2 < inner && wait)
                waitForBlockJob(index);
            // A block whose job is still running gets no body and is not released now; a later
            // call that scans it picks it up.
            if (m_blockShapes[index].load(std::memory_order_acquire) <= kSlotBuilding)
                continue;
            if (d2 < inner) {
                if (m_blockBodies[index] == nullptr && m_physicsEnabled)
                    addBlockBody(index, bx, bz);
            } else if (!(d2 < outer) && deactivate) {
                // The body points to the shape, so it has to go first.
                removeBlockBody(index, true);
                releaseBlockShape(index);
            }
        }
    }
}

// Returns at once for an empty or finished slot. It sleeps on the atomic until the job's notify,
// so the job must be able to run on another thread or have run already.
void TerrainObject::waitForBlockJob(int32_t index)
{
    std::atomic<uintptr_t>& slot = m_blockShapes[index];
    while (slot.load(std::memory_order_acquire) == kSlotBuilding)
        slot.wait(kSlotBuilding, std::memory_order_acquire);
}

// The slot must already hold a finished shape; the caller checks this. Without a physics world no
// body is recorded, so a later activation tries again.
void TerrainObject::addBlockBody(int32_t index, int32_t bx, int32_t bz)
{
    btDiscreteDynamicsWorld* world = blockWorld();
    if (world == nullptr)
        return;
    auto* shape = reinterpret_cast<btCollisionShape*>(m_blockShapes[index].load(std::memory_order_acquire));
    const float block = getSize() / float(kBlocksPerSide);
    // Mass 0 makes the body static in Bullet, and without a motion state its transform has to be
    // set by hand.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape, btVector3(0.0f, 0.0f, 0.0f));
    auto* body = new btRigidBody(info);
    btTransform placement;
    placement.setIdentity();
    // The mesh vertices start at 0, so the body sits at the block's low corner: with blocks of 32,
    // index 130 gives 64. Set before addRigidBody, which computes the bounds from the transform.
    placement.setOrigin(btVector3((float(bx) - 128.0f) * block, 0.0f, (float(bz) - 128.0f) * block));
    body->setWorldTransform(placement);
    body->setFriction(1.0f);
    body->setRestitution(0.5f);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    BulletWorld::setOwner(*body, this);
    world->addRigidBody(body, kBlockGroup, kBlockMask);
    m_blockBodies[index] = body;
}

// The body leaves the world before it is deleted, so that the world keeps no pointer to it.
// Without destroy it stays allocated and recorded in m_blockBodies.
void TerrainObject::removeBlockBody(int32_t index, bool destroy)
{
    btRigidBody* body = m_blockBodies[index];
    if (body == nullptr)
        return;
    if (btDiscreteDynamicsWorld* world = blockWorld())
        world->removeRigidBody(body);
    if (destroy) {
        delete body;
        m_blockBodies[index] = nullptr;
    }
}

// Leaves empty and building slots alone, so a caller that must end with an empty slot has to wait
// for the job first. The slot becomes empty only after the shape is deleted, which then allows a
// new job for the block.
void TerrainObject::releaseBlockShape(int32_t index)
{
    const uintptr_t slot = m_blockShapes[index].load(std::memory_order_acquire);
    if (slot <= kSlotBuilding)
        return;
    g_activeBlocks.fetch_sub(1, std::memory_order_acq_rel);
    deleteBlockShape(reinterpret_cast<btCollisionShape*>(slot));
    m_blockShapes[index].store(kSlotEmpty, std::memory_order_release);
}

void TerrainObject::releaseAllBlocks()
{
    // The wait stands before the release because a running job would otherwise store its shape
    // into the slot after this loop had passed it.
    for (int32_t index = 0; index < kBlockCount; ++index) {
        removeBlockBody(index, true);
        waitForBlockJob(index);
        releaseBlockShape(index);
    }
}

// Existing bodies are taken out of the world or put back, not destroyed, so shapes and placements
// survive. The flag is stored even without a world, and while it is false activateBlocksInRadius
// builds shapes but adds no bodies.
void TerrainObject::setPhysicsEnabled(bool enabled)
{
    m_physicsEnabled = enabled;
    if (m_blockManager != nullptr)
        m_blockManager->setVisible(enabled);
    btDiscreteDynamicsWorld* world = blockWorld();
    if (world == nullptr)
        return;
    for (btRigidBody* body : m_blockBodies) {
        if (body == nullptr)
            continue;
        if (enabled)
            world->addRigidBody(body, kBlockGroup, kBlockMask);
        else
            world->removeRigidBody(body);
    }
}

} // namespace kz::graphics::engine
