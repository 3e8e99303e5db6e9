/*
 * Runs a fixed sequence in each constraint solve: the optional hook, the clearing of the step
 * impulses, then the library's solver. The impact sums are not touched by that sequence, so they
 * keep growing across sub-steps until clearImpactSums() is called. Both clearing methods walk the
 * library's list of non-static bodies and skip those without a record.
 */
#include "kz/physics/kzPhysicsDynamicsWorld.h"

#include "kz/physics/kzPhysicsSolver.h"

namespace kz {

PhysicsDynamicsWorld::PhysicsDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                           btConstraintSolver* solver, btCollisionConfiguration* configuration,
                                           btSoftBodySolver* softBodySolver)
    : btSoftRigidDynamicsWorld(dispatcher, broadphase, solver, configuration, softBodySolver)
{
}

PhysicsDynamicsWorld::~PhysicsDynamicsWorld() = default;

void PhysicsDynamicsWorld::clearImpactSums()
{
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        if (BulletRigidBody* record = BulletRigidBody::fromBody(m_nonStaticRigidBodies[i])) {
            record->clearImpactSums();
        }
    }
}

void PhysicsDynamicsWorld::clearStepImpulses()
{
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        if (BulletRigidBody* record = BulletRigidBody::fromBody(m_nonStaticRigidBodies[i])) {
            record->clearStepImpulses();
        }
    }
}

void PhysicsDynamicsWorld::solveConstraints(btContactSolverInfo& solverInfo)
{
    if (m_preSolveHook != nullptr) {
        m_preSolveHook(this, solverInfo.m_timeStep, m_preSolveContext);
    }
    // Must stay between hook and solver: the hook can still read the previous sub-step's impulses,
    // and the solver starts from zero.
    clearStepImpulses();
    btSoftRigidDynamicsWorld::solveConstraints(solverInfo);
}

} // namespace kz
