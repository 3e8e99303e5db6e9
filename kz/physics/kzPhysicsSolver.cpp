/*
 * Extends Bullet's sequential-impulse solver with per-body totals of contact and friction impulse.
 * The library's setup fills the row pools, after which our two row resolvers are installed and the
 * warm-start impulses are counted. Each iteration then calls a wrapper, which runs the library's
 * resolver and books the change it made to the row on both bodies. Friction rows are recognised by
 * a thread-local address range, so a solve's setup and iterations have to run on the same thread.
 * Once the solve is over, joint feedback is turned from forces into impulses.
 */
#include "kz/physics/kzPhysicsSolver.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace kz {

namespace {

// The library's contact-row resolver that ours wraps. It depends only on the processor, so every
// solver of the process wraps the same one.
std::atomic<btSingleConstraintRowSolver> s_plainContactRow{nullptr};
// Relaxed access is enough for both pointers: no other data is published through them.
std::atomic<btSingleConstraintRowSolver> s_plainGenericRow{nullptr};

// The friction rows of the solve running on this thread: the pool does not move between a solve's
// setup and its finish.
thread_local const btSolverConstraint* t_frictionBegin = nullptr;
thread_local const btSolverConstraint* t_frictionEnd = nullptr;

constexpr btScalar kImpactScale = btScalar(0.333);

bool isFrictionRow(const btSolverConstraint& row)
{
    // Rows of the joint and rolling-friction pools come here too, and ordering pointers into
    // different arrays has no specified result, so the addresses are compared as integers. With
    // both bounds null no row matches.
    const auto address = reinterpret_cast<std::uintptr_t>(&row);
    return address >= reinterpret_cast<std::uintptr_t>(t_frictionBegin) &&
           address < reinterpret_cast<std::uintptr_t>(t_frictionEnd);
}

// What a resolution added to the magnitude of the row's impulse.
btScalar magnitudeChange(btScalar before, btScalar after)
{
    // Signed on purpose: going from 2 to 5 gives +3 and from 5 to 1 gives -4, so the changes added
    // to the warm start end at the row's final magnitude.
    return btFabs(after) - btFabs(before);
}

} // namespace

BulletRigidBody::BulletRigidBody(const btRigidBodyConstructionInfo& info) : btRigidBody(info)
{
    // fromBody tests this value before its static cast, so a body whose user index 3 is
    // overwritten later stops being counted.
    setUserIndex3(kRecordMarker);
}

PhysicsSolver::PhysicsSolver()
{
    installRowResolvers();
}

void PhysicsSolver::installRowResolvers()
{
    btSingleConstraintRowSolver plain = getActiveConstraintRowSolverLowerLimit();
    // Storing our own wrapper as the plain resolver would make it call itself without end, so an
    // already installed wrapper is left out.
    if (plain != &PhysicsSolver::resolveContactRow) {
        s_plainContactRow.store(plain, std::memory_order_relaxed);
    }
    setConstraintRowSolverLowerLimit(&PhysicsSolver::resolveContactRow);
    plain = getActiveConstraintRowSolverGeneric();
    if (plain != &PhysicsSolver::resolveGenericRow) {
        s_plainGenericRow.store(plain, std::memory_order_relaxed);
    }
    setConstraintRowSolverGeneric(&PhysicsSolver::resolveGenericRow);
}

void PhysicsSolver::accumulateWarmStart()
{
    // The order must match RowKind, because the kind is used as the index.
    const btConstraintArray* pools[2] = {&m_tmpSolverContactConstraintPool, &m_tmpSolverContactFrictionConstraintPool};
    for (int kind = RowContact; kind <= RowFriction; ++kind) {
        const btConstraintArray& pool = *pools[kind];
        for (int i = 0; i < pool.size(); ++i) {
            const btSolverConstraint& row = pool[i];
            if (row.m_appliedImpulse != btScalar(0)) {
                accumulateStepImpulse(m_tmpSolverBodyPool[row.m_solverBodyIdA].m_originalBody,
                                      m_tmpSolverBodyPool[row.m_solverBodyIdB].m_originalBody,
                                      static_cast<RowKind>(kind), btFabs(row.m_appliedImpulse));
            }
        }
    }
    const btConstraintArray& friction = m_tmpSolverContactFrictionConstraintPool;
    // Element 0 of an empty pool must not be touched. The null range also clears what an earlier
    // solve on this thread left behind.
    t_frictionBegin = friction.size() > 0 ? &friction[0] : nullptr;
    t_frictionEnd = friction.size() > 0 ? &friction[0] + friction.size() : nullptr;
}

btScalar PhysicsSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                     btPersistentManifold** manifolds, int numManifolds,
                                                     btTypedConstraint** constraints, int numConstraints,
                                                     const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    // Both calls belong between the library's setup and its iterations: before it the pools are
    // not filled, and after the first iteration the impulses are no longer the warm start.
    installRowResolvers();
    accumulateWarmStart();
    return result;
}

btScalar PhysicsSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                   int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                   const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher)
{
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer, dispatcher);
    // The library starts every joint's feedback from zero in the setup of the group's solve.
    for (int i = 0; i < numConstraints; ++i) {
        if (btJointFeedback* feedback = constraints[i]->getJointFeedback()) {
            // Force times step gives impulse: 120 over a step of 1/60 becomes 2.
            feedback->m_appliedForceBodyA *= info.m_timeStep;
            feedback->m_appliedTorqueBodyA *= info.m_timeStep;
            feedback->m_appliedForceBodyB *= info.m_timeStep;
            feedback->m_appliedTorqueBodyB *= info.m_timeStep;
        }
    }
    return result;
}

bool PhysicsSolver::secondSumCounts(const btRigidBody*, const btRigidBody* other)
{
    return other != nullptr && other->getInvMass() > btScalar(0);
}

void PhysicsSolver::accumulateImpact(btRigidBody* a, btRigidBody* b, btScalar impulseChange)
{
    // A missing body weighs in like a static one, with inverse mass 0. Example: a change of 6
    // between a body of mass 2 and the static world gives 6 * 0.333 * 0.5 = 0.999, added to the
    // moving body's first sum only. The absolute value makes a falling impulse count as much as a
    // rising one, unlike in the step impulses.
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

void PhysicsSolver::accumulateStepImpulse(btRigidBody* a, btRigidBody* b, RowKind kind, btScalar amount)
{
    const float value = static_cast<float>(amount);
    // Both bodies get the same amount, which is negative when a row's impulse shrank.
    for (btRigidBody* body : {a, b}) {
        if (BulletRigidBody* record = BulletRigidBody::fromBody(body)) {
            (kind == RowContact ? record->m_normalImpulse : record->m_frictionImpulse) += value;
        }
    }
}

// Contact rows are the only rows the library resolves through the lower-limit resolver.
btScalar PhysicsSolver::resolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
{
    // The library updates this mutable field through the const row, so the old value has to be
    // taken before the call.
    const btScalar before = row.m_appliedImpulse;
    const btScalar residual = s_plainContactRow.load(std::memory_order_relaxed)(a, b, row);
    const btScalar change = btScalar(row.m_appliedImpulse) - before;
    if (change != btScalar(0)) {
        accumulateImpact(a.m_originalBody, b.m_originalBody, change);
        accumulateStepImpulse(a.m_originalBody, b.m_originalBody, RowContact,
                              magnitudeChange(before, row.m_appliedImpulse));
    }
    return residual;
}

// Joint rows, friction rows and rolling-friction rows share the generic resolver; only friction
// rows are counted.
btScalar PhysicsSolver::resolveGenericRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
{
    const btScalar before = row.m_appliedImpulse;
    const btScalar residual = s_plainGenericRow.load(std::memory_order_relaxed)(a, b, row);
    // Joint and rolling-friction rows drop out at the range test, which runs only for rows that
    // changed.
    if (row.m_appliedImpulse != before && isFrictionRow(row)) {
        accumulateStepImpulse(a.m_originalBody, b.m_originalBody, RowFriction,
                              magnitudeChange(before, row.m_appliedImpulse));
    }
    return residual;
}

} // namespace kz
