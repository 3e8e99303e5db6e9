/*
 * Lays out the viewer-centred terrain blocks once, then refreshes them in turns. The constructor
 * sets each block's layout and buildBlock gives it a mesh, a scene object and an octree item.
 * update snaps the focus for each level and, when idle, submits the job; run fills the vertex
 * bytes through computeBlock and fillVertexData; update then calls moveBlocks, and uploadBlocks
 * copies bytes and constants to the buffers and returns to idle. The levels are written only as a
 * turn starts, so all its steps use the same origins.
 */
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// Each high-detail name is followed by its low-detail one, because buildBlock adds 1 to a high
// index to get the shader for a ring block.
constexpr const char* kShaderNames[6] = {
    "shaders/geometryTerrainGameHigh.sd",     "shaders/geometryTerrainGameLow.sd",
    "shaders/vtPageRequestTerrainGameHigh.sd", "shaders/vtPageRequestTerrainGameLow.sd",
    "shaders/shadowTerrainHigh.sd",           "shaders/shadowTerrainLow.sd",
};
constexpr int32_t kGeometryHigh = 0;
constexpr int32_t kGeometryLow = 1;
constexpr int32_t kPageRequestHigh = 2;
constexpr int32_t kShadowHigh = 4;
// Grid steps of the five rings: each three times the one inside, at most 40.5.
constexpr float kGridSteps[TerrainBlockManagerGame::kLevelCount] = {1.5f, 4.5f, 13.5f, 40.5f, 40.5f};
// How far each level's window starts before its centred origin.
constexpr int32_t kReadAdjust[TerrainBlockManagerGame::kLevelCount] = {86, 28, 9, 2, 0};
// Blocks per ring level: scale, step, level.
struct RingLayout {
    // Multiplies kBaseSize to give a block's side: 27 makes 1336.5 units.
    float m_scale;
    // Distance between neighbouring vertices in finest height samples, two to a unit, so 3 means
    // 1.5 units.
    float m_step;
    // Index into m_levels and kReadAdjust, and the level asked of the height source.
    int32_t m_level;
};
constexpr RingLayout kRings[4] = {{1.0f, 3.0f, 1}, {3.0f, 9.0f, 2}, {9.0f, 27.0f, 3}, {27.0f, 81.0f, 4}};

// Rounds a non-negative index down to a multiple of s: with s = 3, both 4 and 5 become 3; with s =
// 1 nothing changes.
int32_t snapIndex(int32_t v, int32_t s)
{
    return s * (v / s);
}

MaterialManager* materialManager()
{
    return getService<MaterialManager>();
}

ObjectConstantManager* constantManager()
{
    return getService<ObjectConstantManager>();
}

// The cast is unchecked, so the table given to setSceneTable must really be an octree of this
// type.
kz::Octree<kz::OctreeItem>* octreeOf(void* table)
{
    return static_cast<kz::Octree<kz::OctreeItem>*>(table);
}

} // namespace

TerrainBlockManagerGame::TerrainBlockManagerGame(TerrainObject* terrain, void* sceneTable,
                                                 std::unique_ptr<TerrainHeightSource> heights)
    : kz::thread::Job("kz::graphics::engine::TerrainBlockManagerGame::TerrainBlockManagerGame"),
      m_sceneTable(sceneTable),
      m_terrain(terrain),
      m_heights(std::move(heights)),
      m_window(size_t(kWindowSide) * kWindowSide, 0)
{
    MaterialManager* manager = materialManager();
    if (manager == nullptr) {
        KZ_LOG_ERROR("The terrain blocks need the material manager; the terrain is not drawn\n");
        return;
    }
    for (size_t i = 0; i < m_shaders.size(); ++i)
        m_shaders[i] = Ref<Shader>::adopt(manager->getShader(kz::String(kShaderNames[i])));
    // One material is shared by all the block meshes, so it cannot tell high from low detail;
    // buildBlock sets a shader override on each layer for that.
    m_material = Ref<Material>::adopt(manager->getMaterial(kz::String("TRN_MAT_DUMMY")));
    if (m_material)
        m_material->setShader(m_shaders[kGeometryHigh].get());

    // Records 0-8 are the inner 3 × 3 cells (4 the centre), then three rings of eight cells.
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            Block& block = m_blocks[size_t(3 * i + j)];
            const bool centre = i == 1 && j == 1;
            block.m_scale = 1.0f;
            block.m_step = centre ? 1.0f : kRings[0].m_step;
            block.m_level = centre ? 0 : kRings[0].m_level;
            block.m_side = centre ? kCentreSide : kRingSide;
            // j runs along x and i along z, so i = 0, j = 2 lies at (49.5, -49.5).
            block.m_offsetX = float(j - 1) * kBaseSize;
            block.m_offsetZ = float(i - 1) * kBaseSize;
            // A side is flagged only where it meets a coarser ring. The centre does so on all four
            // sides, hence 15; a cell around it only on its outer sides, so i = 0, j = 2 gets 1 +
            // 8 = 9.
            block.m_edges = centre ? 15 : uint8_t((i == 0 ? 1 : 0) | (i == 2 ? 2 : 0) | (j == 0 ? 4 : 0) | (j == 2 ? 8 : 0));
        }
    }
    for (int32_t ring = 1; ring < 4; ++ring) {
        int32_t record = 9 + (ring - 1) * 8;
        for (int32_t i = 0; i < 3; ++i) {
            for (int32_t j = 0; j < 3; ++j) {
                // The middle cell is the space taken by everything further in: ring 1 has cells of
                // 148.5 units, exactly the three 49.5-unit cells of records 0 to 8. Skipping it
                // leaves eight records a ring, 9-16, 17-24 and 25-32.
                if (i == 1 && j == 1)
                    continue;
                Block& block = m_blocks[size_t(record++)];
                block.m_scale = kRings[ring].m_scale;
                block.m_step = kRings[ring].m_step;
                block.m_level = kRings[ring].m_level;
                block.m_side = kRingSide;
                block.m_offsetX = float(j - 1) * block.size();
                block.m_offsetZ = float(i - 1) * block.size();
                // The outermost ring meets nothing coarser.
                block.m_edges = ring == 3 ? 0 : uint8_t((i == 0 ? 1 : 0) | (i == 2 ? 2 : 0) | (j == 0 ? 4 : 0) | (j == 2 ? 8 : 0));
            }
        }
    }
    for (int32_t index = 0; index < kBlockCount; ++index)
        buildBlock(index);
}

// Needs the block's layout fields already set. The index list and vertex count depend only on side
// and edges, so they are made once here, and later turns rewrite just the vertex bytes, constants
// and positions.
void TerrainBlockManagerGame::buildBlock(int32_t index)
{
    Block& block = m_blocks[size_t(index)];
    const int32_t n = block.m_side;
    const bool centre = index == kCentreBlock;
    // Kept apart from the vertex buffer so that the worker can fill it and only uploadBlocks
    // touches the buffer. The centre block takes 103 × 103 × 4 = 42436 bytes.
    block.m_vertexData.assign(size_t(n) * n * 4, 0);

    block.m_mesh = materialManager()->createPolygonMesh(0);
    if (VertexBuffer* vertices = block.m_mesh->getVertexBuffer())
        vertices->allocate(m_shaders[kGeometryLow].get(), uint32_t(n * n), 0);
    const std::vector<uint16_t> indices = buildIndices(n, block.m_edges);
    if (IndexBuffer* list = block.m_mesh->getIndexBuffer()) {
        list->resize(int32_t(indices.size()));
        if (uint16_t* out = list->lock(IndexBuffer::LockWrite))
            std::memcpy(out, indices.data(), indices.size() * sizeof(uint16_t));
        list->unlock();
    }
    block.m_mesh->setMaterial(m_material.get());

    const float size = block.size();
    block.m_object = new MeshObject(OBJECT_TYPE_MESH);
    block.m_object->setPosition(Vector3<float>(block.m_offsetX, 0.0f, block.m_offsetZ));
    const auto container = makeRef<PolygonMeshContainer>();
    container->setFlag(1, true);
    // The block's square as fractions of a 4096-unit area centred on the origin; for the centre
    // block, left is (2048 - 24.75) / 4096, about 0.494. blockConstants works out the same
    // rectangle, so the two have to change together.
    const float left = (2048.0f - size * 0.5f + block.m_offsetX) / 4096.0f;
    const float top = (2048.0f - size * 0.5f + block.m_offsetZ) / 4096.0f;
    const PolygonMeshContainer::VtRecord box = {std::bit_cast<uint32_t>(left), std::bit_cast<uint32_t>(top),
                                                std::bit_cast<uint32_t>(size / 4096.0f),
                                                std::bit_cast<uint32_t>(size / 4096.0f)};
    // Geometry, page request and shadow layers, each with the shaders of the block's detail.
    const int32_t layers[3] = {PolygonMeshContainer::LayerVisible, PolygonMeshContainer::LayerVirtualTexture,
                               PolygonMeshContainer::LayerShadow};
    const int32_t shaders[3] = {kGeometryHigh, kPageRequestHigh, kShadowHigh};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t slot = container->addMesh(layers[k], block.m_mesh, box, 0.0f, kFarRange, false);
        container->setShaderOverride(layers[k], slot, m_shaders[size_t(shaders[k] + (centre ? 0 : 1))].get(), false);
    }
    // A flat square: the object's radius is half its diagonal.
    container->setBounds(Vector3<float>(-size * 0.5f, 0.0f, -size * 0.5f), Vector3<float>(size * 0.5f, 0.0f, size * 0.5f));
    container->buildDrawList();
    block.m_object->setMesh(container.get());
    block.m_object->updateTransformMatrix();
    block.m_object->setRadius(size * 1.4142f * 0.5f);

    block.m_group = new kz::OctreeItem();
    // The item's own reference, given back by deleteAttachedObjects.
    block.m_object->addRef();
    block.m_group->attachObject(block.m_object);
    block.m_group->setPosition(block.m_object->getPosition());
    block.m_group->setRadius(block.m_object->getRadius());
}

TerrainBlockManagerGame::~TerrainBlockManagerGame()
{
    // The job reads the height source and writes the blocks; a turn handed to the workers is waited
    // out (done alone is not its end), while they are there to run it.
    if (getHistoryIndex() != -1 && getService<kz::thread::WorkManager>() != nullptr)
        waitEnded();
    ObjectConstantManager* constants = constantManager();
    for (Block& block : m_blocks) {
        if (block.m_group != nullptr) {
            // The item leaves its octree before it is deleted, or the tree would be left pointing
            // at freed memory.
            if (auto* octree = block.m_group->getCurrentOctree())
                octree->removeObject(block.m_group);
            block.m_group->deleteAttachedObjects();
            delete block.m_group;
        }
        // The constant buffer is identified by mesh and object, so it is given back before their
        // references are released.
        if (constants != nullptr && block.m_mesh != nullptr)
            constants->releaseConstantBuffer(block.m_mesh, block.m_object);
        if (block.m_object != nullptr)
            block.m_object->release();
        if (block.m_mesh != nullptr)
            block.m_mesh->release();
    }
    // The material before the shaders it was given.
    m_material.reset();
    for (Ref<Shader>& shader : m_shaders)
        shader.reset();
}

// Emits two triangles for each quad, with corners on flagged edges pulled back to every third
// vertex. n - 1 must be a multiple of 3, as 102 and 36 are, or the end of a snapped edge would
// miss the block's corner. Indices of 16 bits suffice for the largest block's 10609 vertices.
std::vector<uint16_t> TerrainBlockManagerGame::buildIndices(int32_t n, uint8_t edges)
{
    std::vector<uint16_t> indices;
    const int32_t q = n - 1;
    indices.reserve(size_t(q) * q * 6);
    auto vertex = [n](int32_t row, int32_t column) { return uint16_t(row * n + column); };
    auto emit = [&indices](uint16_t a, uint16_t b, uint16_t c) {
        if (a != b && b != c && a != c)
            indices.insert(indices.end(), {a, b, c});
    };
    for (int32_t r = 0; r < q; ++r) {
        const int32_t top = (edges & 1) != 0 && r == 0 ? 3 : 1;
        const int32_t bottom = (edges & 2) != 0 && r + 1 == q ? 3 : 1;
        for (int32_t c = 0; c < q; ++c) {
            const int32_t left = (edges & 4) != 0 && c == 0 ? 3 : 1;
            const int32_t right = (edges & 8) != 0 && c + 1 == q ? 3 : 1;
            // The top and bottom edges snap columns, the left and right edges snap rows. With the
            // top flagged, c = 0 puts topRight back on column 0, the same vertex as topLeft, so
            // emit drops that triangle; at c = 2 the two are columns 0 and 3, and one triangle
            // spans three quads. The edge then has the vertex spacing of the ring outside it.
            const uint16_t topLeft = vertex(snapIndex(r, left), snapIndex(c, top));
            const uint16_t topRight = vertex(snapIndex(r, right), snapIndex(c + 1, top));
            const uint16_t bottomLeft = vertex(snapIndex(r + 1, left), snapIndex(c, bottom));
            const uint16_t bottomRight = vertex(snapIndex(r + 1, right), snapIndex(c + 1, bottom));
            emit(topLeft, bottomRight, topRight);
            emit(topLeft, bottomLeft, bottomRight);
        }
    }
    return indices;
}

// Each vertex gets its slopes towards the next column and next row, then its height, low byte
// first. Dividing by a multiple of step keeps slopes comparable between levels, and the 128 puts
// level ground mid-range: at step 1 a rise of 40 gives 40 / 4 - 128 = -118, stored as 138, while
// no rise is stored as 128. Quotients from -128 to 127 fit the byte.
void TerrainBlockManagerGame::fillVertexData(const uint16_t* window, int32_t n, float step, uint8_t* out)
{
    // The window's extra row and column supply the neighbours of the last vertices.
    const int32_t stride = n + 1;
    const int32_t divisor = int32_t(4.0f * step);
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            const int32_t h = window[r * stride + c];
            const int32_t right = window[r * stride + c + 1];
            const int32_t below = window[(r + 1) * stride + c];
            out[0] = uint8_t((right - h) / divisor - 128);
            out[1] = uint8_t((below - h) / divisor - 128);
            out[2] = uint8_t(h & 0xFF);
            out[3] = uint8_t(h >> 8);
            out += 4;
        }
    }
}

// The first six values depend on the block's fixed layout alone; only the last two follow the
// camera, and they are the same for all blocks of a level.
void TerrainBlockManagerGame::blockConstants(const Block& block, const float* normalisedOffset, float* out)
{
    const float size = block.size();
    out[0] = (2048.0f - size * 0.5f + block.m_offsetX) / 4096.0f;
    out[1] = (2048.0f - size * 0.5f + block.m_offsetZ) / 4096.0f;
    out[2] = size / 4096.0f;
    out[3] = size / 4096.0f;
    out[4] = size;
    out[5] = 0.0f;
    out[6] = normalisedOffset[0];
    out[7] = normalisedOffset[1];
}

void TerrainBlockManagerGame::update(BaseObject* camera)
{
    if (camera == nullptr)
        return;
    const Vector3<float> position = camera->getTransformedPosition();
    Vector3<float> direction(0.0f, 0.0f, 0.0f);
    // Only a Camera supplies a target; for another object the direction stays zero and the focus
    // is its own position. The length test avoids a division by zero when target and position
    // coincide.
    if (auto* view = dynamic_cast<Camera*>(camera)) {
        direction = view->getTarget() - position;
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        direction = length > 0.0f ? direction * (1.0f / length) : Vector3<float>(0.0f, 0.0f, 0.0f);
    }
    // The focus lies up to 20 units ahead. Height is dropped after normalising, so a steeper view
    // moves it less, and looking straight down not at all.
    m_focus[0] = position.x + 20.0f * direction.x;
    m_focus[1] = position.z + 20.0f * direction.z;

    Level next[kLevelCount];
    for (int32_t k = 0; k < kLevelCount; ++k) {
        const float grid = kGridSteps[k];
        // With the focus at 0, level 0 snaps to floor(43.25 / 1.5) × 1.5 = 42 and level 1 to 9 ×
        // 4.5 = 40.5; the sample origin of level 0 is then (42 + 2048) × 2 = 4180. Using floor
        // keeps the cells equally wide below zero.
        const float sx = std::floor((m_focus[0] + kGridOffset) / grid) * grid;
        const float sz = std::floor((m_focus[1] + kGridOffset) / grid) * grid;
        next[k].m_snapped[0] = sx;
        next[k].m_snapped[1] = sz;
        next[k].m_normalisedOffset[0] = (sx - kGridOffset) / 128.0f;
        next[k].m_normalisedOffset[1] = (sz - kGridOffset) / 128.0f;
        next[k].m_sampleOrigin[0] = (sx + 2048.0f) * 2.0f;
        next[k].m_sampleOrigin[1] = (sz + 2048.0f) * 2.0f;
    }
    // Testing level 0 is enough: the other grid steps are multiples of 1.5, so a coarser origin
    // changes only when the finest does. The initial INT32_MIN makes the first call count as a
    // move.
    const bool moved = int32_t(next[0].m_sampleOrigin[0]) != m_levels[0].m_storedOrigin[0] ||
        int32_t(next[0].m_sampleOrigin[1]) != m_levels[0].m_storedOrigin[1];
    // During a turn nothing is stored and m_force stays set, so a later update finds the pending
    // change once the state is idle again.
    if ((moved || m_force != 0) && m_state.load(std::memory_order_acquire) == StateIdle) {
        // Set before the job is submitted; afterwards it could overwrite the ready state of a job
        // that had already finished.
        m_state.store(StateQueued, std::memory_order_release);
        for (int32_t k = 0; k < kLevelCount; ++k) {
            Level& level = m_levels[size_t(k)];
            const int32_t x = int32_t(next[k].m_sampleOrigin[0]);
            const int32_t z = int32_t(next[k].m_sampleOrigin[1]);
            level.m_changed = uint8_t(x != level.m_storedOrigin[0] || z != level.m_storedOrigin[1] || m_force != 0);
            level.m_storedOrigin[0] = x;
            level.m_storedOrigin[1] = z;
            std::copy_n(next[k].m_snapped, 2, level.m_snapped);
            std::copy_n(next[k].m_normalisedOffset, 2, level.m_normalisedOffset);
            std::copy_n(next[k].m_sampleOrigin, 2, level.m_sampleOrigin);
        }
        m_force = 0;
        kz::thread::WorkManager::submit(getService<kz::thread::WorkManager>(), this);
    }
    if (m_state.load(std::memory_order_acquire) == StateReady)
        moveBlocks();
}

void TerrainBlockManagerGame::moveBlocks()
{
    for (Block& block : m_blocks) {
        if (block.m_object == nullptr)
            continue;
        const float* snapped = m_levels[size_t(block.m_level)].m_snapped;
        // Taking kGridOffset off again brings the blocks back to the focus: for a focus of 0,
        // level 0 is snapped to 42 and the centre block goes to -1.25. The y position stays 0
        // because the heights are in the vertex data.
        block.m_object->setPosition(
            Vector3<float>(block.m_offsetX + snapped[0] - kGridOffset, 0.0f, block.m_offsetZ + snapped[1] - kGridOffset));
        block.m_object->updateTransformMatrix();
        block.m_group->setPosition(Vector3<float>(block.m_offsetX + snapped[0], 0.0f, block.m_offsetZ + snapped[1]));
        block.m_group->updateOctree();
    }
    if (auto* texture = getService<VirtualTexture>())
        texture->setDetailFocus(m_levels[0].m_snapped[0] / 4096.0f, m_levels[0].m_snapped[1] / 4096.0f);
    // Comes last, since uploadBlocks may start as soon as it sees this state.
    m_state.store(StateMoved, std::memory_order_release);
}

// All blocks share m_window as scratch space, so they are computed one after another. It is sized
// for the centre's 104 × 104 samples; a ring block packs its 38 × 38 at the front.
void TerrainBlockManagerGame::computeBlock(Block& block)
{
    const Level& level = m_levels[size_t(block.m_level)];
    const int32_t step = int32_t(block.m_step);
    const int32_t n = block.m_side;
    // Dividing by step turns finest samples into samples of the block's level; the origin then
    // moves back by half the block and the level's adjustment. With the focus at 0, the centre
    // block starts at 4180 - 50 - 86 = 4044.
    int32_t x = int32_t(level.m_sampleOrigin[0] + 2.0f * block.m_offsetX) / step;
    int32_t z = int32_t(level.m_sampleOrigin[1] + 2.0f * block.m_offsetZ) / step;
    x -= (n - 2) / 2 + kReadAdjust[block.m_level];
    z -= (n - 2) / 2 + kReadAdjust[block.m_level];
    // Without a height source the terrain comes out flat at height zero.
    if (m_heights != nullptr)
        m_heights->readWindow(block.m_level, x, z, n + 1, m_window.data(), n + 1);
    else
        std::fill(m_window.begin(), m_window.end(), uint16_t(0));
    fillVertexData(m_window.data(), n, block.m_step, block.m_vertexData.data());
}

// Blocks of unchanged levels keep the bytes of an earlier turn. The release store at the end makes
// the new bytes visible to the thread whose acquire load sees the ready state.
int32_t TerrainBlockManagerGame::run()
{
    for (Block& block : m_blocks) {
        if (m_levels[size_t(block.m_level)].m_changed != 0)
            computeBlock(block);
    }
    m_state.store(StateReady, std::memory_order_release);
    return 0;
}

// Does nothing unless a turn has reached the moved state. It then uploads all blocks, including
// those of unchanged levels, and only the final store to idle lets update start another job that
// writes the vertex bytes.
void TerrainBlockManagerGame::uploadBlocks()
{
    if (m_state.load(std::memory_order_acquire) != StateMoved)
        return;
    ObjectConstantManager* constants = constantManager();
    for (Block& block : m_blocks) {
        if (block.m_mesh == nullptr)
            continue;
        if (VertexBuffer* vertices = block.m_mesh->getVertexBuffer()) {
            if (void* target = vertices->map(0)) {
                std::memcpy(target, block.m_vertexData.data(), block.m_vertexData.size());
                vertices->unmap();
            }
        }
        if (constants == nullptr)
            continue;
        // The block's buffer, from range 1 of the low-detail geometry shader, is made on its first
        // upload: the constant manager makes buffers on the Render thread only.
        ShaderConstantBuffer* buffer = constants->findConstantBuffer(block.m_mesh, block.m_object);
        if (buffer == nullptr)
            buffer = constants->createShaderConstantBuffer(block.m_mesh, block.m_object, m_shaders[kGeometryLow].get(),
                                                           1, true);
        if (buffer == nullptr)
            continue;
        // The buffer copies all its vertex registers: the eight values lead a zeroed block.
        std::vector<float> registers(size_t(buffer->getVertexRegisters()) * 4 + 8, 0.0f);
        // The eight extra floats leave room for these values however few vertex registers the
        // buffer reports.
        blockConstants(block, m_levels[size_t(block.m_level)].m_normalisedOffset, registers.data());
        buffer->writeVertex(registers.data());
    }
    m_state.store(StateIdle, std::memory_order_release);
}

void TerrainBlockManagerGame::setVisible(bool visible)
{
    for (Block& block : m_blocks) {
        if (block.m_object == nullptr)
            continue;
        const uint16_t flags = block.m_object->getFlags();
        block.m_object->setFlags(visible ? uint16_t(flags & ~OBJECT_FLAG_HIDE) : uint16_t(flags | OBJECT_FLAG_HIDE));
    }
}

// The table is stored on each call, but the blocks are added or removed only when attach differs
// from the current state. Detaching removes them from the table passed in, so that must be the one
// they were added to.
void TerrainBlockManagerGame::setSceneTable(bool attach, void* table)
{
    m_sceneTable = table;
    if (uint8_t(attach) == m_attached)
        return;
    m_attached = uint8_t(attach);
    if (table == nullptr)
        return;
    for (Block& block : m_blocks) {
        if (block.m_group == nullptr)
            continue;
        if (attach)
            octreeOf(table)->addObject(block.m_group);
        else
            octreeOf(table)->removeObject(block.m_group);
    }
}

} // namespace kz::graphics::engine
