/*
 * Checks that setPartsVisible switches a particle emitter through a flag on its pool rather than
 * by hiding the emitter object. The particle world has to be registered as a service first, since
 * the emitter's pool comes from it.
 */
#include "Source/GameUtils/tGameUtils.h"

#include <gtest/gtest.h>

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace game_utils_emitters_test {

using kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;

TEST(GameUtilsEmitters, PartsVisibilityStopsAndRunsTheEmittersThroughTheirPool)
{
    kz::ServiceRegistry services;
    ParticleObject world;
    kz::registerService(&world, kz::ServiceParticleWorld);
    auto* root = new kz::graphics::engine::DummyObject();
    auto* emitter = new ParticleEmitterObject();
    root->addChild(emitter);
    // The parent keeps the emitter alive from here on, so the raw pointer stays usable until the
    // root is released.
    emitter->release();

    // The third argument governs emitters; the second one, for meshes, is the opposite here to
    // show that they are separate.
    GameUtils::setPartsVisible(root, true, false, true);
    ParticlePool* pool = emitter->acquirePool(0);
    ASSERT_NE(pool, nullptr);
    // A count of one shows that acquirePool returned the pool already in use and did not add a
    // second.
    EXPECT_EQ(world.getPoolCount(), 1);
    EXPECT_NE(pool->m_flags & ParticlePool::kFlagNotDrawn, 0);
    pool->m_flags |= ParticlePool::kFlagStretched;
    GameUtils::setPartsVisible(root, false, true, true);
    EXPECT_EQ(pool->m_flags & ParticlePool::kFlagNotDrawn, 0);
    EXPECT_NE(pool->m_flags & ParticlePool::kFlagStretched, 0) << "the other flags stay";
    EXPECT_EQ(emitter->getFlags() & kz::OBJECT_FLAG_HIDE, 0) << "emitters are not hidden with the meshes";

    root->release();
    kz::unregisterService(kz::ServiceParticleWorld);
}

} // namespace game_utils_emitters_test
