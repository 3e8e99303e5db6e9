#include "kz/physics/kzPhysicsSolver.h"

#include <atomic>
#include <cmath>

namespace kz {

namespace {

// The library's contact-row resolver that ours wraps. It depends only on the processor, so every
// solver of the process wraps the same one.
std::atomic<btSingleConstraintRowSolver> s_plainContactRow{nullptr};

constexpr btScalar kImpactScale = btScalar(0.333);

} // namespace

BulletRigidBody::BulletRigidBody(const btRigidBodyConstructionInfo& info) : btRigidBody(info)
{
    setUserIndex3(kRecordMarker);
}

PhysicsSolver::PhysicsSolver()
{
    installContactRow();
}

void PhysicsSolver::installContactRow()
{
    btSingleConstraintRowSolver plain = getActiveConstraintRowSolverLowerLimit();
    if (plain != &PhysicsSolver::resolveContactRow) {
        s_plainContactRow.store(plain, std::memory_order_relaxed);
    }
    setConstraintRowSolverLowerLimit(&PhysicsSolver::resolveContactRow);
}

btScalar PhysicsSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                     btPersistentManifold** manifolds, int numManifolds,
                                                     btTypedConstraint** constraints, int numConstraints,
                                                     const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    installContactRow();
    return result;
}

bool PhysicsSolver::secondSumCounts(const btRigidBody*, const btRigidBody* other)
{
    return other != nullptr && other->getInvMass() > btScalar(0);
}

void PhysicsSolver::accumulateImpact(btRigidBody* a, btRigidBody* b, btScalar impulseChange)
{
    const btScalar inverseMasses = (a != nullptr ? a->getInvMass() : btScalar(0)) +
                                   (b != nullptr ? b->getInvMass() : btScalar(0));
    const float impact = static_cast<float>(std::fabs(impulseChange) * kImpactScale * inverseMasses);
    if (BulletRigidBody* record = BulletRigidBody::fromBody(a)) {
        record->m_impactSums[0] += impact;
        if (secondSumCounts(a, b)) {
            record->m_impactSums[1] += impact;
        }
    }
    if (BulletRigidBody* record = BulletRigidBody::fromBody(b)) {
        record->m_impactSums[0] += impact;
        if (secondSumCounts(b, a)) {
            record->m_impactSums[1] += impact;
        }
    }
}

// Contact rows are the only rows the library resolves through the lower-limit resolver.
btScalar PhysicsSolver::resolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
{
    const btScalar before = row.m_appliedImpulse;
    const btScalar residual = s_plainContactRow.load(std::memory_order_relaxed)(a, b, row);
    const btScalar change = btScalar(row.m_appliedImpulse) - before;
    if (change != btScalar(0)) {
        accumulateImpact(a.m_originalBody, b.m_originalBody, change);
    }
    return residual;
}

} // namespace kz
