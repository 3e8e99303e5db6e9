// A bike effect's strength scales the birth rate of each of its emitters from the emitter's own
// base rate, which stays as the effect's record gave it.
#include "Source/gameplay/bike/tBike.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"

#include <gtest/gtest.h>

namespace bike_effect_strength_test {

using kz::graphics::engine::ParticleEmitterObject;

// The particles the emitter gives birth to in the world over the first ten seconds.
int32_t birthsInTenSeconds(ParticleEmitterObject& emitter)
{
    kz::graphics::engine::ParticleObject world;
    emitter.emit(&world, 10.0f, 0.0f, 0);
    if (world.getPoolCount() != 1)
        return 0;
    return static_cast<kz::graphics::engine::LWParticlePool*>(world.getPools().getHead()->m_value)->m_liveCount;
}

TEST(BikeEffectStrength, EachEmitterEmitsAtItsBaseRateTimesTheClampedStrength)
{
    auto* effect = new kz::graphics::engine::DummyObject();
    ParticleEmitterObject* emitters[2] = {new ParticleEmitterObject(), new ParticleEmitterObject()};
    const float baseRates[2] = {4.0f, 8.0f};
    for (int i = 0; i < 2; ++i) {
        emitters[i]->setProperty(ParticleEmitterObject::BirthRate, baseRates[i]);
        emitters[i]->setProperty(ParticleEmitterObject::LifeLow, 100.0f);
        emitters[i]->setProperty(ParticleEmitterObject::LifeHigh, 100.0f);
        emitters[i]->setProperty(ParticleEmitterObject::SizeLow, 0.5f);
        emitters[i]->setProperty(ParticleEmitterObject::SizeHigh, 0.5f);
        effect->addChild(emitters[i]);
        emitters[i]->release();
    }
    const struct {
        float strength;
        float applied;
    } cases[] = {{0.5f, 0.5f}, {1.5f, 0.99f}, {-0.2f, 0.0f}, {0.2f, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        Bike::setEffectStrength(effect, c.strength);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(emitters[i]->getRateScale(), c.applied);
            EXPECT_FLOAT_EQ(emitters[i]->getProperty(ParticleEmitterObject::BirthRate), baseRates[i]) << "the base stays";
        }
    }
    // At a fifth, the 4-per-second emitter falls below one birth a second and stops; the other
    // gives birth 1.6 times a second.
    EXPECT_EQ(birthsInTenSeconds(*emitters[0]), 0);
    EXPECT_EQ(birthsInTenSeconds(*emitters[1]), 16);
    Bike::setEffectStrength(effect, 0.99f);
    EXPECT_EQ(birthsInTenSeconds(*emitters[1]), static_cast<int32_t>(8.0f * 0.99f * 10.0f));
    effect->release();
}

} // namespace bike_effect_strength_test
