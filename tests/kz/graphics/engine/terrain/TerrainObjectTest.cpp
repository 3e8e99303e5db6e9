/*
 * Tests the terrain object from its serialized record to its physics bodies. The fixture joins a
 * base record written by the engine with a terrain record from a file and calls read; readAfter
 * then continues on the same stream and loads the height map and foliage heights from the data
 * path. The stream position is therefore shared between the two calls, and readAfter has to follow
 * a read. Other tests feed in damaged records, check the heading function, and hide and show a
 * terrain while watching a real Bullet world.
 */
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace terrainobjecttest {

using kz::graphics::engine::TerrainObject;

// Binary mode and the stream buffer iterators keep every byte, including whitespace and zeros. A
// file that can't be opened gives an empty string.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A physics world as the program registers it (service 38).
struct PhysicsWorld {
    // The order of the members matters: the world takes pointers to the four above it, and the
    // wrapper takes one to the world, so each must be built after what it uses and destroyed
    // before it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    kz::PhysicsSolver solver;
    kz::PhysicsDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    kz::BulletWorld bullet{&world};

    PhysicsWorld()
    {
        world.setGravity(btVector3(0, -10, 0));
        kz::registerService(&bullet, kz::ServicePhysicsWorld);
    }
    // Runs before the members are destroyed, so the service is withdrawn while the world still
    // exists.
    ~PhysicsWorld() { kz::unregisterService(kz::ServicePhysicsWorld); }

    // Bullet's findLinearSearch returns the array size when the object is absent, so any smaller
    // index means it is present. Only the address is compared.
    bool holds(const btCollisionObject* object) const
    {
        return world.getCollisionObjectArray().findLinearSearch(const_cast<btCollisionObject*>(object))
            < world.getNumCollisionObjects();
    }
};

// A terrain read from the base record (written by the engine, name "terrain") followed by the
// script's own record; the data path is "hm:/" unless another is given.
class TerrainFixture : public testing::Test {
protected:
    // The caller owns the returned terrain and must release it. The outcome of read goes to
    // m_readOk, and m_in is left where read stopped, ready for readAfter.
    TerrainObject* readTerrain(const std::string& dataPath = "")
    {
        auto* named = new TerrainObject();
        named->setName(kz::HashKey("terrain", true));
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        // The qualified call writes the base part alone, since the terrain part comes from the
        // file.
        EXPECT_TRUE(named->BaseObject::write(out));
        named->release();
        std::string record = fileBytes(terraintest::heightFiles() / "terrain.record");
        if (!dataPath.empty()) {
            // The data path key: hash, length and text.
            const uint32_t hash = kz::HashKey(dataPath.c_str(), true).getHash();
            // Four hash bytes, lowest first, then a two-byte length of which only the low byte is
            // set, so a path may have up to 255 characters.
            std::string key(6, '\0');
            for (int i = 0; i < 4; ++i)
                key[i] = char(hash >> (8 * i));
            key[4] = char(dataPath.size());
            key += dataPath;
            // Keeps the four bytes of the size, then swaps the old key, six bytes of header and
            // the four characters of "hm:/", for the new one. For "hm:/nofoliage/" 20 bytes
            // replace 10.
            record = record.substr(0, 4) + key + record.substr(4 + 6 + 4);
        }
        out.write(record.data(), int(record.size()));
        m_bytes.assign(out.getData(), out.getData() + out.getSize());
        // The stream reads m_bytes in place without owning it, so the buffer is a member declared
        // before the stream and outlives it.
        m_in = std::make_unique<kz::MemoryStream>(m_bytes.data(), int(m_bytes.size()),
            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        auto* terrain = new TerrainObject();
        m_readOk = terrain->read(*m_in);
        return terrain;
    }

    kz::ServiceRegistry m_services;
    terraintest::MountedHeightFiles m_files;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<kz::MemoryStream> m_in;
    bool m_readOk = false;
};

TEST_F(TerrainFixture, TheRecordReadsToItsFields)
{
    TerrainObject* terrain = readTerrain();
    ASSERT_TRUE(m_readOk);
    EXPECT_EQ(terrain->getSize(), 2048.0f);
    EXPECT_EQ(std::string(terrain->getDataPath().getData()), "hm:/");
    EXPECT_EQ(terrain->getDetailMaterialA(), 1111u);
    EXPECT_EQ(terrain->getDetailMaterialB(), 2222u);
    EXPECT_EQ(terrain->getValue2(), 33);
    // The field is signed, so these bits read as -2.
    EXPECT_EQ(terrain->getValue3(), int32_t(0xFFFFFFFE));
    EXPECT_EQ(terrain->getSubType(), kz::OBJECT_TYPE_TERRAIN);
    EXPECT_NE(terrain->getFlags() & kz::OBJECT_FLAG_TERRAIN_DECAL, 0);

    // readAfter: the height map of "hm:/terrain.game", the foliage heights, and the trailing byte
    // (not 0xFF) left in the stream.
    ASSERT_TRUE(terrain->readAfter(*m_in));
    int next = 0;
    ASSERT_TRUE(m_in->peek(next));
    // readAfter has to look at this byte to tell it from the marker, yet must leave it for the
    // next reader.
    EXPECT_EQ(next, 0x42);
    ASSERT_NE(terrain->getHeightMap(), nullptr);
    EXPECT_TRUE(terrain->getHeightMap()->isValid());
    // Size 2048: a world unit is four samples.
    const float expected = terraintest::heightFunction(4096 + 40, 4096 - 80) / 65535.0f * 512.0f;
    // The point (10, -20) is sample (4136, 4016), whose value 20820 gives about 162.66. The y of
    // 99 must have no influence.
    EXPECT_NEAR(terrain->getHeightAt(kz::Vector3<float>(10.0f, 99.0f, -20.0f), true), expected, 1e-3);
    // The fixture's foliage heights are a quarter of the cell index.
    EXPECT_EQ(terrain->getCellHeight(1000), 250.0f);
    // Cells lie 128 to a row and 16 units apart, with column and row 64 at the origin. Index 454
    // is row 3, column 70, so its centre is (96, 113.5, -976).
    const kz::Vector3<float> centre = terrain->getCellCentre(3 * 128 + 70);
    EXPECT_EQ(centre.x, 16.0f * 6);
    EXPECT_EQ(centre.y, float(3 * 128 + 70) / 4);
    EXPECT_EQ(centre.z, 16.0f * (3 - 64));
    terrain->release();
}

// A clone is a terrain read back from the record the serializer writes.
TEST_F(TerrainFixture, ACloneIsANewTerrainOfTheSameRecord)
{
    // Registered before cloning, because the clone is created by reading a record back.
    kz::graphics::engine::registerTerrainKinds();
    TerrainObject* terrain = readTerrain();
    ASSERT_TRUE(m_readOk);
    kz::BaseObject* copy = terrain->clone(false, 0);
    auto* clone = dynamic_cast<TerrainObject*>(copy);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, terrain);
    EXPECT_EQ(clone->getSize(), 2048.0f);
    EXPECT_EQ(std::string(clone->getDataPath().getData()), "hm:/");
    EXPECT_EQ(clone->getDetailMaterialA(), 1111u);
    EXPECT_EQ(clone->getDetailMaterialB(), 2222u);
    EXPECT_EQ(clone->getValue2(), 33);
    EXPECT_EQ(clone->getValue3(), int32_t(0xFFFFFFFE));
    EXPECT_EQ(clone->getName().getHash(), kz::HashKey("terrain").getHash());
    // The clone carries its own reference, so both objects have to be released.
    copy->release();
    terrain->release();
}

TEST_F(TerrainFixture, ReadAfterSkipsTheTrailerMarkerAndItsVersion)
{
    TerrainObject* terrain = readTerrain();
    ASSERT_TRUE(m_readOk);
    // Replace the trailing byte by the marker and a version byte, then one more byte.
    m_bytes.back() = 0xFF;
    m_bytes.push_back(64);
    m_bytes.push_back(0x17);
    // Growing m_bytes may have moved its storage, which m_in still points into, so a new stream is
    // made over the current buffer.
    kz::MemoryStream in(m_bytes.data(), int(m_bytes.size()), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // The last three bytes are marker, version and 0x17; starting at the marker, readAfter must
    // consume exactly two.
    in.setReadPosition(int(m_bytes.size()) - 3);
    ASSERT_TRUE(terrain->readAfter(in));
    int next = 0;
    ASSERT_TRUE(in.peek(next));
    EXPECT_EQ(next, 0x17);
    terrain->release();
}

TEST_F(TerrainFixture, MissingFoliageHeightsFailTheReadWithTheErrorLogged)
{
    // "hm:/nofoliage/" holds neither the height file nor the foliage files.
    TerrainObject* terrain = readTerrain("hm:/nofoliage/");
    // read succeeds even with this path, so the failure below belongs to readAfter alone.
    ASSERT_TRUE(m_readOk);
    zvtest::LogCapture capture;
    EXPECT_FALSE(terrain->readAfter(*m_in));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("FOLIAGE HMAP NOT FOUND!"), std::string::npos) << log;
    // A terrain whose readAfter failed can still be asked for a height and answers 0.
    EXPECT_EQ(terrain->getHeightAt(kz::Vector3<float>(0.0f, 0.0f, 0.0f), true), 0.0f);
    terrain->release();
}

TEST_F(TerrainFixture, RecordsCutShortOrWithABadSizeAreRefused)
{
    auto* named = new TerrainObject();
    kz::MemoryStream base(kz::BaseStream::FLAG_BINARY);
    named->BaseObject::write(base);
    named->release();
    const std::string record = fileBytes(terraintest::heightFiles() / "terrain.record");
    std::string badSize = record;
    // The explicit length is needed because the text begins with zero bytes, which would otherwise
    // end it at once.
    badSize.replace(0, 4, std::string("\x00\x00\xc0\x7f", 4));  // NaN
    // The cuts fall inside the size, after two of the four path characters, and among the fields
    // behind the path.
    for (const std::string& body : {record.substr(0, 3), record.substr(0, 12), record.substr(0, 30), badSize}) {
        // The base record stays whole, so a refusal can only come from the terrain part.
        std::vector<uint8_t> bytes(base.getData(), base.getData() + base.getSize());
        bytes.insert(bytes.end(), body.begin(), body.end());
        kz::MemoryStream in(bytes.data(), int(bytes.size()), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        zvtest::LogCapture capture;
        auto* terrain = new TerrainObject();
        EXPECT_FALSE(terrain->read(in)) << body.size();
        EXPECT_NE(capture.finish().find("terrain record"), std::string::npos);
        terrain->release();
    }
}

TEST(TerrainObject, HeadingTable)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    struct Case {
        float x, z, heading;
    };
    // Headings run from +x towards +z within 0 to 2π, so (1, -1) gives 7π/4 and not -π/4. An x as
    // small as 5e-7 counts as zero: with z = 0 the heading is then π/2, where atan2 would give
    // about 0.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, kPi / 4},
        {1.0f, -1.0f, 2 * kPi - kPi / 4},
        {-1.0f, 1.0f, kPi - kPi / 4},
        {-1.0f, -1.0f, kPi + kPi / 4},
        {-1.0f, 0.0f, kPi},
        {0.0f, 1.0f, kPi / 2},
        {5e-7f, 0.0f, kPi / 2},
        {-5e-7f, -2.0f, 4.712389f},
        {0.0f, -1.0f, 4.712389f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TerrainObject::headingOf(c.x, c.z), c.heading, 1e-6) << c.x << "," << c.z;
}

// Flag 0x20 takes every block body out of the world; clearing it puts them back with the block
// group and mask.
TEST_F(TerrainFixture, TheHiddenFlagTakesTheBodiesOutOfThePhysicsWorld)
{
    // Set up before the terrain so that the world is registered when blocks are activated and
    // still exists when the terrain is released.
    PhysicsWorld physics;
    TerrainObject* terrain = readTerrain();
    ASSERT_TRUE(terrain->readAfter(*m_in));
    terrain->activateBlocksInRadius(true, kz::Vector3<float>(0.0f, 0.0f, 0.0f), 20.0f, true);
    std::vector<btRigidBody*> bodies;
    for (int32_t bz = 0; bz < 256; ++bz) {
        for (int32_t bx = 0; bx < 256; ++bx) {
            // Blocks that are not active have no body and return null.
            if (btRigidBody* body = terrain->getBlockBody(bx, bz))
                bodies.push_back(body);
        }
    }
    ASSERT_FALSE(bodies.empty());
    for (btRigidBody* body : bodies)
        EXPECT_TRUE(physics.holds(body));

    // The flag is followed by updateVisibility, after which the bodies must have left the world.
    // The pointers are kept to check that the same bodies come back later.
    terrain->setFlags(terrain->getFlags() | kz::OBJECT_FLAG_HIDE);
    terrain->updateVisibility(nullptr);
    EXPECT_FALSE(terrain->isPhysicsEnabled());
    for (btRigidBody* body : bodies)
        EXPECT_FALSE(physics.holds(body));
    terrain->setFlags(terrain->getFlags() & ~kz::OBJECT_FLAG_HIDE);
    terrain->updateVisibility(nullptr);
    EXPECT_TRUE(terrain->isPhysicsEnabled());
    EXPECT_EQ(terrain->getCullCounter(), 2);
    for (btRigidBody* body : bodies) {
        // This has to be an ASSERT: a body outside the world has no broadphase handle, and the
        // next lines dereference it. Bullet makes a new handle on each insertion, so group and
        // mask must be passed again when the body returns.
        ASSERT_TRUE(physics.holds(body));
        EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterGroup, TerrainObject::kBlockGroup);
        EXPECT_EQ(body->getBroadphaseHandle()->m_collisionFilterMask, TerrainObject::kBlockMask);
        EXPECT_EQ(kz::BulletWorld::getOwner(body), terrain);
    }
    terrain->release();
    // The count is static, shared by all terrains, so it reaches 0 only if the release gave back
    // every block.
    EXPECT_EQ(TerrainObject::getActiveBlockCount(), 0);
}

} // namespace terrainobjecttest
