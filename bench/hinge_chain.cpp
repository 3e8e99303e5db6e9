// A chain of 200 hinged boxes hanging from a static one, swinging under gravity for 600 steps of
// 1/60 s: the engine's world (physics set-up, BulletObjects joined by BulletHinges, impact sums
// cleared every tick as the track does) against the same chain in the library's plain soft-rigid
// world with its plain solver, both with solver mode 340.

#include "zvBenchRatio.h"

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

// 600 steps of 1/60 s make 10 simulated seconds for each pass.
constexpr int kSteps = 600;
constexpr int kLinks = 200;
constexpr float kStep = 1.0f / 60.0f;
// Boxes are 0.8 long and stand 1 apart, so neighbours start with a gap of 0.2 between them.
const btVector3 kHalfExtents(0.4f, 0.1f, 0.1f);
// Hinge points at the ends of each link; the frames' z axes (the hinge axes) are world z.
const btVector3 kFront(0.5f, 0.0f, 0.0f);
// The front point of link i and the back point of link i + 1 start at the same place: for links 3
// and 4 both are at x = 3.5. The joints therefore begin without any error to correct.
const btVector3 kBack(-0.5f, 0.0f, 0.0f);

// The chain starts stretched out level at height 20, from x = 0 to x = 199, and falls into its
// swing from there.
btVector3 linkPosition(int i)
{
    return btVector3(float(i), 20.0f, 0.0f);
}

// Each pass builds a new world, so no pass starts from the pose the last one ended in. Building
// and taking down are paused; only the 600 steps count.
void engineChain(benchmark::State& state)
{
    using kz::Vector3;
    for (auto _ : state) {
        state.PauseTiming();
        kz::ServiceRegistry registry;
        std::unique_ptr<kz::PhysicsSetup> setup(kz::PhysicsSetup::create());
        kz::registerService(setup->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(setup->getShapeCache(), kz::ServiceShapeCache);
        std::vector<kz::BulletObject*> links;
        std::vector<std::unique_ptr<kz::BulletHinge>> hinges;
        kz::BulletObject::ShapeDesc desc;
        desc.setBox(kz::fromBullet(kHalfExtents), Vector3<float>(1, 1, 1));
        for (int i = 0; i < kLinks; ++i) {
            // Only link 0 gets false here; it is the static box that holds the chain.
            auto* link = new kz::BulletObject(nullptr, nullptr, desc, i > 0, 1, -1, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f);
            link->setPosition(kz::fromBullet(linkPosition(i)));
            link->updateTransformMatrix();
            link->createBody();
            link->addToWorld();
            // Link 0 has nothing before it, so 200 links get 199 hinges. The new link is stored
            // only at the end of the pass, which is why links.back() is still its predecessor
            // here.
            if (i > 0) {
                // The limit values 0, -1, 0.1, 0.5 and 1 are the ones plainChain passes to
                // setLimit. A lower limit above the upper one leaves a Bullet hinge free to turn.
                hinges.push_back(std::make_unique<kz::BulletHinge>(
                    setup->getWorld(), links.back(), link, kz::fromBullet(kFront), kz::fromBullet(kBack),
                    kz::Quaternion<float>(), kz::Quaternion<float>(), 0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true));
                hinges.back()->addToWorld();
            }
            links.push_back(link);
        }
        kz::BulletWorld* world = setup->getWorld();
        state.ResumeTiming();

        for (int step = 0; step < kSteps; ++step) {
            // Clearing the sums is part of the measured step, and the plain chain has no
            // counterpart to it.
            world->resetBodyContactSums();
            world->stepSimulation(kStep, 1, kStep);
        }

        state.PauseTiming();
        benchmark::DoNotOptimize(links.back()->getPosition().y);
        // Hinges go before the links they join. The services are then unregistered before the
        // set-up that supplied them is destroyed, so the registry never holds a pointer to a dead
        // world or shape cache.
        hinges.clear();
        for (kz::BulletObject* link : links) {
            link->release();
        }
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
        setup.reset();
        state.ResumeTiming();
    }
    // The rate flag divides the steps by the elapsed time and the invert flag turns that over,
    // giving seconds per step: 1,800 steps in 3.6 s show as 0.002.
    state.counters["s_per_step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void plainChain(benchmark::State& state)
{
    // One shape and one inertia, worked out for mass 1, serve all the moving links.
    btBoxShape shape(kHalfExtents);
    btVector3 inertia;
    shape.calculateLocalInertia(1.0f, inertia);
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -10, 0));
        world.getSolverInfo().m_solverMode = 340;
        // Declared after the world, these vectors are destroyed before it. That is why the hinges
        // and bodies have to be removed from the world by hand at the end of the pass.
        std::vector<std::unique_ptr<btRigidBody>> links;
        std::vector<std::unique_ptr<btHingeConstraint>> hinges;
        btTransform front;
        front.setIdentity();
        front.setOrigin(kFront);
        btTransform back;
        back.setIdentity();
        back.setOrigin(kBack);
        for (int i = 0; i < kLinks; ++i) {
            // Mass 0 makes a body static in Bullet, and its inertia is zero to match.
            const float mass = i > 0 ? 1.0f : 0.0f;
            // There is no motion state, so the body takes its start from m_startWorldTransform,
            // set below.
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, i > 0 ? inertia : btVector3(0, 0, 0));
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(linkPosition(i));
            info.m_friction = 0.5f;
            auto body = std::make_unique<btRigidBody>(info);
            // Moving links are in group 1 and collide with everything. The static one is in group
            // 2, and its mask 0xFFFD has only that bit cleared among the low 16, so it still meets
            // the moving links.
            world.addRigidBody(body.get(), i > 0 ? 1 : 2, i > 0 ? -1 : 0xFFFD);
            if (i > 0) {
                auto hinge = std::make_unique<btHingeConstraint>(*links.back(), *body, front, back, false);
                hinge->setLimit(0.0f, -1.0f, 0.1f, 0.5f, 1.0f);
                // The second argument turns off collisions between the two bodies the hinge joins.
                world.addConstraint(hinge.get(), true);
                hinges.push_back(std::move(hinge));
            }
            links.push_back(std::move(body));
        }
        state.ResumeTiming();

        for (int step = 0; step < kSteps; ++step) {
            // With the frame time equal to the fixed step and at most one substep, each call
            // advances the world by one step.
            world.stepSimulation(kStep, 1, kStep);
        }

        state.PauseTiming();
        benchmark::DoNotOptimize(links.back()->getWorldTransform().getOrigin().y());
        // Constraints go first, while both of their bodies are still in the world.
        for (auto& hinge : hinges) {
            world.removeConstraint(hinge.get());
        }
        for (auto& body : links) {
            world.removeRigidBody(body.get());
        }
        state.ResumeTiming();
    }
    state.counters["s_per_step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is a whole run of 600 steps, so the number of iterations is set here and not
// searched for by the benchmark library.
BENCHMARK(plainChain)->Name("chain/plain")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();
BENCHMARK(engineChain)->Name("chain/engine")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The names must match those given to the two registrations above.
    const Ratios ratios{"Hinge chain in the engine's world against the plain world (600 steps, 200 links)",
                        Clock::Real,
                        {{"engine / plain", "chain/engine", "chain/plain", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
