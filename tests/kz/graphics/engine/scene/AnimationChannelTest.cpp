/*
 * Checks how an animation channel turns keys into tangents, segments and a table of samples, how
 * edits and copies treat that table, and how cloned animations share their data. Expected curve
 * values come from a second evaluation in closed form and double precision, so the channel is not
 * measured against its own arithmetic. The usual path is to append keys in order of time, compute
 * tangents where wanted, and then resample, which clears the dirty mark. Tangents must come before
 * sampling because they change the curve. Edits name a key by a pointer into the channel, so the
 * tests fetch that pointer anew for each edit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"

#include "tests/support/AnimationScene.h"
#include "tests/support/LogCapture.h"

namespace {

using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationKey;

// Twenty samples per unit of time. The table sizes expected below, such as 2 * 20 + 2 = 42, depend
// on this step.
constexpr float kStep = 0.05f;

using zvtest::key;

// The order is tension, bias, continuity. All three are floats, so swapped arguments would compile
// without complaint.
AnimationKey tcbKey(float time, float value, float tension, float bias, float continuity)
{
    AnimationKey k = key(5, time, value);
    k.m_tension = tension;
    k.m_bias = bias;
    k.m_continuity = continuity;
    return k;
}

// Keys are appended as listed, so callers give them by rising time, which the segment search in
// model() relies on.
void fill(AnimationChannel& channel, const std::vector<AnimationKey>& keys)
{
    for (const AnimationKey& k : keys)
        channel.appendKey(k);
}

// The curve as the segment rules define it, in double precision and in closed form: Hermite basis
// polynomials, the Bernstein form of the Bezier segment, the straight line and the hold.
double model(const std::vector<AnimationKey>& keys, double t)
{
    // The list must not be empty. Before the first key the curve holds that key's value.
    if (t < keys.front().m_time)
        return keys.front().m_value;
    size_t i = 0;
    // A time exactly on a key belongs to the segment that starts there: with keys at 0, 1 and 2, t
    // = 1 moves on to i = 1 and gives s = 0.
    while (i + 1 < keys.size() && !(t < keys[i + 1].m_time))
        ++i;
    if (i + 1 == keys.size())
        return keys.back().m_value;
    const AnimationKey& a = keys[i];
    const AnimationKey& b = keys[i + 1];
    // The search leaves a.m_time <= t < b.m_time, so the divisor is above zero even when keys
    // share a time. The cast keeps the subtraction in double.
    const double s = (t - a.m_time) / (double(b.m_time) - a.m_time);
    const double r = 1.0 - s;
    // The key that ends a segment decides its shape; the type of the starting key plays no part.
    switch (b.m_type) {
    case 0:
    case 5:
        // The tangents apply to the whole segment and are not multiplied by its length. Halfway,
        // the values weigh 0.5 each and the tangents 0.125 and -0.125.
        return a.m_value * (1 + 2 * s) * r * r + b.m_value * s * s * (3 - 2 * s) + a.m_outTangent * s * r * r -
               b.m_inTangent * s * s * r;
    case 1:
        // Here the incoming tangents are control values rather than slopes, and both inner points
        // use m_inTangent. The first Bezier segment below has the points 1, 3, -2, 0, so its
        // middle is (1 + 9 - 6 + 0) / 8 = 0.5.
        return r * r * r * a.m_value + 3 * r * r * s * a.m_inTangent + 3 * r * s * s * b.m_inTangent +
               s * s * s * b.m_value;
    case 3:
        return a.m_value + (double(b.m_value) - a.m_value) * s;
    case 4:
        return a.m_value;
    default:
        return 0.0;
    }
}

// Each case has three keys at times 0, 1 and 2; the fixed indexes and the table size in the test
// rely on that.
struct CurveCase {
    const char* name;
    std::vector<AnimationKey> keys;
    bool automaticTangents;
};

TEST(AnimationChannel, SampleTableFollowsTheCurveAndRepeatsTheLastKey)
{
    const CurveCase cases[] = {
        // Smooth keys at equal spacing: the middle key gets Catmull-Rom tangents, the ends keep theirs.
        {"smooth", {key(0, 0, 0, 0.0f, 1.5f), key(0, 1, 2), key(0, 2, 1, -0.7f, 0.0f)}, true},
        {"bezier", {key(1, 0, 1, 3.0f), key(1, 1, 0, -2.0f), key(1, 2, 4, 5.0f)}, false},
        {"linear then hold", {key(3, 0, -1), key(3, 1, 3), key(4, 2, 7)}, false},
        {"stored hermite tangents", {key(3, 0, 0, 0.0f, 2.0f), key(5, 1, 1, -1.0f, 0.5f), key(5, 2, 0, 3.0f)}, false},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationChannel channel;
        fill(channel, c.keys);
        std::vector<AnimationKey> expectedKeys = c.keys;
        if (c.automaticTangents) {
            EXPECT_TRUE(channel.computeTangents());
            // With the values 0, 2 and 1 this is (1 - 0) / 2 = 0.5; the middle key's own value
            // does not enter.
            const double catmullRom = (double(c.keys[2].m_value) - c.keys[0].m_value) / 2.0;
            EXPECT_NEAR(channel.getKey(1)->m_inTangent, catmullRom, 1e-6);
            EXPECT_NEAR(channel.getKey(1)->m_outTangent, catmullRom, 1e-6);
            EXPECT_EQ(channel.getKey(0)->m_outTangent, 1.5f) << "the first key keeps its tangents";
            EXPECT_EQ(channel.getKey(2)->m_inTangent, -0.7f) << "the last key keeps its tangents";
            // The model works on its own copy of the keys, so the computed tangents have to be
            // carried over to it.
            expectedKeys[1].m_inTangent = expectedKeys[1].m_outTangent = static_cast<float>(catmullRom);
        }
        ASSERT_TRUE(channel.isDirty());
        channel.resample(kStep);
        EXPECT_FALSE(channel.isDirty());
        EXPECT_EQ(channel.getCachedSegment(), 2) << "resampling ends on the last key";
        // Samples 0 to 40 cover the times 0 to 2, and one more entry follows that repeats the last
        // key.
        ASSERT_EQ(channel.getSampleCount(), 42);
        // The time is summed step by step in float and not taken as i * kStep. The hold case jumps
        // from 3 to 7 at time 2, so sample 40 depends on which side of 2 the rounded sum falls.
        float t = 0.0f;
        for (int i = 0; i < 42; ++i) {
            EXPECT_NEAR(channel.getSamples()[i], model(expectedKeys, t), 1e-5) << "sample " << i << " at " << t;
            t += kStep;
        }
        EXPECT_EQ(channel.getSamples()[41], c.keys[2].m_value);
    }
}

TEST(AnimationChannel, TableSizeForKeysBeforeZeroAndForFractionalEnds)
{
    AnimationChannel past;
    // The table starts at time 0, which lies after both keys, so it shrinks to two entries that
    // both hold the last value.
    fill(past, {key(3, -2, 5), key(3, -1, 6)});
    past.resample(kStep);
    ASSERT_EQ(past.getSampleCount(), 2);
    EXPECT_EQ(past.getSamples()[0], 6.0f);
    EXPECT_EQ(past.getSamples()[1], 6.0f);

    AnimationChannel fractional;
    fill(fractional, {key(3, 0, 0), key(3, 0.33f, 1)});
    fractional.resample(kStep);
    // 0.33 * 20 + 2 = 8.6 is cut to 8 entries.
    EXPECT_EQ(fractional.getSampleCount(), static_cast<int>(0.33f * 20.0f + 2.0f));

    // A key far in the future must neither hang the sampler nor ask for gigabytes.
    zvtest::LogCapture log;
    AnimationChannel huge;
    // This span would need about two billion samples. A float time summed in steps of 0.05 also
    // stops growing at 1048576, where neighbouring floats are 0.125 apart, so a loop waiting for
    // the end would never finish. The channel is expected to leave the table empty and log it.
    fill(huge, {key(3, 0, 0), key(3, 1.0e8f, 1)});
    huge.resample(kStep);
    EXPECT_EQ(huge.getSampleCount(), 0);
    EXPECT_NE(log.finish().find("not sampled"), std::string::npos);
}

TEST(AnimationChannel, SegmentRulesAtTheEdgesAndByKeyType)
{
    struct Case {
        uint8_t endType;
        float t;
        float expected;
    };
    const Case cases[] = {
        {3, 0.5f, 10.0f},  // before the first key: its value
        {3, 3.0f, 20.0f},  // after the last key: its value
        {3, 1.25f, 12.5f}, // linear
        {4, 1.0f, 10.0f},  // hold: the start value...
        {4, 1.99f, 10.0f}, // ...up to the end key's time
        {2, 1.5f, 0.0f},   // reserved type
        {9, 1.5f, 0.0f},   // unknown type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.endType) << " at " << c.t);
        AnimationChannel channel;
        // Only the second key's type varies, since the end key rules the segment. At 1.25 the
        // linear case gives 10 + (20 - 10) * 0.25 = 12.5.
        fill(channel, {key(3, 1, 10), key(c.endType, 2, 20)});
        const AnimationKey* a = nullptr;
        const AnimationKey* b = nullptr;
        channel.findSegment(c.t, a, b);
        EXPECT_FLOAT_EQ(AnimationChannel::evaluate(a, b, c.t), c.expected);
    }

    // The cached segment is only a starting point: looking back in time still finds the segment.
    AnimationChannel channel;
    fill(channel, {key(3, 0, 0), key(3, 1, 1), key(3, 2, 2), key(3, 3, 3)});
    const AnimationKey* a = nullptr;
    const AnimationKey* b = nullptr;
    channel.findSegment(2.5f, a, b);
    // Segment 2 runs from key 2 to key 3.
    EXPECT_EQ(channel.getCachedSegment(), 2);
    channel.findSegment(0.5f, a, b);
    EXPECT_EQ(a, channel.getKey(0));
    EXPECT_EQ(b, channel.getKey(1));
    // Before the first key there is no starting key, which shows as a null start and a cached
    // index of -1.
    channel.findSegment(-1.0f, a, b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(channel.getCachedSegment(), -1);
    // A cache left beyond the keys by removals is not trusted.
    channel.findSegment(3.5f, a, b);
    // The search at 3.5 moved the cache to the last key, index 3. After both removals only indexes
    // 0 and 1 exist, so the next search must not start from the old one.
    channel.removeKey(channel.getKey(3));
    channel.removeKey(channel.getKey(2));
    channel.findSegment(0.5f, a, b);
    EXPECT_EQ(a, channel.getKey(0));
}

TEST(AnimationChannel, AutomaticTangentsScaleWithSpacingAndContinuity)
{
    // Keys at p = 0, k = 1, n = 4: H = 2, R1 = 0.5, R2 = 1.5; values 0, 2, 8: D1 = 2, D2 = 6.
    struct Case {
        const char* name;
        float tension, bias, continuity;
        double in, out;
    };
    // Plain gives 2 in and 6 out, the same as continuity -1 with these numbers, so continuity +1
    // is the case that shows the factor at work. Bias +1 gives 1 and 3.
    const Case cases[] = {
        // Without continuity each side is the mean slope scaled by its share of the span.
        {"plain", 0, 0, 0, 0.5 * 0.5 * (2 + 6), 1.5 * 0.5 * (2 + 6)},
        // Continuity +1 and -1 make both speed factors 1: the sides take one difference each.
        {"continuity +1", 0, 0, 1, 6, 2},
        {"continuity -1", 0, 0, -1, 2, 6},
        // Full tension flattens the key.
        {"tension 1", 1, 0, 0, 0, 0},
        // Bias +1 takes the incoming difference alone, doubled and halved again.
        {"bias +1", 0, 1, 0, 0.5 * 2, 1.5 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationChannel channel;
        // The outer keys are linear and only lend their times and values; neighbours of any type
        // count towards the tangents of the middle key.
        fill(channel, {key(3, 0, 0), tcbKey(1, 2, c.tension, c.bias, c.continuity), key(3, 4, 8)});
        channel.computeTangents();
        EXPECT_NEAR(channel.getKey(1)->m_inTangent, c.in, 1e-6);
        EXPECT_NEAR(channel.getKey(1)->m_outTangent, c.out, 1e-6);
    }

    AnimationChannel untouched;
    fill(untouched, {key(0, 0, 0), key(3, 1, 2, 7.0f, 7.0f), key(0, 2, 8)});
    EXPECT_FALSE(untouched.computeTangents()) << "keys of other types keep their tangents";
    EXPECT_EQ(untouched.getKey(1)->m_inTangent, 7.0f);

    AnimationChannel once;
    fill(once, {key(0, 0, 0), key(0, 1, 2), key(0, 2, 8)});
    EXPECT_TRUE(once.computeTangents());
    once.resample(kStep);
    // The result tells whether any tangent changed. A repeated call must also leave the table
    // clean, or it would force a needless resampling.
    EXPECT_FALSE(once.computeTangents()) << "nothing changes the second time";
    EXPECT_FALSE(once.isDirty());
}

TEST(AnimationChannel, KeyEditsRebuildTheArrayAndIgnoreForeignKeys)
{
    AnimationChannel channel;
    fill(channel, {key(3, 1, 10), key(3, 3, 30)});
    channel.resample(kStep);
    ASSERT_TRUE(channel.insertKeyBefore(channel.getKey(0), key(3, 0, 0)));
    // The first insertion shifted the old keys up by one, so index 1 is now the key at time 1 and
    // the new key lands between 1 and 3.
    ASSERT_TRUE(channel.insertKeyAfter(channel.getKey(1), key(3, 2, 20)));
    EXPECT_TRUE(channel.isDirty());
    ASSERT_EQ(channel.getKeyCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel.getKey(i)->m_value, 10.0f * i);

    const AnimationKey foreign = key(3, 5, 50);
    // Resampling clears the dirty mark first, so the check after the refused edits can show that
    // none of them set it.
    channel.resample(kStep);
    EXPECT_FALSE(channel.insertKeyBefore(&foreign, foreign));
    EXPECT_FALSE(channel.insertKeyAfter(&foreign, foreign));
    EXPECT_FALSE(channel.removeKey(&foreign));
    // With four keys the valid indexes are 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(channel.setKey(4, foreign));
    EXPECT_EQ(channel.getKeyCount(), 4);
    EXPECT_FALSE(channel.isDirty()) << "refused edits change nothing";

    // A key of the channel may be inserted again from its own storage.
    ASSERT_TRUE(channel.insertKeyAfter(channel.getKey(3), *channel.getKey(3)));
    // The inserted key was passed as a reference into the array that the insertion rebuilds, so
    // its value has to survive that. Two keys at the same time are allowed.
    EXPECT_EQ(channel.getKey(4)->m_value, 30.0f);
    ASSERT_TRUE(channel.removeKey(channel.getKey(1)));
    EXPECT_EQ(channel.getKey(1)->m_value, 20.0f);

    // Growing from four to six keeps the existing keys. The added ones sit at time 0 behind a key
    // at time 3, so their times must be set before the channel is searched or sampled.
    channel.setKeyCount(6);
    EXPECT_EQ(channel.getKey(0)->m_value, 0.0f);
    EXPECT_EQ(channel.getKey(3)->m_value, 30.0f);
    EXPECT_EQ(channel.getKey(5)->m_time, 0.0f) << "new keys are zero";
    channel.clear();
    EXPECT_EQ(channel.getKeyCount(), 0);
    EXPECT_FALSE(channel.isEnabled());
}

TEST(AnimationChannel, CopiesKeepKeysAndStartDirty)
{
    AnimationChannel source;
    fill(source, {key(3, 0, 1), key(3, 1, 2)});
    source.setFlags(0);
    source.resample(kStep);

    // A copy takes over keys, flags and the cached segment but not the samples, so it must be
    // resampled before its table is read.
    AnimationChannel copy(source);
    EXPECT_EQ(copy.getKeyCount(), 2);
    EXPECT_EQ(copy.getFlags(), 0);
    EXPECT_EQ(copy.getCachedSegment(), source.getCachedSegment());
    EXPECT_EQ(copy.getSampleCount(), 0);
    EXPECT_TRUE(copy.isDirty());

    AnimationChannel assigned;
    fill(assigned, {key(3, 0, 5), key(3, 2, 5)});
    // This table has 42 entries because the last key is at 2. The source's, ending at 1, has 1 *
    // 20 + 2 = 22, so the count below tells whose table remains. The dirty mark warns that it no
    // longer fits the keys.
    assigned.resample(kStep);
    assigned = source;
    EXPECT_EQ(assigned.getKey(1)->m_value, 2.0f);
    EXPECT_EQ(assigned.getSampleCount(), 42) << "the target keeps its own table";
    EXPECT_TRUE(assigned.isDirty());
}

TEST(AnimationChannel, ClonesShareTheirData)
{
    Animation* original = new Animation(nullptr, kz::HashKey("walk", true));
    original->setFlags(Animation::AnimationEulerFlag);
    original->setChannelCount(3);
    original->getData()->setDuration(2.0f);
    // The clone is a new object with its own reference count, but it points at the same animation
    // data.
    Animation* copy = original->clone();
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getData(), original->getData());
    EXPECT_EQ(copy->getName(), original->getName());
    EXPECT_EQ(copy->getFlags(), Animation::AnimationEulerFlag);
    EXPECT_FALSE(copy->hasTarget());
    EXPECT_EQ(copy->getData()->getDuration(), 2.0f);

    copy->getChannel(2).appendKey(key(3, 0, 4));
    EXPECT_EQ(original->getChannel(2).getKeyCount(), 1) << "an edit through one copy is seen by all";
    // 258 modulo 256 is 2, the channel that was just edited.
    EXPECT_EQ(original->getChannel(258).getKeyCount(), 1) << "channel indexes are taken modulo 256";
    EXPECT_FALSE(copy->clearChannel(2).isEnabled());
    EXPECT_FALSE(original->getChannel(2).isEnabled());
    // The original goes first, so the copy's reference alone must keep the shared data alive.
    original->release();
    EXPECT_EQ(copy->getChannelCount(), 3) << "the data lives while a copy holds it";
    copy->release();
}

} // namespace
