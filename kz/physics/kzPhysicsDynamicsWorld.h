#pragma once

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

namespace kz {

// The soft-rigid dynamics world with a pre-solve hook: in every internal sub-step, after
// collision detection and island building and before the constraint solver, the hook (when set)
// is called with the world and the sub-step's time step; then the last step's normal and friction
// impulses of our rigid-body records are cleared and the solver runs (the step's contact callbacks,
// which run in collision detection, still read the previous step's values). It also clears the
// impact sums that a PhysicsSolver accumulates in BulletRigidBody records.
class PhysicsDynamicsWorld : public btSoftRigidDynamicsWorld {
public:
    using PreSolveHook = void (*)(PhysicsDynamicsWorld* world, btScalar timeStep, void* context);

    // As the library's world; a null soft-body solver makes the world create its default one.
    PhysicsDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                         btCollisionConfiguration* configuration, btSoftBodySolver* softBodySolver = nullptr);
    ~PhysicsDynamicsWorld() override;

    // One hook at a time; null removes it.
    void setPreSolveHook(PreSolveHook hook, void* context)
    {
        m_preSolveHook = hook;
        m_preSolveContext = context;
    }
    PreSolveHook getPreSolveHook() const { return m_preSolveHook; }

    // Zeroes every sum (both impact sums and the last step's impulses) of every non-static rigid body
    // that is one of our records.
    void clearImpactSums();
    // Zeroes only the last step's normal and friction impulses of those bodies.
    void clearStepImpulses();

    void solveConstraints(btContactSolverInfo& solverInfo) override;

    // The time left over by the fixed steps goes back to 0, as in a new world.
    void resetStepRemainder() { m_localTime = 0; }

private:
    PreSolveHook m_preSolveHook = nullptr;
    void* m_preSolveContext = nullptr;
};

} // namespace kz
