#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/thread/kzThreadManager.h"

#include "tests/support/LogCapture.h"

namespace {

using kz::HashKey;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::AnimationKey;

constexpr float kOptTolerance = 0.001f;

struct PlainKey {
    float time;
    float value;
    float in = 0.0f;
    float out = 0.0f;
};

void fillKeys(AnimationChannel& channel, const std::vector<PlainKey>& keys, uint8_t type = 0)
{
    for (const PlainKey& k : keys) {
        AnimationKey key;
        key.m_type = type;
        key.m_time = k.time;
        key.m_value = k.value;
        key.m_inTangent = k.in;
        key.m_outTangent = k.out;
        channel.appendKey(key);
    }
}

// A channel of n keys a step apart that follow f.
template <typename F>
void sampleInto(AnimationChannel& channel, int n, float step, F f)
{
    std::vector<PlainKey> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back({static_cast<float>(i) * step, f(static_cast<float>(i) * step)});
    fillKeys(channel, keys);
}

std::vector<float> keyTimes(AnimationChannel& channel)
{
    std::vector<float> out;
    for (int i = 0; i < channel.getKeyCount(); ++i)
        out.push_back(channel.getKey(i)->m_time);
    return out;
}

// The pool needs the thread manager; each test may also run without it (the jobs then run on the
// calling thread).
class AnimationOptimization : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        if (GetParam())
            kz::thread::ThreadManager::createInstance();
    }
    void TearDown() override
    {
        if (GetParam())
            kz::thread::ThreadManager::destroyInstance();
    }
};

INSTANTIATE_TEST_SUITE_P(PoolOrInline, AnimationOptimization, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pool" : "Inline"; });

// Channels that collapse to one key are cleared and logged; a clip's animation left without any
// channel leaves the clip; the others keep their curves.
TEST_P(AnimationOptimization, CollapsedChannelsAndAnimationsAreRemoved)
{
    AnimationControl control;
    AnimationContainer* clip = control.addContainer(HashKey("clip", true));
    Animation* kept = clip->createAnimation(HashKey("kept", true));
    kept->setChannelCount(3);
    // Two keys with equal value and tangents: merged into one, then cleared.
    fillKeys(kept->getChannel(0), {{0.0f, 2.0f, 0.5f, 0.5f}, {1.0f, 2.0f, 0.5f, 0.5f}});
    // A real ramp stays.
    fillKeys(kept->getChannel(1), {{0.0f, 0.0f}, {1.0f, 5.0f}}, 3);
    // Already disabled: not touched, not reported.
    kept->clearChannel(2);

    Animation* flat = clip->createAnimation(HashKey("flat", true));
    flat->setChannelCount(2);
    sampleInto(flat->getChannel(0), 10, 0.1f, [](float t) { return 1.0f + 0.0001f * t; });
    fillKeys(flat->getChannel(1), {{0.0f, -3.0f}});

    zvtest::LogCapture log;
    control.optimize(kOptTolerance);
    const std::string text = log.finish();

    ASSERT_EQ(clip->getAnimationCount(), 1);
    EXPECT_EQ(clip->getAnimation(0), kept);
    EXPECT_FALSE(kept->getChannel(0).isEnabled());
    EXPECT_EQ(kept->getChannel(0).getKeyCount(), 0);
    EXPECT_TRUE(kept->getChannel(1).isEnabled());
    EXPECT_EQ(keyTimes(kept->getChannel(1)), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_NE(text.find("Optimize: kept"), std::string::npos) << text;
    EXPECT_NE(text.find("Optimize: flat"), std::string::npos) << text;
    EXPECT_NE(text.find("Removed channel 0!"), std::string::npos) << text;
    EXPECT_NE(text.find("Removed channel 1!"), std::string::npos) << text;
    EXPECT_EQ(text.find("Removed channel 2!"), std::string::npos) << text;
    EXPECT_NE(text.find("Removed animation!"), std::string::npos) << text;
}

// Many animations of one clip, every other one emptied: the removals under the lock race with the
// other jobs and with each other, and leave exactly the survivors in their order.
TEST_P(AnimationOptimization, EmptiedAnimationsLeaveWhileOtherJobsRun)
{
    constexpr int kAnimations = 24;
    for (int round = 0; round < 3; ++round) {
        AnimationControl control;
        AnimationContainer* clip = control.addContainer(HashKey("clip", true));
        std::vector<Animation*> survivors;
        for (int i = 0; i < kAnimations; ++i) {
            Animation* animation = clip->createAnimation(HashKey(("a" + std::to_string(i)).c_str(), true));
            animation->setChannelCount(2);
            const bool moving = i % 2 == 0;
            for (int c = 0; c < 2; ++c) {
                sampleInto(animation->getChannel(c), 12, 0.1f, [moving, c](float t) {
                    return moving ? static_cast<float>(c + 1) * t * t : 4.0f;
                });
            }
            if (moving)
                survivors.push_back(animation);
        }
        zvtest::LogCapture quiet;
        AnimationControl::optimizeContainer(clip, kOptTolerance);
        quiet.finish();
        ASSERT_EQ(clip->getAnimationCount(), static_cast<int>(survivors.size()));
        for (int i = 0; i < clip->getAnimationCount(); ++i) {
            EXPECT_EQ(clip->getAnimation(i), survivors[static_cast<size_t>(i)]);
            EXPECT_GE(clip->getAnimation(i)->getChannel(1).getKeyCount(), 2);
        }
    }
}

// Dense keys on a smooth curve come back as fewer smooth keys whose curve stays close to it.
TEST_P(AnimationOptimization, RefitKeepsTheCurveWithFewerKeys)
{
    AnimationControl control;
    AnimationContainer* clip = control.addContainer(HashKey("clip", true));
    Animation* animation = clip->createAnimation(HashKey("wave", true));
    animation->setChannelCount(1);
    auto wave = [](float t) { return std::sin(3.0f * t); };
    sampleInto(animation->getChannel(0), 31, 0.05f, wave);

    zvtest::LogCapture quiet;
    control.optimize(0.01f);
    quiet.finish();

    ASSERT_EQ(clip->getAnimationCount(), 1);
    AnimationChannel& channel = animation->getChannel(0);
    ASSERT_GE(channel.getKeyCount(), 2);
    EXPECT_LT(channel.getKeyCount(), 31);
    EXPECT_FLOAT_EQ(channel.getKey(0)->m_time, 0.0f);
    EXPECT_FLOAT_EQ(channel.getKey(channel.getKeyCount() - 1)->m_time, 1.5f);
    EXPECT_EQ(channel.getKey(0)->m_inTangent, 0.0f);
    EXPECT_EQ(channel.getKey(channel.getKeyCount() - 1)->m_outTangent, 0.0f);
    for (int i = 0; i < channel.getKeyCount(); ++i)
        EXPECT_EQ(channel.getKey(i)->m_type, 0);
    for (float t = 0.0f; t <= 1.5f; t += 0.01f) {
        const AnimationKey* a = nullptr;
        const AnimationKey* b = nullptr;
        channel.findSegment(t, a, b);
        EXPECT_NEAR(AnimationChannel::evaluate(a, b, t), wave(t), 0.05f) << "at " << t;
    }
}

// Only the first key of a channel is dropped for a negative time, even when the next is negative.
TEST(AnimationOptimize, NegativeFirstKeyOnly)
{
    AnimationControl control;
    Animation* animation = control.addContainer(HashKey())->createAnimation(HashKey("neg", true));
    animation->setChannelCount(2);
    fillKeys(animation->getChannel(0), {{-2.0f, 0.0f}, {-1.0f, 1.0f}, {0.5f, 7.0f}});
    fillKeys(animation->getChannel(1), {{-1.0f, 3.0f}});
    zvtest::LogCapture quiet;
    animation->optimize(kOptTolerance);
    EXPECT_EQ(keyTimes(animation->getChannel(0)), (std::vector<float>{-1.0f, 0.5f}));
    EXPECT_EQ(animation->getChannel(1).getKeyCount(), 0);
}

// Euler angles become a quaternion track on channels 3 to 6: keys at every time any Euler channel
// has one, smooth, with zero tangents, holding the components of the rotation at that time. With
// a tolerance far below the differences, the refit of two-key channels changes nothing.
TEST(AnimationOptimize, EulerChannelsBecomeQuaternionKeys)
{
    struct Case {
        const char* name;
        std::vector<PlainKey> x, y, z;
        float angles[2][3]; // expected Euler angles at 0 and 1 s
    };
    const Case cases[] = {
        {"keys at 0 and 1 s on x, one key on y and z", {{0.0f, 0.0f}, {1.0f, 1.0f}}, {{0.0f, 0.3f}}, {{0.0f, 0.2f}},
         {{0.0f, 0.3f, 0.2f}, {1.0f, 0.3f, 0.2f}}},
        {"the 1 s key on y only, z without keys", {{0.0f, 0.5f}}, {{0.0f, 0.1f}, {1.0f, -0.7f}}, {},
         {{0.5f, 0.1f, 0.0f}, {0.5f, -0.7f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationControl control;
        Animation* animation = control.addContainer(HashKey())->createAnimation(HashKey("euler", true));
        animation->setChannelCount(10);
        animation->setFlags(Animation::AnimationEulerFlag);
        fillKeys(animation->getChannel(3), c.x);
        fillKeys(animation->getChannel(4), c.y);
        fillKeys(animation->getChannel(5), c.z);
        animation->getChannel(6).setFlags(0);

        zvtest::LogCapture log;
        animation->optimize(1e-6f);
        const std::string text = log.finish();
        EXPECT_NE(text.find("Converting Euler rotation to quaternion rotation."), std::string::npos);

        EXPECT_EQ(animation->getFlags() & Animation::AnimationEulerFlag, 0);
        for (int k = 0; k < 2; ++k) {
            kz::Quaternion<float> q;
            q.setupEulerAngles(c.angles[k][0], c.angles[k][1], c.angles[k][2]);
            const float expected[4] = {q.x, q.y, q.z, q.w};
            for (int channel = 3; channel <= 6; ++channel) {
                AnimationChannel& ch = animation->getChannel(channel);
                EXPECT_TRUE(ch.isEnabled());
                ASSERT_EQ(keyTimes(ch), (std::vector<float>{0.0f, 1.0f})) << "channel " << channel;
                const AnimationKey& key = *ch.getKey(k);
                EXPECT_EQ(key.m_type, 0);
                EXPECT_EQ(key.m_inTangent, 0.0f);
                EXPECT_EQ(key.m_outTangent, 0.0f);
                EXPECT_NEAR(key.m_value, expected[channel - 3], 1e-6f) << "channel " << channel << " key " << k;
            }
        }
    }
}

// An Euler clip without a channel for w keeps its angles rather than writing past its channels.
TEST(AnimationOptimize, EulerWithoutRoomForWStaysEuler)
{
    AnimationControl control;
    Animation* animation = control.addContainer(HashKey())->createAnimation(HashKey("short", true));
    animation->setChannelCount(6);
    animation->setFlags(Animation::AnimationEulerFlag);
    fillKeys(animation->getChannel(3), {{0.0f, 0.0f}, {1.0f, 1.0f}});
    zvtest::LogCapture quiet;
    animation->optimize(kOptTolerance);
    EXPECT_NE(animation->getFlags() & Animation::AnimationEulerFlag, 0);
    EXPECT_EQ(animation->getChannel(3).getKey(1)->m_value, 1.0f);
}

} // namespace
