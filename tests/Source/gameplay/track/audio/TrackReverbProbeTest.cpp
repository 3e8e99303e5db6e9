#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/track/audio/tReverbBlend.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/sound/soundReverb.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_reverb_probe_test {

using kz::soundsystem::ReverbProperties;
using Vec3 = kz::Vector3<float>;

bool same(const ReverbProperties& a, const ReverbProperties& b)
{
    return std::memcmp(&a, &b, sizeof(ReverbProperties)) == 0;
}

// The reverb the probe should hand over for the averages of the fixed presets.
ReverbProperties fixedBlend(float openness, float distance)
{
    ReverbProperties indoor;
    ReverbProperties result;
    blendReverbProperties(indoor, distance / 32.0f, platform::sound::kReverbBathroom, platform::sound::kReverbAuditorium);
    blendReverbProperties(result, openness, indoor, platform::sound::kReverbPlain);
    return result;
}

class ReverbProbe : public testing::Test {
protected:
    ReverbProbe() { kz::registerService(&m_sound, kz::ServiceSoundSystem); }
    ~ReverbProbe() override
    {
        m_track.reset();
        for (kz::BulletObject* wall : m_walls)
            wall->release();
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Six walls around the origin, 4 away, closing it in.
    void closeIn()
    {
        const Vec3 centres[] = {{4.5f, 0, 0}, {-4.5f, 0, 0}, {0, 4.5f, 0}, {0, -4.5f, 0}, {0, 0, 4.5f}, {0, 0, -4.5f}};
        for (const Vec3& centre : centres) {
            // A slab 1 thick across the axis of its centre, 10 wide along the other two.
            const Vec3 half(centre.x != 0 ? 0.5f : 5.0f, centre.y != 0 ? 0.5f : 5.0f, centre.z != 0 ? 0.5f : 5.0f);
            kz::BulletObject* wall = physicstest::makeBox(centre, false, half);
            wall->updateTransformMatrix();
            ASSERT_TRUE(wall->createBody());
            wall->addToWorld();
            m_walls.push_back(wall);
        }
    }
    void ticks(int count, bool underWater = false)
    {
        for (int i = 0; i < count; ++i)
            m_track->updateReverbProbeAt(Vec3(), kz::Quaternion<float>(), underWater);
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::ScriptedSoundSystem m_sound;
    std::vector<kz::BulletObject*> m_walls;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

TEST_F(ReverbProbe, ClosedSpaceCountsTheIdleTicksAsOpenAndBlendsOnceEverySixtyFourTicks)
{
    closeIn();
    ticks(1);
    EXPECT_TRUE(m_sound.appliedReverbs().empty());
    ticks(1); // counter 1: the first blend, over the rings as they stand
    ASSERT_EQ(m_sound.appliedReverbs().size(), 1u);
    ticks(63);
    ASSERT_EQ(m_sound.appliedReverbs().size(), 1u);
    ticks(1); // counter 1 again, every slot written once
    ASSERT_EQ(m_sound.appliedReverbs().size(), 2u);

    float openness = 0.0f;
    float distance = 0.0f;
    m_track->getReverbAverages(openness, distance);
    // Thirty rays hit the walls; the 34 ticks without a ray count as open.
    EXPECT_EQ(openness, 34.0f / 64.0f);
    EXPECT_GT(distance, 30 * 4.0f / 64.0f - 1e-3f);
    EXPECT_LT(distance, 30 * 4.0f * 1.8f / 64.0f);
    EXPECT_TRUE(same(m_sound.appliedReverbs().back(), fixedBlend(openness, distance)));
    EXPECT_EQ(m_sound.log().countPrefix("getReverbPreset"), 0);
    EXPECT_EQ(m_track->getReverbProbeTick(), 2);
}

TEST_F(ReverbProbe, WarehousePresetsBelongToCatalogueTracksOnly)
{
    ReverbProperties small;
    small.m_room = -100;
    small.m_decayTime = 2.0f;
    ReverbProperties large;
    large.m_room = -3300;
    large.m_decayTime = 6.0f;
    m_sound.addReverbPreset("QarnWarehouse_Small", small);
    m_sound.addReverbPreset("QarnWarehouse_Large", large);

    for (bool userTrack : {false, true}) {
        m_sound.log().clear();
        TrackTestAccess::setTrackIdentity(*m_track, 800, userTrack);
        // Up to and including the next blend (counter 1).
        ticks(userTrack ? 64 : 2);
        float openness = 0.0f;
        float distance = 0.0f;
        m_track->getReverbAverages(openness, distance);
        ReverbProperties expected;
        if (userTrack)
            expected = fixedBlend(openness, distance);
        else
            blendReverbProperties(expected, distance / 32.0f, small, large);
        EXPECT_TRUE(same(m_sound.appliedReverbs().back(), expected)) << userTrack;
        EXPECT_EQ(m_sound.log().count("getReverbPreset QarnWarehouse_Small"), userTrack ? 0 : 1);
        EXPECT_EQ(m_sound.log().count("getReverbPreset QarnWarehouse_Large"), userTrack ? 0 : 1);
    }
}

TEST_F(ReverbProbe, UnderWaterTheUnderwaterPresetAppliesAndWithoutACameraNothingRuns)
{
    m_track->updateReverbProbe();
    EXPECT_EQ(m_track->getReverbProbeTick(), 0);
    ticks(2, true);
    ASSERT_EQ(m_sound.appliedReverbs().size(), 1u);
    EXPECT_TRUE(same(m_sound.appliedReverbs().back(), platform::sound::kReverbUnderwater));

    // Without a sound system the probe still measures, and hands nothing over.
    kz::unregisterService(kz::ServiceSoundSystem);
    ticks(64);
    EXPECT_EQ(m_sound.appliedReverbs().size(), 1u);
    kz::registerService(&m_sound, kz::ServiceSoundSystem);
}

TEST(ReverbBlend, EndsReturnTheirInputsAndLevelsTruncateTowardsZero)
{
    const ReverbProperties& a = platform::sound::kReverbBathroom;
    const ReverbProperties& b = platform::sound::kReverbAuditorium;
    ReverbProperties out;
    blendReverbProperties(out, 0.0f, a, b);
    EXPECT_TRUE(same(out, a));

    // At t = 1 every blended field is b's; instance, environment, pans and flags stay a's.
    blendReverbProperties(out, 1.0f, a, b);
    ReverbProperties expected = b;
    expected.m_instance = a.m_instance;
    expected.m_environment = a.m_environment;
    std::memcpy(expected.m_reflectionsPan, a.m_reflectionsPan, sizeof(a.m_reflectionsPan));
    std::memcpy(expected.m_reverbPan, a.m_reverbPan, sizeof(a.m_reverbPan));
    expected.m_flags = a.m_flags;
    EXPECT_TRUE(same(out, expected));

    ReverbProperties low;
    ReverbProperties high;
    low.m_room = -1000;
    high.m_room = -1;
    low.m_reverb = 3;
    high.m_reverb = 0;
    low.m_reflectionsPan[0] = 1.0f;
    high.m_reflectionsPan[0] = -1.0f;
    low.m_decayTime = 1.0f;
    high.m_decayTime = 2.0f;
    blendReverbProperties(out, 0.5f, low, high);
    EXPECT_EQ(out.m_room, -500); // -500.5, not -501
    EXPECT_EQ(out.m_reverb, 1);  // 1.5
    EXPECT_EQ(out.m_reflectionsPan[0], 1.0f);
    EXPECT_EQ(out.m_decayTime, 1.5f);
    // The output may be one of the inputs.
    blendReverbProperties(low, 0.5f, low, high);
    EXPECT_EQ(low.m_room, -500);
}

} // namespace track_reverb_probe_test
