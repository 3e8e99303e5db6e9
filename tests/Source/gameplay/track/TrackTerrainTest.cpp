// The track's terrain joins: heights, block activation around a bike, the reset and the registry
// service.
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <utility>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_terrain_test {

using kz::graphics::engine::TerrainObject;
using Vec3 = kz::Vector3<float>;

// The test track with the height fixture's terrain (default size) filed in its base world.
class TrackTerrain : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_files = std::make_unique<terraintest::MountedHeightFiles>();
        m_terrain = new TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        m_terrain->setDataPath("hm:/");
        m_terrain->loadHeightMap();
    }
    void TearDown() override
    {
        // The track looks at its world objects as it goes; one filed without a scene group is then
        // only forgotten, and the test releases it.
        m_track.reset();
        m_terrain->release();
        m_files.reset();
        BikeTrackFixture::TearDown();
    }
    void fileTerrain() { m_track->fileWorldObject(0x7E44A1u, m_terrain, 0); }

    std::set<std::pair<int32_t, int32_t>> blocksWithBodies() const
    {
        std::set<std::pair<int32_t, int32_t>> blocks;
        for (int32_t bz = 0; bz < 256; ++bz) {
            for (int32_t bx = 0; bx < 256; ++bx) {
                if (m_terrain->getBlockBody(bx, bz) != nullptr)
                    blocks.insert({bx, bz});
            }
        }
        return blocks;
    }

    std::unique_ptr<terraintest::MountedHeightFiles> m_files;
    TerrainObject* m_terrain = nullptr;
};

TEST_F(TrackTerrain, HeightsComeFromTheTerrain)
{
    const Vec3 point(12.25f, 40.0f, -30.5f);
    EXPECT_EQ(m_track->getTerrainHeight(point, true), std::numeric_limits<float>::lowest());
    fileTerrain();
    const float gx = 12.25f * 2.0f + 4096.0f;
    const float gz = -30.5f * 2.0f + 4096.0f;
    const float fx = gx - float(int(gx));
    const float expected = (terraintest::heightFunction(int(gx), int(gz)) * (1 - fx)
                               + terraintest::heightFunction(int(gx) + 1, int(gz)) * fx)
        / 65535.0f * 512.0f;
    EXPECT_NEAR(m_track->getTerrainHeight(point, true), expected, 1e-3);
    // Not blocking: the tile is resident now.
    EXPECT_NEAR(m_track->getTerrainHeight(point, false), expected, 1e-3);
}

TEST_F(TrackTerrain, ActivationAroundABikeBuildsAndWaitsForItsBlocks)
{
    fileTerrain();
    Bike& bike = localBike(0, 1);
    const Vec3 at = bike.getBikeBodyPosition();
    m_track->activateObjectsInSphere(true, at, 60.0f, 0.0f, 0.0f, true, 30.0f, false, 1, false);
    const std::set<std::pair<int32_t, int32_t>> bodies = blocksWithBodies();
    ASSERT_FALSE(bodies.empty());
    // The block under the bike, and every block whose centre is within the bike's reach.
    EXPECT_EQ(bodies.count({int32_t(at.x / 16.0f + 128.0f), int32_t(at.z / 16.0f + 128.0f)}), 1u);
    for (const auto& [bx, bz] : bodies) {
        const float dx = at.x - (float(bx) - 128.0f) * 16.0f - 8.0f;
        const float dz = at.z - (float(bz) - 128.0f) * 16.0f - 8.0f;
        EXPECT_LT(dx * dx + dz * dz, 30.0f * 30.0f);
    }

    // The reset drops them and empties the block window.
    m_track->activateObjectsInSphere(true, at, 0.0f, 0.0f, 0.0f, true, 30.0f, false, 1, false);
    EXPECT_TRUE(blocksWithBodies().empty());
    EXPECT_EQ(m_terrain->getBlockBox().minX, 65536);
    EXPECT_EQ(TerrainObject::getActiveBlockCount(), 0);
}

TEST_F(TrackTerrain, TheTrackOwnsTheModificationRegistryService)
{
    ASSERT_NE(m_track->getTerrainModifications(), nullptr);
    if (kz::g_serviceRegistry != nullptr) {
        EXPECT_EQ(kz::getService(kz::ServiceTerrainModificationRegistry), m_track->getTerrainModifications());
    }
}

} // namespace track_terrain_test
