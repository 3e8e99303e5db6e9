// Rays against the terrain's collision blocks beside the same rays against one height field.
// A height file of rolling hills is written for the run; a terrain over it activates the blocks
// around the origin; a 9 × 9 window of them goes into one collision world, and one
// btHeightfieldTerrainShape over float heights equal to the blocks' vertices (every second
// sample, the same quad diagonals) into another. 10,000 rays, vertical and slanted, are cast in
// each world; their hit points must agree within 0.01 before anything is timed.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"

#include "zvBenchRatio.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::TerrainObject;

constexpr int kTile = 256;
constexpr int kRays = 10000;
// The window: blocks 124 to 132 on both axes, world -64 to 80.
constexpr int kFirstBlock = 124;
constexpr int kWindow = 9;
// Block 128 starts at world 0 and a block is 16 units wide, so the lower edge is (124 - 128) * 16
// = -64 and the upper one -64 + 9 * 16 = 80.
constexpr float kWindowMin = (kFirstBlock - 128) * 16.0f;
constexpr float kWindowMax = kWindowMin + kWindow * 16.0f;

// Takes sample indices counted over the whole map, so the hills run on across tile edges. The
// waves add at most 2900 either way, which keeps the result between 17100 and 22900 and the cast
// from wrapping.
uint16_t hills(int i, int j)
{
    return uint16_t(20000.0 + 2500.0 * std::sin(i / 37.0) * std::cos(j / 29.0) + 400.0 * std::sin((i + j) / 11.0));
}

// Encodes one tile: each sample is predicted from its already coded neighbours, the difference is
// stored as an unsigned 16-bit number, and the whole is compressed. With real false all samples
// are 32, which is also the first prediction, so every difference is zero.
std::string zigZagTile(int tx, int ty, bool real)
{
    std::vector<uint16_t> v(kTile * kTile, 32);
    if (real) {
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x)
                v[y * kTile + x] = hills(tx * kTile + x, ty * kTile + y);
    }
    std::string raw(kTile * kTile * 2, '\0');
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            int predicted;
            // The first sample is predicted as 32, the rest of the top row from the left and the
            // left column from above. Elsewhere it is left + above - diagonal: with 100, 104 and
            // 101 the prediction is 103, exact on an even slope.
            if (y == 0)
                predicted = x == 0 ? 32 : v[x - 1];
            else if (x == 0)
                predicted = v[(y - 1) * kTile];
            else
                predicted = v[y * kTile + x - 1] + v[(y - 1) * kTile + x] - v[(y - 1) * kTile + x - 1];
            // The difference is taken modulo 65536, then folded so that small values of either
            // sign stay small: 0, -1, 1, -2 become 0, 1, 2, 3. Even -32768 fits, as 65535.
            const int16_t d = int16_t(uint16_t(v[y * kTile + x] - predicted));
            const uint16_t r = d >= 0 ? uint16_t(2 * d) : uint16_t(-2 * d - 1);
            raw[(y * kTile + x) * 2] = char(r & 0xFF);
            raw[(y * kTile + x) * 2 + 1] = char(r >> 8);
        }
    }
    kz::compression::CompressorZLIB zlib;
    int result = 0;
    unsigned char* packed = zlib.compressToNewBuffer(raw.data(), int(raw.size()), result, 51, 0);
    // Copied with its explicit length because compressed data may contain zero bytes. The buffer
    // goes back to the compressor that made it only after the copy.
    std::string stream(reinterpret_cast<const char*>(packed), size_t(result));
    zlib.free(packed);
    return stream;
}

// Only the four level-0 tiles around the centre hold the hills; every other tile is flat.
std::string heightFile()
{
    const std::string flat = zigZagTile(0, 0, false);
    std::vector<std::string> streams;
    for (int tile = 0; tile < 1166; ++tile) {
        const int tx = tile % 32;
        const int ty = tile / 32;
        // The hills cover samples 3840 to 4351 on both axes. The window reads 3968 to 4256, so it
        // lies wholly inside them.
        const bool real = tile < 1024 && tx >= 15 && tx <= 16 && ty >= 15 && ty <= 16;
        streams.push_back(real ? zigZagTile(tx, ty, true) : flat);
    }
    std::string table;
    // Offsets count from the start of the file, so the first stream begins right behind the table,
    // at 1166 * 4 = 4664. Each entry is written low byte first, and the streams must follow in the
    // same order as their entries.
    uint32_t at = 1166 * 4;
    for (const std::string& stream : streams) {
        for (int b = 0; b < 4; ++b)
            table += char((at >> (8 * b)) & 0xFF);
        at += uint32_t(stream.size());
    }
    for (const std::string& stream : streams)
        table += stream;
    return table;
}

struct Ray {
    btVector3 from;
    btVector3 to;
};

// The world keeps pointers to the three members declared before it, so they must be built first
// and destroyed last. Shapes are not owned here; whoever calls add keeps them.
struct CollisionWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    void add(btCollisionShape* shape, const btVector3& origin)
    {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape);
        btTransform placement;
        placement.setIdentity();
        placement.setOrigin(origin);
        object->setWorldTransform(placement);
        world.addCollisionObject(object.get());
        // Moving the unique_ptr leaves the object at the address the world already holds.
        objects.push_back(std::move(object));
    }
    ~CollisionWorld()
    {
        // This body runs before any member is destroyed, so the objects leave the world while both
        // still exist.
        for (auto& object : objects)
            world.removeCollisionObject(object.get());
    }
};

// Everything the two benchmarks share, made once.
struct Scene {
    zvtest::ScratchFolder folder{"terrain-bench"};
    std::unique_ptr<kz::file::FileManager> files;
    physicstest::PhysicsServices physics;
    TerrainObject* terrain = nullptr;
    CollisionWorld blocks;
    CollisionWorld field;
    std::vector<float> heights;
    std::unique_ptr<btHeightfieldTerrainShape> fieldShape;
    std::vector<Ray> rays;

    Scene()
    {
        kz::setLogSink([](int, int, int, const char*, const char*, int, const char*, va_list) {});
        files.reset(kz::file::createFileManager());
        folder.write("hills.game", heightFile());
        // The file is written and its folder mounted before the terrain loads, since the data path
        // below refers to this mount name.
        files->mountDirectory(folder.path().c_str(), "bench");
        terrain = new TerrainObject();
        terrain->setName(kz::HashKey("hills", true));
        terrain->setDataPath("bench:/");
        terrain->loadHeightMap();
        // The centre (8, 8) is the middle of the window, whose corners are 72 * sqrt(2), about
        // 102, away; a radius of 110 reaches every block in it.
        terrain->activateBlocksInRadius(true, kz::Vector3<float>(8.0f, 0.0f, 8.0f), 110.0f, true);
        for (int bz = kFirstBlock; bz < kFirstBlock + kWindow; ++bz) {
            for (int bx = kFirstBlock; bx < kFirstBlock + kWindow; ++bx) {
                btCollisionShape* shape = terrain->getBlockShape(bx, bz);
                if (shape == nullptr) {
                    std::fprintf(stderr, "block %d,%d has no shape\n", bx, bz);
                    std::exit(1);
                }
                blocks.add(shape, btVector3((bx - 128) * 16.0f, 0.0f, (bz - 128) * 16.0f));
            }
        }
        // The blocks' vertices: every second sample, height s / 65536 · 512.
        const int side = kWindow * 16 + 1;
        // Neighbouring blocks share their edge vertices, so nine blocks of 16 quads need 145
        // vertices a side, not 153.
        heights.resize(size_t(side) * side);
        float lowest = 1e9f, highest = -1e9f;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                // A block spans 32 samples, two per vertex step: c = 0 reads sample 3968 and c =
                // 144 reads 4256. Columns run along x and rows along z.
                const int i = (kFirstBlock * 32) + 2 * c;
                const int j = (kFirstBlock * 32) + 2 * r;
                const float h = terrain->getHeightMap()->sample(i, j) / 65536.0f * 512.0f;
                heights[size_t(r) * side + c] = h;
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
            }
        }
        // Bullet keeps the pointer to the heights and does not copy them, so the vector must not
        // be resized while the shape is in use.
        fieldShape = std::make_unique<btHeightfieldTerrainShape>(
            side, side, heights.data(), 1.0f, lowest, highest, 1, PHY_FLOAT, false);
        fieldShape->setMargin(0.05f);
        const float centre = (kWindowMin + kWindowMax) * 0.5f;
        // Bullet centres a height field on the middle of its height range, so the object is raised
        // by that middle to bring the surface back to its true height.
        field.add(fieldShape.get(), btVector3(centre, (lowest + highest) * 0.5f, centre));

        // The fixed seed gives the same rays on every run.
        std::mt19937 random(142);
        // Rays start between -44 and 60 and lean by at most 10, so their ends stay within -54 to
        // 70, clear of the window's edge.
        std::uniform_real_distribution<float> inside(kWindowMin + 20.0f, kWindowMax - 20.0f);
        std::uniform_real_distribution<float> lean(-10.0f, 10.0f);
        for (int n = 0; n < kRays; ++n) {
            const float x = inside(random);
            const float z = inside(random);
            const bool slanted = n % 2 == 1;
            rays.push_back({btVector3(x, 400.0f, z),
                btVector3(x + (slanted ? lean(random) : 0.0f), 0.0f, z + (slanted ? lean(random) : 0.0f))});
        }
        for (const Ray& ray : rays) {
            btCollisionWorld::ClosestRayResultCallback a(ray.from, ray.to);
            blocks.world.rayTest(ray.from, ray.to, a);
            btCollisionWorld::ClosestRayResultCallback b(ray.from, ray.to);
            field.world.rayTest(ray.from, ray.to, b);
            // The hit point is set only when something was hit, so both hasHit tests come before
            // the distance.
            if (!a.hasHit() || !b.hasHit() || (a.m_hitPointWorld - b.m_hitPointWorld).length() > 0.01f) {
                std::fprintf(stderr, "the two worlds disagree on a ray from (%g, %g)\n", ray.from.x(), ray.from.z());
                std::exit(1);
            }
        }
    }
    ~Scene()
    {
        // The terrain is released while its files are still mounted.
        terrain->release();
        files->unmountDirectory("bench");
    }
};

Scene& scene()
{
    // The first call builds the scene and compares the rays; it happens before the timing loop in
    // castAll.
    static Scene s_scene;
    return s_scene;
}

void castAll(benchmark::State& state, btCollisionWorld& world)
{
    const std::vector<Ray>& rays = scene().rays;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Ray& ray : rays) {
            btCollisionWorld::ClosestRayResultCallback hit(ray.from, ray.to);
            world.rayTest(ray.from, ray.to, hit);
            // Reading every hit height keeps the casts from being optimised away. The value is
            // valid because the scene's constructor has checked that each ray hits.
            sum += hit.m_hitPointWorld.y();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void blocks(benchmark::State& state)
{
    castAll(state, scene().blocks.world);
}

void heightField(benchmark::State& state)
{
    castAll(state, scene().field.world);
}

BENCHMARK(blocks)->Name("rays/blocks")->Unit(benchmark::kMillisecond);
BENCHMARK(heightField)->Name("rays/height_field")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The rows find their benchmarks by the strings given to Name above, so the two places must
    // change together.
    const Ratios ratios{"10,000 rays against a 9 x 9 window of terrain collision blocks, against one height field "
                        "over the same vertices",
        Clock::Cpu,
        {{"blocks / height field", "rays/blocks", "rays/height_field", TimeOf, atMost(2)}}};
    return zvBenchMain(argc, argv, ratios);
}
