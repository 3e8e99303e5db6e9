/*
 * Tests the registry that feeds decal polygons to a terrain height map as stamps, or to a block
 * renderer as ground decals. A Stamp builds a square textured polygon and turns it into a request;
 * addOrUpdate passes that to the registry, and a TerrainHeightMap built on the same registry shows
 * the result when samples are read. Expected values come from heightFunction, the formula behind
 * the fixture files, so the height of unstamped ground is known exactly. The address of a stamp's
 * polygon data is its identity in getStampOrder, collectInRadius and remove.
 */
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"

#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace registrytest {

using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalPoint;
using kz::graphics::engine::TerrainHeightMap;
using kz::graphics::engine::TerrainModificationRegistry;
using kz::graphics::engine::TerrainModificationRequest;
using terraintest::heightFunction;

// A square stamp of edge 2·half centred on the ground point (x, z), with a 4 × 4 one-byte texture
// of the given value and texture coordinates spanning it once.
class Stamp {
public:
    // With setHeight the ground under the stamp takes the level given as p2 of the request;
    // without it the texture value, weighted by p1, is added to the ground.
    Stamp(float x, float z, float half, uint8_t texel, bool setHeight) : m_x(x), m_z(z)
    {
        auto* texture = new kz::graphics::Texture(1, "stamp", 4, 4, 5, nullptr, 0, 1);
        // attachLevels supplies the pixel storage, so it has to run before the fill; 4 × 4 texels
        // of one byte make the 16 bytes written.
        uint8_t* pixels = kz::graphics::TextureDataSW::attachLevels(*texture).getLevel0()->m_pixels;
        std::fill(pixels, pixels + 16, texel);
        auto* material = new kz::graphics::Material();
        material->setTexture(0, texture);
        // Each object is released once its holder has it: the material then keeps the texture
        // alive, and m_data keeps the material.
        texture->release();
        m_data.setMaterial(material);
        material->release();
        DecalPolygon& polygon = m_data.addPolygon();
        for (const auto& [px, pz] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}})
            polygon.m_points.push_back(DecalPoint{px, pz, 1.0f, 1.0f});
        polygon.m_placement.setTranslate(kz::Vector3<float>(x, 0.0f, z));
        // The corners are given around the origin and moved by the placement, so the vertices hold
        // ground coordinates only after rebuild, and the texture coordinates have to be set after
        // it. With x = 100 and half = 5, a vertex at 95 gets u = 0 and one at 105 gets u = 1.
        m_data.rebuild();
        for (auto& vertex : m_data.vertices()) {
            vertex.u = (vertex.x - (x - half)) / (2.0f * half);
            vertex.v = (vertex.z - (z - half)) / (2.0f * half);
            // The fourth colour component is the blend weight; at 1 only p1 scales the texture.
            vertex.colour[3] = 1.0f;
        }
        if (setHeight)
            m_data.setFlags(m_data.getFlags() | TerrainModificationRegistry::FlagSetHeight);
    }

    // The request points at m_data, so the Stamp must stay alive and in place while the request is
    // in use.
    TerrainModificationRequest request(float p1, float p2, int64_t orderKey)
    {
        TerrainModificationRequest r;
        r.object = &m_data;
        r.x = m_x;
        r.z = m_z;
        r.p1 = p1;
        r.p2 = p2;
        r.isHeightStamp = true;
        r.orderKey = orderKey;
        return r;
    }

    DecalPolygonData m_data;
    float m_x;
    float m_z;
};

// The signed high word decides first and the unsigned low word breaks ties. (0, 0xFFFFFFFF) gives
// 4294967295, one below (1, 0), and (-1, 5) is negative, so it sorts before both.
int64_t orderKey(int32_t high, uint32_t low)
{
    return int64_t((uint64_t(uint32_t(high)) << 32) | low);
}

// Level-0 sample index of a ground coordinate on the default-size terrain.
int32_t sampleOf(float world)
{
    // The ground runs from -2048 to 2048 with two samples per unit: 100 maps to 4296 and -300 to
    // 3496. The cast truncates, so callers pass multiples of 0.5 to hit a sample exactly.
    return int32_t((world + 2048.0f) * 2.0f);
}

class RegistryTest : public testing::Test {
protected:
    // Declared before the registry so that the drive is mounted first and unmounted last. The maps
    // are locals of the tests and go before both.
    terraintest::MountedHeightFiles m_files;
    TerrainModificationRegistry m_registry;
};

TEST_F(RegistryTest, StampsBurnInAscendingOrderKeyAndReSortWhenUpdated)
{
    TerrainHeightMap map("hm:/terrain.game", &m_registry);
    Stamp high1(100.0f, 200.0f, 5.0f, 0, true);
    Stamp high0(100.0f, 200.0f, 5.0f, 0, true);
    Stamp negative(100.0f, 200.0f, 5.0f, 0, true);
    const int32_t i = sampleOf(100.0f);
    const int32_t j = sampleOf(200.0f);
    // Reading once before any stamp exists means the later reads also prove that addOrUpdate
    // discards heights already decoded.
    EXPECT_EQ(map.sample(i, j), heightFunction(i, j));

    m_registry.addOrUpdate(high1.request(0.0f, 3000.0f, orderKey(1, 0)));
    m_registry.addOrUpdate(high0.request(0.0f, 2000.0f, orderKey(0, 0xFFFFFFFFu)));
    m_registry.addOrUpdate(negative.request(0.0f, 1000.0f, orderKey(-1, 5)));
    // The stamps were added in descending key order, so this order can only come from sorting.
    const std::vector<DecalPolygonData*> order = {&negative.m_data, &high0.m_data, &high1.m_data};
    EXPECT_EQ(m_registry.getStampOrder(), order);
    // The last stamp burnt sets the level.
    EXPECT_EQ(map.sample(i, j), 3000);

    // Updating a stamp re-sorts it and empties the tiles under it: the next read decodes again.
    m_registry.addOrUpdate(high1.request(0.0f, 3000.0f, orderKey(-2, 0)));
    // Key (-2, 0) moves high1 to the front, which leaves high0 as the last one burnt and its 2000
    // as the visible level.
    const std::vector<DecalPolygonData*> updated = {&high1.m_data, &negative.m_data, &high0.m_data};
    EXPECT_EQ(m_registry.getStampOrder(), updated);
    EXPECT_EQ(map.sample(i, j), 2000);
    m_registry.addOrUpdate(high0.request(0.0f, 2400.0f, orderKey(0, 0xFFFFFFFFu)));
    EXPECT_EQ(map.sample(i, j), 2400);

    // The second removal finds nothing and must leave the count at 2. With high0 gone, negative
    // burns last and its 1000 shows; once all are removed the file's own height returns.
    m_registry.remove(&high0.m_data, true);
    m_registry.remove(&high0.m_data, true);
    EXPECT_EQ(m_registry.getStampCount(), 2);
    EXPECT_EQ(map.sample(i, j), 1000);
    m_registry.remove(&negative.m_data, true);
    m_registry.remove(&high1.m_data, true);
    EXPECT_EQ(map.sample(i, j), heightFunction(i, j));
}

TEST_F(RegistryTest, ASetHeightStampLevelsTheGroundUnderIt)
{
    TerrainHeightMap map("hm:/terrain.game", &m_registry);
    Stamp stamp(-300.0f, 150.0f, 8.0f, 0, true);
    m_registry.addOrUpdate(stamp.request(0.0f, 20000.0f, 0));
    // A 16-bit sample spans 0 to 512 units, so 20000 becomes about 156.25.
    const float level = 20000.0f / 65535.0f * 512.0f;
    // Inside, away from the rim: the level; a little outside: the ground as it was.
    for (float dx : {-7.0f, -3.5f, 0.0f, 2.25f, 7.0f}) {
        // The offsets stay one unit, or two samples, inside the half edge of 8. The offset 2.25
        // falls between two samples, so interpolation is covered as well.
        for (float dz : {-7.0f, 0.5f, 7.0f})
            EXPECT_NEAR(map.getHeightAt(-300.0f + dx, 150.0f + dz, 4096.0f, true), level, 1e-3) << dx << "," << dz;
    }
    // One unit beyond the edge the raw samples are compared, which must match exactly and not just
    // within a tolerance.
    for (float dx : {-9.0f, 9.0f}) {
        const int32_t i = sampleOf(-300.0f + dx);
        const int32_t j = sampleOf(150.0f);
        EXPECT_EQ(map.sample(i, j), heightFunction(i, j)) << dx;
    }
}

TEST_F(RegistryTest, ABlendStampMovesTheGroundByTheWeightedTexture)
{
    TerrainHeightMap map("hm:/terrain.game", &m_registry);
    // Texture 255, weight 1, p1 1: (65280 − 32768) × ((255 << 16) >> 12) / 16384 = 8096.
    Stamp raise(500.0f, -500.0f, 6.0f, 255, false);
    m_registry.addOrUpdate(raise.request(1.0f, 0.0f, 0));
    // Texture 0, p1 0.5: w = 127, (0 − 32768) × 2032 / 16384 = −4064.
    Stamp lower(-600.0f, -700.0f, 6.0f, 0, false);
    m_registry.addOrUpdate(lower.request(0.5f, 0.0f, 0));
    // The offsets are in samples: 9 of them are 4.5 units, inside the half edge of 6. The centre
    // of the raised stamp is sample (5096, 3096), where 19980 becomes 28076.
    for (int32_t d : {-8, 0, 5, 9}) {
        const int32_t i = sampleOf(500.0f) + d;
        const int32_t j = sampleOf(-500.0f) - d;
        EXPECT_EQ(map.sample(i, j), uint16_t(heightFunction(i, j) + 8096)) << d;
        const int32_t k = sampleOf(-600.0f) + d;
        const int32_t l = sampleOf(-700.0f) + d;
        EXPECT_EQ(map.sample(k, l), uint16_t(heightFunction(k, l) - 4064)) << d;
    }
    const int32_t i = sampleOf(500.0f);
    const int32_t j = sampleOf(-500.0f);
    EXPECT_NEAR(map.getHeightAt(500.0f, -500.0f, 4096.0f, true), (heightFunction(i, j) + 8096) / 65535.0f * 512.0f,
        1e-3);
    // Coarser levels are burnt too.
    uint16_t coarse = 0;
    // A level-1 step covers three level-0 samples, so (5096, 3096) becomes (1698, 1032), which is
    // level-0 sample (5094, 3096) and still under the stamp.
    map.readRect(1, i / 3, j / 3, 1, &coarse, 1);
    EXPECT_EQ(coarse, uint16_t(terraintest::levelSample(1, i / 3, j / 3) + 8096));
}

TEST_F(RegistryTest, StampsWithoutATextureOrMeshAreSkipped)
{
    TerrainHeightMap map("hm:/terrain.game", &m_registry);
    Stamp noTexture(0.0f, 0.0f, 5.0f, 0, true);
    // The texture is taken away after construction, so the mesh is intact and the missing texture
    // is the sole reason to skip this stamp.
    noTexture.m_data.getMaterial()->setTexture(0, nullptr);
    Stamp noMesh(0.0f, 0.0f, 5.0f, 0, true);
    noMesh.m_data.vertices().clear();
    // A texture of two bytes a texel is not a stamp texture either.
    Stamp wideTexels(0.0f, 0.0f, 5.0f, 0, true);
    auto* wide = new kz::graphics::Texture(1, "wide", 4, 4, 3, nullptr, 0, 1);
    kz::graphics::TextureDataSW::attachLevels(*wide);
    wideTexels.m_data.getMaterial()->setTexture(0, wide);
    wide->release();
    // Capturing starts before the stamps are added and ends after the read, so a message from
    // either step is caught.
    zvtest::LogCapture capture;
    m_registry.addOrUpdate(noTexture.request(0.0f, 1000.0f, 0));
    m_registry.addOrUpdate(noMesh.request(0.0f, 1000.0f, 1));
    m_registry.addOrUpdate(wideTexels.request(0.0f, 1000.0f, 2));
    const int32_t i = sampleOf(0.0f);
    // All three ask for level 1000, so burning any of them would replace the 20980 expected at
    // sample (4096, 4096).
    EXPECT_EQ(map.sample(i, i), heightFunction(i, i));
    // The message may appear once at most, however often the stamp is passed over.
    EXPECT_LE(zvtest::countInLog(capture.finish(), "not one byte per texel"), 1);
}

TEST_F(RegistryTest, CollectInRadiusFiltersByDistanceAndMask)
{
    Stamp a(0.0f, 0.0f, 2.0f, 0, false);
    Stamp b(20.0f, 0.0f, 2.0f, 0, true);
    Stamp c(-1000.0f, 500.0f, 2.0f, 0, false);
    for (Stamp* stamp : {&a, &b, &c})
        m_registry.addOrUpdate(stamp->request(1.0f, 0.0f, 0));
    struct Case {
        float x, z, radius;
        uint32_t mask;
        std::vector<DecalPolygonData*> expected;
    };
    // The search adds the stamp's own radius to the given one. The cases around c use this: its
    // centre lies radius + 1 away, so a search radius of 1.5 reaches it and 0.5 does not.
    const float radius = a.m_data.getRadius();
    ASSERT_GT(radius, 2.0f);
    // Mask 0 accepts every stamp; otherwise the stamp must carry the flag, which leaves b alone
    // for FlagSetHeight and nothing for 0x40000000.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0, {&a.m_data}},
        {10.0f, 0.0f, 10.0f, 0, {&a.m_data, &b.m_data}},
        {10.0f, 0.0f, 10.0f, TerrainModificationRegistry::FlagSetHeight, {&b.m_data}},
        {10.0f, 0.0f, 10.0f, 0x40000000u, {}},
        {-1000.0f, 500.0f + radius + 1.0f, 1.5f, 0, {&c.m_data}},
        {-1000.0f, 500.0f + radius + 1.0f, 0.5f, 0, {}},
        {0.0f, 0.0f, 5000.0f, 0, {&a.m_data, &b.m_data, &c.m_data}},
    };
    for (const Case& test : cases) {
        std::vector<DecalPolygonData*> found;
        m_registry.collectInRadius(found, test.x, test.z, test.radius, test.mask);
        // The order of the results is not part of the contract tested here, so both lists are
        // sorted by address before comparing.
        std::sort(found.begin(), found.end());
        std::vector<DecalPolygonData*> expected = test.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << test.x << "," << test.z << " r " << test.radius << " mask " << test.mask;
        EXPECT_GE(found.capacity(), 256u);
    }
    m_registry.remove(&b.m_data, true);
    std::vector<DecalPolygonData*> found;
    m_registry.collectInRadius(found, 10.0f, 0.0f, 10.0f, 0);
    EXPECT_EQ(found, std::vector<DecalPolygonData*>{&a.m_data});
}

// Ground decals go to the block renderer's two calls; without one they do nothing.
TEST_F(RegistryTest, DecalsGoToTheBlockRenderer)
{
    // Records each call as text, so that both the order of the calls and the record passed with
    // them can be compared.
    struct Renderer : kz::graphics::engine::TerrainDecalRenderer {
        bool addObjectDecal(const kz::graphics::engine::TerrainModificationRecord& record) override
        {
            calls.push_back("add " + std::to_string(record.originX) + " " + std::to_string(int(record.p1)));
            return true;
        }
        void removeObjectDecal(const kz::graphics::engine::TerrainModificationRecord& record) override
        {
            calls.push_back("remove " + std::to_string(record.originX) + " " + std::to_string(int(record.p1)));
        }
        std::vector<std::string> calls;
    };
    Stamp decal(10.0f, 10.0f, 2.0f, 0, false);
    TerrainModificationRequest request = decal.request(3.0f, 0.0f, 0);
    request.isHeightStamp = false;
    // Without a renderer the request is refused, and the remove that follows must cope with an
    // object that was never added.
    EXPECT_FALSE(m_registry.addOrUpdate(request));
    m_registry.remove(&decal.m_data, false);

    Renderer renderer;
    m_registry.setBlockRenderer(&renderer);
    EXPECT_TRUE(m_registry.addOrUpdate(request));
    request.p1 = 4.0f;
    request.x = 11.0f;
    EXPECT_TRUE(m_registry.addOrUpdate(request));
    m_registry.remove(&decal.m_data, false);
    m_registry.remove(&decal.m_data, false);
    // originX is in samples: 10 gives 4116 and 11 gives 4118. The update first removes the decal
    // with its old record and then adds the new one; the second remove makes no call.
    const std::vector<std::string> expected = {"add 4116 3", "remove 4116 3", "add 4118 4", "remove 4118 4"};
    EXPECT_EQ(renderer.calls, expected);
    EXPECT_EQ(m_registry.getStampCount(), 0);
    // The renderer is a local and dies before the fixture's registry, so the pointer must be
    // cleared here.
    m_registry.setBlockRenderer(nullptr);
}

// The registry and the map may go in either order.
TEST_F(RegistryTest, MapAndRegistryDetachFromEachOther)
{
    auto registry = std::make_unique<TerrainModificationRegistry>();
    auto map = std::make_unique<TerrainHeightMap>("hm:/terrain.game", registry.get());
    EXPECT_EQ(registry->getHeightMap(), map.get());
    registry.reset();
    // The map drops its pointer when the registry dies and goes on reading plain heights from the
    // file.
    EXPECT_EQ(map->getRegistry(), nullptr);
    EXPECT_EQ(map->sample(5, 5), heightFunction(5, 5));

    registry = std::make_unique<TerrainModificationRegistry>();
    map = std::make_unique<TerrainHeightMap>("hm:/terrain.game", registry.get());
    map.reset();
    EXPECT_EQ(registry->getHeightMap(), nullptr);
    Stamp stamp(0.0f, 0.0f, 3.0f, 0, true);
    // A registry whose map is gone still accepts stamps.
    EXPECT_TRUE(registry->addOrUpdate(stamp.request(0.0f, 100.0f, 0)));
}

} // namespace registrytest
