// The track's ray test through a world of 2,000 bodies of track objects, beside the physics
// library's own ray test with its closest-hit callback on the same world and the same rays: the
// cost of the track's filters over the bare query.

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vec3 = kz::Vector3<float>;

// Fills a physics world with static boxes and casts the same fixed set of rays through it twice,
// once by the track and once by Bullet directly. RayWorld owns everything both sides need and is
// built on first use; after that the rays and bodies stay unchanged. Each box is attached to a
// root carrying game data before its body enters the world. The check in main compares the hits
// ray by ray, and the benchmarks time all rays as one pass.
constexpr int kBodies = 2000;
constexpr int kRays = 512;

// Crates scattered over a 400 x 400 field with a floor under them, each under a track object
// root with game data; rays fall from above onto random points of the field.
struct RayWorld {
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> setup{kz::PhysicsSetup::create()};
    // The roots hold bare pointers to this data. It outlives them because the destructor's body
    // releases the roots before any member is destroyed.
    std::vector<std::unique_ptr<TrackObjectData>> data;
    std::vector<kz::BaseObject*> roots;
    std::vector<Vec3> from;
    std::vector<Vec3> to;
    std::unique_ptr<Track> track;

    RayWorld()
    {
        kz::registerService(setup->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(setup->getShapeCache(), kz::ServiceShapeCache);
        std::mt19937 random(81);
        std::uniform_real_distribution<float> across(-200.0f, 200.0f);
        std::uniform_real_distribution<float> height(0.5f, 20.0f);
        std::uniform_real_distribution<float> size(0.3f, 3.0f);
        // The floor's top lies at y = 0 and reaches 10 past the field on each side. It is body
        // number one, which is why the loop below starts at 1.
        add(Vec3(0, -0.5f, 0), Vec3(210, 0.5f, 210));
        for (int i = 1; i < kBodies; ++i)
            add(Vec3(across(random), height(random), across(random)), Vec3(size(random), size(random), size(random)));
        for (int i = 0; i < kRays; ++i) {
            // The highest a crate can reach is 20 + 3 = 23, so a start at 40 is above them all.
            // The ray ends at y = -20, below the floor, up to 20 aside in x and z.
            const Vec3 start(across(random), 40.0f, across(random));
            from.push_back(start);
            to.push_back(start + Vec3(across(random) * 0.1f, -60.0f, across(random) * 0.1f));
        }
        track = std::make_unique<Track>();
    }
    ~RayWorld()
    {
        // The track goes first, then the roots with their bodies, while the physics world is still
        // there and registered. The setup that owns the world is destroyed only after this body
        // ends.
        track.reset();
        for (kz::BaseObject* root : roots)
            root->release();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    void add(const Vec3& centre, const Vec3& half)
    {
        auto* root = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        // Each data object sits in its own allocation, so the pointer given to the root stays
        // valid when the vector grows.
        data.push_back(std::make_unique<TrackObjectData>());
        root->setGameData(data.back().get());
        kz::BulletObject::ShapeDesc desc;
        desc.setBox(half, Vec3(1, 1, 1));
        auto* body = new kz::BulletObject(nullptr, nullptr, desc, false, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        body->setPosition(centre);
        root->addChild(body);
        // The root now keeps the body alive, so the pointer can still be used below.
        body->release();
        // Runs after the body is placed and attached, so the matrices include its position by the
        // time the physics body is created.
        root->updateTransformMatrix();
        body->createBody();
        body->addToWorld();
        roots.push_back(root);
    }

    kz::BaseObject* trackRay(int i, Vec3& point) const
    {
        Vec3 normal;
        kz::BaseObject* part = nullptr;
        // The normal and the part are required by the call but not used here; only the object and
        // the point are compared.
        return track->rayTest(from[size_t(i)], to[size_t(i)], point, normal, part, false, false, false, false, false);
    }
    const btCollisionObject* libraryRay(int i, btVector3& point) const
    {
        const btVector3 a = kz::toBullet(from[size_t(i)]);
        const btVector3 b = kz::toBullet(to[size_t(i)]);
        btCollisionWorld::ClosestRayResultCallback callback(a, b);
        setup->getDynamicsWorld()->rayTest(a, b, callback);
        // On a miss the returned object is null and the point has no meaning, so callers must test
        // the object first.
        point = callback.m_hitPointWorld;
        return callback.m_collisionObject;
    }
};

RayWorld& world()
{
    static RayWorld fixture;
    return fixture;
}

void trackRayTest(benchmark::State& state)
{
    // Fetched before the timed loop, so building the world is not measured.
    RayWorld& w = world();
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            Vec3 point;
            benchmark::DoNotOptimize(w.trackRay(i, point));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
    state.counters["bodies"] = double(w.roots.size());
}

void libraryClosestRay(benchmark::State& state)
{
    RayWorld& w = world();
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            btVector3 point;
            benchmark::DoNotOptimize(w.libraryRay(i, point));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}

BENCHMARK(trackRayTest)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(libraryClosestRay)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The limit allows the track's filters 30 percent on top of the bare query: 100 microseconds
    // for the library's pass permits 130 for the track's.
    const Ratios ratios{"Track ray test", Clock::Real,
                        {{"track ray test", "trackRayTest", "libraryClosestRay", TimeOf, atMost(1.3)}}};
    // Both sides must find the same first body at the same point before their times mean anything.
    auto agree = [] {
        RayWorld& w = world();
        for (int i = 0; i < kRays; ++i) {
            Vec3 ours;
            btVector3 theirs;
            kz::BaseObject* hit = w.trackRay(i, ours);
            const btCollisionObject* body = w.libraryRay(i, theirs);
            // The null tests come first, so the owner lookup and the distance are reached only
            // when both sides hit something. A ray that misses on both sides also fails the check,
            // so every ray has to hit a body. The points may differ by a thousandth of a unit.
            if (hit == nullptr || body == nullptr || hit != kz::BulletWorld::getOwner(body) ||
                (ours - kz::fromBullet(theirs)).getLength() > 1e-3f)
                return false;
        }
        return true;
    };
    return zvBenchMain(argc, argv, ratios, {agree});
}
