#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace kz {

// Our rigid-body record: the library's body plus the two impact sums that the solver of a
// PhysicsDynamicsWorld accumulates during a step. Bodies of other classes get no sums.
class BulletRigidBody : public btRigidBody {
public:
    // Marks the body as ours in user index 3, which the engine keeps for this purpose.
    static constexpr int kRecordMarker = 0x6B7A5242;

    explicit BulletRigidBody(const btRigidBodyConstructionInfo& info);

    // The record behind a library body, or null when the body is not one of ours.
    static BulletRigidBody* fromBody(btRigidBody* body)
    {
        return body != nullptr && body->getUserIndex3() == kRecordMarker ? static_cast<BulletRigidBody*>(body)
                                                                          : nullptr;
    }

    float getImpactSum(int index) const { return m_impactSums[index]; }
    void clearImpactSums()
    {
        m_impactSums[0] = 0.0f;
        m_impactSums[1] = 0.0f;
    }

    float m_impactSums[2] = {0.0f, 0.0f};
};

// The sequential-impulse solver with impact accounting: every resolution of a contact row adds
// |change of the row's impulse| * 0.333 * (sum of both bodies' inverse masses) to the first
// impact sum of both bodies, and to the second sum of a body when secondSumCounts says so.
// Everything else is the library's solver unchanged.
class PhysicsSolver : public btSequentialImpulseConstraintSolver {
public:
    PhysicsSolver();

    // The one rule for the second sum: a body counts a row there when the row's other body is
    // dynamic (positive inverse mass), i.e. impacts between two moving bodies, not against the
    // static world.
    static bool secondSumCounts(const btRigidBody* self, const btRigidBody* other);

    // Adds one row's impulse change to the records of both bodies (either may be null or not ours).
    static void accumulateImpact(btRigidBody* a, btRigidBody* b, btScalar impulseChange);

protected:
    // The library picks its row resolvers again at the start of every solve; ours goes back in
    // right after.
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;

private:
    void installContactRow();
    static btScalar resolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
};

} // namespace kz
