#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace kz {

// Our rigid-body record: the library's body plus the sums that the solver of a PhysicsDynamicsWorld
// accumulates: the two impact sums (kept until someone clears them) and the normal and friction
// impulse of the last step (cleared when the solver of the next step starts, so that contact
// callbacks of that step still read the previous step's values). Bodies of other classes get no
// sums.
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
    // Every sum the solver keeps, the last step's impulses included: resets and loads start from
    // zero.
    void clearImpactSums()
    {
        m_impactSums[0] = 0.0f;
        m_impactSums[1] = 0.0f;
        clearStepImpulses();
    }

    // Total impulse of the contact rows (along the contact normals) and of the friction rows that
    // touched the body in the last step, each row counted with the magnitude it ended the step
    // with (warm start included).
    float getNormalImpulse() const { return m_normalImpulse; }
    float getFrictionImpulse() const { return m_frictionImpulse; }
    void clearStepImpulses()
    {
        m_normalImpulse = 0.0f;
        m_frictionImpulse = 0.0f;
    }

    float m_impactSums[2] = {0.0f, 0.0f};
    float m_normalImpulse = 0.0f;
    float m_frictionImpulse = 0.0f;
};

// The sequential-impulse solver with impact accounting: every resolution of a contact row adds
// |change of the row's impulse| * 0.333 * (sum of both bodies' inverse masses) to the first
// impact sum of both bodies, and to the second sum of a body when secondSumCounts says so.
// Every resolution of a contact or friction row also adds |impulse after| - |impulse before| to the
// normal or friction impulse of both bodies, and the setup adds each row's warm-start impulse, so
// that after the step each body holds the sum of its rows' final magnitudes. The resolvers only
// read: everything else is the library's solver unchanged.
class PhysicsSolver : public btSequentialImpulseConstraintSolver {
public:
    PhysicsSolver();

    // The one rule for the second sum: a body counts a row there when the row's other body is
    // dynamic (positive inverse mass), i.e. impacts between two moving bodies, not against the
    // static world.
    static bool secondSumCounts(const btRigidBody* self, const btRigidBody* other);

    // Adds one row's impulse change to the records of both bodies (either may be null or not ours).
    static void accumulateImpact(btRigidBody* a, btRigidBody* b, btScalar impulseChange);

    enum RowKind { RowContact, RowFriction };
    // Adds an amount to the normal or friction impulse of both bodies (either may be null or not
    // ours).
    static void accumulateStepImpulse(btRigidBody* a, btRigidBody* b, RowKind kind, btScalar amount);

    // The library's solve, after which every joint feedback of the group holds the impulse of the
    // step instead of the library's force (impulse over the time step): what the joint gave each
    // body in this step.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;

protected:
    // The library picks its row resolvers again at the start of every solve; ours goes back in
    // right after.
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;

private:
    void installRowResolvers();
    // The warm-start impulses the setup already gave the rows of this solve.
    void accumulateWarmStart();
    static btScalar resolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
    // Joint and friction rows; a friction row is one of the friction pool of the solve running on
    // this thread.
    static btScalar resolveGenericRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
};

} // namespace kz
