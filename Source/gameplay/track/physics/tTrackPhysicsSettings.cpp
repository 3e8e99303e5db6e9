// The physics settings of the configuration tree, applied to the physics world.
#include "Source/gameplay/track/tTrack.h"

#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"

#include <btBulletDynamicsCommon.h>

namespace {

// A value of the node when present; the current one otherwise.
float floatOr(const kz::DBNode& node, const char* name, float current)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(name));
    return value != nullptr ? value->getFloat() : current;
}

// The node's subSteps serves here only as the divisor of the solver iterations: 12 iterations with
// subSteps 3 set 4 in the world, and an absent subSteps counts as 1.
void applyPhysicsNode(const kz::DBNode& node, kz::BulletWorld& world)
{
    const kz::DBValue* subStepsValue = node.getValue(kz::HashKey("subSteps"));
    int32_t subSteps = subStepsValue != nullptr ? static_cast<int32_t>(subStepsValue->getUInt()) : 1;
    // Zero would break the division below, and a stored value above the signed range turns
    // negative in the cast; both fall back to 1.
    if (subSteps <= 0) {
        KZ_LOG_WARNING("Physics setting subSteps %d is not usable; 1 is used", subSteps);
        subSteps = 1;
    }
    if (const kz::DBValue* iterations = node.getValue(kz::HashKey("iterations")))
        world.setSolverIterations(static_cast<int32_t>(iterations->getUInt()) / subSteps);
    const float angular = floatOr(node, "dampingAngular", world.getMinAngularDamping());
    const float linear = floatOr(node, "dampingLinear", world.getMinLinearDamping());
    // Both minimums go in with one call, so a damping the node lacks is written back with the
    // world's present value.
    world.setMinDamping(linear, angular);
}

void applyGravityNode(const kz::DBNode& node, kz::BulletWorld& world)
{
    const btVector3 current = world.getGravity();
    const float z = floatOr(node, "z", current.z());
    const float y = floatOr(node, "y", current.y());
    const float x = floatOr(node, "x", current.x());
    // Axes the node leaves out keep their present gravity: with (0, -10, 0) current, a node
    // holding only y = -5 gives (0, -5, 0).
    world.setGravity(btVector3(x, y, z));
}

} // namespace

void Track::readPhysicsSettings()
{
    const GameBase* game = GameBase::getInstance();
    applyPhysicsSettings(game != nullptr ? game->getConfig() : nullptr);
}

void Track::applyPhysicsSettings(const kz::DBNode* config)
{
    // Stands before the early return, so the table is reset even when there is no configuration or
    // no physics world.
    if (m_sceneObjectTable != nullptr)
        m_sceneObjectTable->resetChanged(true);
    kz::BulletWorld* world = kz::physics::worldService();
    if (config == nullptr || world == nullptr)
        return;
    if (const kz::DBNode* physics = config->findDescendant(kz::HashKey("physics"))) {
        m_subSteps = kPhysicsSubSteps;
        m_solverIterations = kSolverIterations;
        applyPhysicsNode(*physics, *world);
    }
    if (const kz::DBNode* gravity = config->findDescendant(kz::HashKey("gravity")))
        applyGravityNode(*gravity, *world);
}
