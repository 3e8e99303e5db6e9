// Restoring the collision-shape cache from a snapshot of 10,000 mixed shapes, against building the
// same library shapes straight from their parameters (and freeing them again, as the next load's
// clear does for the restored ones).

#include "zvBenchRatio.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzShapeRecord.h"

namespace {

// The kind cycles through i % 7, so kinds 0 to 3 occur 1,429 times each and kinds 4 to 6 occur
// 1,428 times.
constexpr int kShapes = 10000;
constexpr int kHullPoints = 8;

// One shape's parameters: a kind (0 box, 1 sphere, 2 capsule, 3 cylinder, 4 cone, 5 hull,
// 6 compound of two boxes) and sizes.
struct Params {
    int kind;
    btVector3 size;
};

// setUp fills these three globals and both benchmarks only read them, so it has to succeed before
// either one runs.
std::vector<Params> g_params;
std::vector<uint8_t> g_snapshot;
btVector3 g_hull[kHullPoints];

// The caller owns the result. A btCompoundShape does not delete its children, so the two boxes of
// kind 6 need a release that covers the whole tree, which is what kz::deleteShapeTree is used for
// here.
btCollisionShape* build(const Params& p)
{
    switch (p.kind) {
    case 0: {
        auto* box = new btBoxShape(p.size);
        // Bullet's constructor stores the half extents less the collision margin; this puts the
        // full size back as the implicit dimensions.
        box->setImplicitShapeDimensions(p.size);
        return box;
    }
    case 1:
        return new btSphereShape(p.size.x());
    case 2:
        // Bullet takes the full distance between the cap centres, so size.y() counts as half of
        // it: shape 2 has f = 0.102, giving radius 0.102 and height 0.408.
        return new btCapsuleShape(p.size.x(), 2.0f * p.size.y());
    case 3: {
        auto* cylinder = new btCylinderShape(p.size);
        cylinder->setImplicitShapeDimensions(p.size);
        return cylinder;
    }
    case 4:
        return new btConeShape(p.size.x(), p.size.y());
    case 5:
        // The stride is a whole btVector3 because each point carries a fourth, unused float.
        return new btConvexHullShape(&g_hull[0].x(), kHullPoints, sizeof(btVector3));
    default: {
        auto* compound = new btCompoundShape(true);
        for (int i = 0; i < 2; ++i) {
            auto* box = new btBoxShape(p.size);
            box->setImplicitShapeDimensions(p.size);
            compound->addChildShape(btTransform(btQuaternion(0, 0, 0, 1), btVector3(float(i), 0, 0)), box);
        }
        return compound;
    }
    }
}

bool setUp()
{
    // The bits of i choose a corner of the unit cube: i = 6 gives (0, 1, 1).
    for (int i = 0; i < kHullPoints; ++i)
        g_hull[i] = btVector3(float(i & 1), float((i >> 1) & 1), float(i >> 2));
    std::vector<uint8_t> bytes(static_cast<size_t>(kShapes) * 96 + 4);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    out.u32(kShapes);
    for (int i = 0; i < kShapes; ++i) {
        const float f = 0.1f + 0.001f * float(i);
        g_params.push_back({i % 7, btVector3(f, 2.0f * f, 3.0f * f)});
        btCollisionShape* shape = build(g_params.back());
        // Multiplying by an odd constant modulo 2^32 maps different i to different values, so no
        // two of the 10,000 records share one, and the final check can expect an entry for each.
        out.u8(1).u32(static_cast<uint32_t>(i) * 2654435761u);
        kz::writeShapeRecord(out, shape);
        kz::deleteShapeTree(shape);
    }
    if (!out.ok())
        return false;
    // Trimming to the written length matters, since the streams take their size from the vector.
    bytes.resize(static_cast<size_t>(out.position()));
    g_snapshot = bytes;
    kz::BulletShapeCache cache;
    kz::MemoryStream in(g_snapshot.data(), static_cast<int>(g_snapshot.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return cache.load(in) && cache.getEntryCount() == kShapes;
}

void loadSnapshot(benchmark::State& state)
{
    kz::BulletShapeCache cache;
    for (auto _ : state) {
        // A new stream for each pass starts again at the first byte.
        kz::MemoryStream in(g_snapshot.data(), static_cast<int>(g_snapshot.size()),
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        benchmark::DoNotOptimize(cache.load(in));
    }
}

void buildDirectly(benchmark::State& state)
{
    std::vector<btCollisionShape*> shapes(kShapes);
    for (auto _ : state) {
        // On the first pass the vector holds only null pointers, so kz::deleteShapeTree has to
        // accept null.
        for (btCollisionShape* shape : shapes)
            kz::deleteShapeTree(shape);
        for (int i = 0; i < kShapes; ++i)
            shapes[static_cast<size_t>(i)] = build(g_params[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(shapes.data());
    }
    for (btCollisionShape* shape : shapes)
        kz::deleteShapeTree(shape);
}

BENCHMARK(loadSnapshot)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(buildDirectly)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Restoring 10,000 mixed shapes from a snapshot against building them from their parameters",
                        Clock::Cpu,
                        {{"load / direct", "loadSnapshot", "buildDirectly", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
