// 1,000 boxes falling on a static triangle mesh for 600 steps of 1/60 s: our solver and dynamics
// world (impact sums, pre-solve hook installed) against the library's plain solver in the plain
// soft-rigid world, both with solver mode 340.

#include "zvBenchRatio.h"

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSolver.h"

namespace {

// At 1/60 s a step this is ten seconds of simulated time for each iteration.
constexpr int kSteps = 600;
constexpr int kBoxesPerSide = 10;
// 40 x 40 cells of two triangles each make a mesh of 3,200 triangles.
constexpr int kGroundCells = 40;

// The shape keeps a pointer to the mesh, so the mesh is declared first and outlives it.
struct Ground {
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    Ground()
    {
        const float cell = 1.0f;
        const float origin = -kGroundCells * cell * 0.5f;
        for (int x = 0; x < kGroundCells; ++x) {
            for (int z = 0; z < kGroundCells; ++z) {
                // A gentle bowl, so that boxes slide and keep touching each other.
                auto height = [&](int i, int j) {
                    const float dx = float(i - kGroundCells / 2), dz = float(j - kGroundCells / 2);
                    // Height grows with the square of the distance from the middle: 0 at the
                    // centre, 0.01 * 400 = 4 at the middle of an edge and 8 at a corner. The slope
                    // leads the boxes back inwards.
                    return 0.01f * (dx * dx + dz * dz);
                };
                const btVector3 a(origin + x * cell, height(x, z), origin + z * cell);
                const btVector3 b(origin + (x + 1) * cell, height(x + 1, z), origin + z * cell);
                const btVector3 c(origin + x * cell, height(x, z + 1), origin + (z + 1) * cell);
                const btVector3 d(origin + (x + 1) * cell, height(x + 1, z + 1), origin + (z + 1) * cell);
                // The two triangles share the diagonal from b to c and wind the same way, so their
                // normals point to the same side.
                mesh.addTriangle(a, b, c);
                mesh.addTriangle(b, d, c);
            }
        }
        // The constructor builds its bounding volume tree from the triangles present at that
        // moment, so the mesh has to be filled before this.
        shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true, true);
    }
};

Ground& ground()
{
    static Ground g;
    return g;
}

// Does no more than count its calls through the context pointer, so that the time added is that of
// calling the hook and not of work inside it.
void noHook(kz::PhysicsDynamicsWorld*, btScalar, void* context)
{
    ++*static_cast<int*>(context);
}

// One body serves both variants, so the scene, the steps and the timing cannot drift apart. Only
// the solver, world and body types, the hook and the clearing of impact sums depend on the flag.
template <bool Ours>
void fallingBoxes(benchmark::State& state)
{
    // These are half extents, so each box is 0.8 wide. The one shape is shared by all the boxes
    // and declared outside the loop, which keeps it alive longer than any of them.
    btBoxShape boxShape(btVector3(0.4f, 0.4f, 0.4f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    for (auto _ : state) {
        state.PauseTiming();
        // The world uses the configuration, dispatcher, broadphase and solver by pointer. They are
        // declared before it so that they are destroyed after it.
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
        std::unique_ptr<btSoftRigidDynamicsWorld> world;
        int hookCalls = 0;
        if constexpr (Ours) {
            solver = std::make_unique<kz::PhysicsSolver>();
            auto* ours = new kz::PhysicsDynamicsWorld(&dispatcher, &broadphase, solver.get(), &configuration);
            ours->setPreSolveHook(&noHook, &hookCalls);
            world.reset(ours);
        } else {
            solver = std::make_unique<btSequentialImpulseConstraintSolver>();
            world = std::make_unique<btSoftRigidDynamicsWorld>(&dispatcher, &broadphase, solver.get(), &configuration);
        }
        world->setGravity(btVector3(0, -10, 0));
        world->getSolverInfo().m_solverMode = 340;
        // A mass of zero makes the body static in Bullet, so it needs neither inertia nor a motion
        // state.
        btRigidBody groundBody(0, nullptr, ground().shape.get());
        world->addRigidBody(&groundBody);
        std::vector<std::unique_ptr<btRigidBody>> boxes;
        for (int i = 0; i < kBoxesPerSide * kBoxesPerSide * kBoxesPerSide; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform.setIdentity();
            // Index i gives column i % 10, row (i / 10) % 10 and layer i / 100. Box 123 lands at x
            // = 3 - 4.5 + 0.05 * 4 = -1.3, y = 3 + 1 = 4 and z = 2 - 4.5 = -2.5. The i % 7 term
            // keeps the stacks from lining up exactly.
            info.m_startWorldTransform.setOrigin(btVector3(float(i % kBoxesPerSide) - 4.5f + 0.05f * float(i % 7),
                                                           3.0f + float(i / (kBoxesPerSide * kBoxesPerSide)),
                                                           float((i / kBoxesPerSide) % kBoxesPerSide) - 4.5f));
            std::unique_ptr<btRigidBody> body;
            if constexpr (Ours) {
                body = std::make_unique<kz::BulletRigidBody>(info);
            } else {
                body = std::make_unique<btRigidBody>(info);
            }
            world->addRigidBody(body.get());
            boxes.push_back(std::move(body));
        }
        state.ResumeTiming();

        for (int step = 0; step < kSteps; ++step) {
            if constexpr (Ours) {
                // Cleared before every step so that the sums do not carry over from one to the
                // next. The cost counts towards our side. The cast is valid because this branch is
                // compiled only where the world was made with that type.
                static_cast<kz::PhysicsDynamicsWorld*>(world.get())->clearImpactSums();
            }
            // The time passed equals the fixed step and one substep is allowed, so each call
            // advances the world by exactly one step.
            world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        }

        state.PauseTiming();
        benchmark::DoNotOptimize(boxes.back()->getWorldTransform().getOrigin().y());
        // The world holds plain pointers to the bodies, which are declared after it and so
        // destroyed before it. They must leave the world first.
        for (auto& body : boxes) {
            world->removeRigidBody(body.get());
        }
        world->removeRigidBody(&groundBody);
        state.ResumeTiming();
    }
    // Seconds per step (the rate of steps, inverted).
    state.counters["s_per_step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The names given here are what the ratio in main looks up, so both places have to change
// together. An iteration is a complete fall of 600 steps, hence the small fixed count.
BENCHMARK_TEMPLATE(fallingBoxes, false)->Name("step/plain")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();
BENCHMARK_TEMPLATE(fallingBoxes, true)->Name("step/ours")->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Impact sums and pre-solve hook against the plain solver and world (600 steps, 1,000 boxes)",
                        Clock::Real,
                        {{"ours / plain", "step/ours", "step/plain", TimeOf}}};
    // Building the ground here keeps the making of its tree out of whichever variant runs first.
    return zvBenchMain(argc, argv, ratios, {[] { return ground().shape != nullptr; }});
}
