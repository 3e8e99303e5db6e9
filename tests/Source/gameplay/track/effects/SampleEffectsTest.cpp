// The bike's sample effects as the built data pack (ZV_DATA_PAK) holds them, played by the track's
// effect manager.

#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace sample_effects_test {

constexpr float kTick = 1.0f / 60.0f;

// A track with its scene object table and effect manager, over the built data pack.
class SampleEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pack.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*track, 4096.0f);
        TrackTestAccess::makeEffectManager(*track);
    }

    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    zvtest::PackedSampleData pack;
    std::unique_ptr<Track> track = std::make_unique<Track>();
};

TEST_F(SampleEffects, TheSmokePuffAndTheBailOutGrowForTheirLifetimeAndGo)
{
    const struct {
        uint32_t id;
        float seconds;
        float growth; // the scale of the puff at the end
    } cases[] = {
        {0xDD7F2996u, 1.0f, 3.0f}, // the smoke puff
        {0xA890C072u, 1.5f, 2.0f}, // the bail-out
    };
    EffectManager& effects = *track->getEffectManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Effect* effect = effects.createEffect(c.id, 1, 1.0f);
        ASSERT_NE(effect, nullptr);
        EXPECT_FLOAT_EQ(effect->getLifetime(), c.seconds);
        const kz::BaseObject* puff = effect->getObject()->findObject(kz::HashKey("puff"));
        ASSERT_NE(puff, nullptr);
        int ticks = 0;
        const int half = static_cast<int>(c.seconds * 30.0f);
        for (; ticks < half; ++ticks) {
            effects.update();
            effects.advance(kTick);
            effects.updateObjects();
        }
        // The last step played the clip at the time before it.
        const float played = static_cast<float>(half - 1) * kTick / c.seconds;
        EXPECT_NEAR(puff->getScale().x, 1.0f + (c.growth - 1.0f) * played, 0.05f);
        while (effects.getEffectCount() > 0 && ticks < 1000) {
            effects.update();
            effects.advance(kTick);
            ++ticks;
        }
        EXPECT_NEAR(ticks, c.seconds * 60.0f + 1.0f, 1.0f);
    }
}

// The track's tick ages the effect and writes nothing of its object, which the Culler reads meanwhile:
// each tick follows a frame's prepare, and the puff takes the tick's pose at the frame's hand-over,
// once, as it grew when the tick wrote it.
TEST_F(SampleEffects, ThePuffTakesEachTicksPoseAtTheFrameHandOverNotInTheTick)
{
    track->getFrameHandOver().applyPosted();
    Effect* effect = track->getEffectManager()->createEffect(0xDD7F2996u, 1, 1.0f); // the smoke puff: 1 s, to 3
    ASSERT_NE(effect, nullptr);
    const kz::BaseObject* puff = effect->getObject()->findObject(kz::HashKey("puff"));
    ASSERT_NE(puff, nullptr);
    for (int ticks = 0; ticks < 30; ++ticks) {
        SCOPED_TRACE(ticks);
        const kz::Vector3<float> shown = puff->getScale();
        TrackTestAccess::tickEffects(*track, kTick);
        EXPECT_EQ(puff->getScale(), shown) << "untouched during the tick";
        EXPECT_GE(track->getFrameHandOver().applyPosted(), 1);
        // The clip plays at the age before the step.
        EXPECT_NEAR(puff->getScale().x, 1.0f + 2.0f * static_cast<float>(ticks) * kTick, 0.01f);
        EXPECT_EQ(track->getFrameHandOver().applyPosted(), 0) << "once";
    }
    EXPECT_NEAR(effect->getAge(), 30.0f * kTick, 1e-4f);
}

} // namespace sample_effects_test
