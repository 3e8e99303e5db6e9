/*
 * Keeps one animated number as a list of keys in time order and turns it into a table of evenly
 * spaced samples. findSegment picks the keys around a time, evaluate blends them, and resample
 * walks the timeline with both to fill the table, doing so only while the channel is marked dirty.
 * Inserting and removing keys replaces the whole array, so key pointers obtained earlier must not
 * be used afterwards. refit works out tangents, fits fewer curve segments through the keys and
 * then drops neighbours that hardly differ.
 */
#include "kz/graphics/engine/scene/kzAnimationChannel.h"

#include <cmath>
#include <limits>

#include "kz/base/kzBezier.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"

namespace kz::graphics::engine {

namespace {

// The longest sample table a channel builds: over nine days at 20 samples a second. Key times
// come from files; a table for a time beyond this would exhaust memory.
constexpr float kMaxSamples = 16777216.0f;

float lerp(float a, float b, float s)
{
    // In this form s = 0 gives a and s = 1 gives b without rounding error.
    return a * (1.0f - s) + b * s;
}

// The latest key time, and at least 0: tables start at time 0.
float lastKeyTime(const DynamicArray<AnimationKey>& keys)
{
    // Scans every key, so the result does not depend on their order.
    float last = 0.0f;
    for (const AnimationKey& key : keys) {
        if (key.m_time > last)
            last = key.m_time;
    }
    return last;
}

} // namespace

AnimationChannel::AnimationChannel(const AnimationChannel& other)
    : m_cachedSegment(other.m_cachedSegment), m_flags(other.m_flags)
{
    m_keys.copyFrom(other.m_keys);
}

AnimationChannel& AnimationChannel::operator=(const AnimationChannel& other)
{
    if (this != &other) {
        m_cachedSegment = other.m_cachedSegment;
        m_flags = other.m_flags;
        m_keys.copyFrom(other.m_keys);
    }
    // The sample table is not copied, so the mark makes the next resample build it from the new
    // keys.
    m_dirty = true;
    return *this;
}

// ---- Keys ----

void AnimationChannel::setKeyCount(int count)
{
    // Growing from 2 keys to 4 keeps the first two and adds two default keys; shrinking cuts from
    // the end, and a negative count leaves none.
    if (count < 0)
        count = 0;
    DynamicArray<AnimationKey> keys(count);
    for (int i = 0; i < count; ++i)
        keys.pushBack(i < m_keys.getCount() ? m_keys[i] : AnimationKey());
    m_keys = std::move(keys);
    m_dirty = true;
}

bool AnimationChannel::setKey(int index, const AnimationKey& key)
{
    if (index < 0 || index >= m_keys.getCount())
        return false;
    // The key is not moved to fit its time. The caller has to keep it between its neighbours,
    // because findSegment relies on ascending times.
    m_keys[index] = key;
    m_dirty = true;
    return true;
}

int AnimationChannel::indexOf(const AnimationKey* key) const
{
    // Matches by address and not by content: a copy of a key, or a pointer from before the array
    // was replaced, is not found.
    for (int i = 0; i < m_keys.getCount(); ++i) {
        if (&m_keys[i] == key)
            return i;
    }
    return -1;
}

void AnimationChannel::insertAt(int index, const AnimationKey& key)
{
    // The index may run from 0 to the key count, and the position is the caller's choice: nothing
    // here sorts by time.
    const AnimationKey inserted = key; // may live in the array being replaced
    DynamicArray<AnimationKey> keys(m_keys.getCount() + 1);
    for (int i = 0; i < index; ++i)
        keys.pushBack(m_keys[i]);
    keys.pushBack(inserted);
    for (int i = index; i < m_keys.getCount(); ++i)
        keys.pushBack(m_keys[i]);
    m_keys = std::move(keys);
    m_dirty = true;
}

bool AnimationChannel::insertKeyBefore(const AnimationKey* at, const AnimationKey& key)
{
    const int index = indexOf(at);
    if (index < 0)
        return false;
    insertAt(index, key);
    return true;
}

bool AnimationChannel::insertKeyAfter(const AnimationKey* at, const AnimationKey& key)
{
    const int index = indexOf(at);
    if (index < 0)
        return false;
    insertAt(index + 1, key);
    return true;
}

void AnimationChannel::appendKey(const AnimationKey& key)
{
    insertAt(m_keys.getCount(), key);
}

bool AnimationChannel::removeKey(const AnimationKey* key)
{
    const int index = indexOf(key);
    if (index < 0)
        return false;
    DynamicArray<AnimationKey> keys(m_keys.getCount() - 1);
    for (int i = 0; i < m_keys.getCount(); ++i) {
        if (i != index)
            keys.pushBack(m_keys[i]);
    }
    m_keys = std::move(keys);
    m_dirty = true;
    return true;
}

void AnimationChannel::negateKeys()
{
    // The tangents change sign with the values, so the curve between the keys is mirrored as well
    // and not just its end points.
    for (AnimationKey& key : m_keys) {
        key.m_value = -key.m_value;
        key.m_inTangent = -key.m_inTangent;
        key.m_outTangent = -key.m_outTangent;
    }
    m_dirty = true;
}

void AnimationChannel::clear()
{
    m_keys = DynamicArray<AnimationKey>();
    m_flags = static_cast<uint8_t>(m_flags & ~ChannelEnabledFlag);
}

// ---- Evaluation ----

void AnimationChannel::findSegment(float t, const AnimationKey*& a, const AnimationKey*& b)
{
    // a becomes the last key at or before t and b the one after it. With keys at 0, 1 and 2, t = 1
    // gives the keys at 1 and 2, t = -0.5 gives null and the first key, and t = 3 gives the last
    // key and null. The cached index makes forward playback cheap, as the search resumes where the
    // last one ended.
    const int n = m_keys.getCount();
    int i = m_cachedSegment;
    // A cache beyond the keys is left from before keys were removed.
    if (i < 0 || i >= n || t < m_keys[i].m_time) {
        i = 0;
    } else if (i + 1 < n && t < m_keys[i + 1].m_time) {
        a = &m_keys[i];
        b = &m_keys[i + 1];
        return;
    }
    int j = i;
    // Written as a negated comparison, so a NaN time runs past every key and ends on the last one.
    while (j < n && !(t < m_keys[j].m_time))
        ++j;
    i = j - 1;
    // This is -1 when t lies before the first key; the next call then starts again from index 0.
    m_cachedSegment = static_cast<int16_t>(i);
    a = i >= 0 ? &m_keys[i] : nullptr;
    b = i + 1 < n ? &m_keys[i + 1] : nullptr;
}

float AnimationChannel::evaluate(const AnimationKey* a, const AnimationKey* b, float t)
{
    // Outside the keys the nearest value is held, and without any keys the result is 0.
    if (a == nullptr)
        return b != nullptr ? b->m_value : 0.0f;
    if (b == nullptr)
        return a->m_value;
    // A pair from findSegment satisfies a's time <= t < b's time, so the divisor is above zero and
    // s lies in [0, 1).
    const float s = (t - a->m_time) / (b->m_time - a->m_time);
    // The key that ends the segment decides how it is interpolated; a's own type applies to the
    // segment before it.
    switch (b->m_type) {
    case KeySmooth:
    case KeyTcb: {
        const float s2 = s * s;
        const float s3 = s2 * s;
        // Cubic Hermite with tangents measured per segment, not per second. From 0 to 10 with zero
        // tangents, s = 0.25 gives 10 * 0.15625 = 1.5625 and s = 0.5 gives 5.
        return a->m_value * (2.0f * s3 - 3.0f * s2 + 1.0f) + b->m_value * (3.0f * s2 - 2.0f * s3) +
               a->m_outTangent * (s3 - 2.0f * s2 + s) + b->m_inTangent * (s3 - s2);
    }
    case KeyBezier: {
        // For this type the two m_inTangent fields are read as the inner control values of the
        // curve, not as slopes, and m_outTangent is not used.
        const float p01 = lerp(a->m_value, a->m_inTangent, s);
        const float p12 = lerp(a->m_inTangent, b->m_inTangent, s);
        const float p23 = lerp(b->m_inTangent, b->m_value, s);
        return lerp(lerp(p01, p12, s), lerp(p12, p23, s), s);
    }
    case KeyLinear:
        return lerp(a->m_value, b->m_value, s);
    case KeyStep:
        return a->m_value;
    default:
        return 0.0f;
    }
}

bool AnimationChannel::computeTangents()
{
    m_cachedSegment = 0;
    bool changed = false;
    // The first and last keys lack a neighbour on one side and keep the tangents they have.
    for (int k = 1; k + 1 < m_keys.getCount(); ++k) {
        AnimationKey& key = m_keys[k];
        float tension = 0.0f, bias = 0.0f, continuity = 0.0f;
        if (key.m_type == KeyTcb) {
            tension = key.m_tension;
            bias = key.m_bias;
            continuity = key.m_continuity;
        } else if (key.m_type != KeySmooth) {
            continue;
        }
        const AnimationKey& p = m_keys[k - 1];
        const AnimationKey& n = m_keys[k + 1];
        // h is half the span between the neighbours, so r1 + r2 = 2. Times 0, 1 and 4 give h = 2,
        // r1 = 0.5 and r2 = 1.5, which scales each tangent to the length of its own segment.
        const float h = (n.m_time - p.m_time) / 2.0f;
        const float r1 = (key.m_time - p.m_time) / h;
        const float r2 = (n.m_time - key.m_time) / h;
        const float c = std::fabs(continuity);
        // Continuity 0 leaves the factors at r1 and r2; at 1 or -1 both become 1 and the spacing
        // no longer counts.
        const float a1 = c + r1 - c * r1;
        const float a2 = c + r2 - c * r2;
        const float f = 0.5f * (1.0f - tension);
        const float d1 = key.m_value - p.m_value;
        const float d2 = n.m_value - key.m_value;
        // With tension, bias and continuity at 0 and even spacing, values 0, 2 and 6 give d1 = 2,
        // d2 = 4 and both tangents 0.5 * (2 + 4) = 3.
        const float in = a1 * f * ((1.0f - continuity) * (1.0f + bias) * d1 + (1.0f + continuity) * (1.0f - bias) * d2);
        const float out = a2 * f * ((1.0f + continuity) * (1.0f + bias) * d1 + (1.0f - continuity) * (1.0f - bias) * d2);
        if (in != key.m_inTangent || out != key.m_outTangent) {
            key.m_inTangent = in;
            key.m_outTangent = out;
            changed = true;
        }
    }
    if (changed)
        m_dirty = true;
    return changed;
}

float AnimationChannel::getPlannedSampleCount(float delta) const
{
    // Keys up to 1.5 s at a step of 0.05 s plan about 30 + 2 = 32 samples. The count stays a float
    // so that a huge one can be refused before it is converted to an integer.
    return lastKeyTime(m_keys) * (1.0f / delta) + 2.0f;
}

void AnimationChannel::resample(float delta)
{
    if (!m_dirty || m_keys.getCount() == 0)
        return;
    const float last = lastKeyTime(m_keys);
    const float samplesPerSecond = 1.0f / delta;
    const float size = getPlannedSampleCount(delta);
    // Negated comparisons also refuse NaN. The channel stays dirty after a refusal, so the next
    // call tries again.
    if (!(delta > 0.0f) || !(size <= kMaxSamples)) {
        KZ_LOG_WARNING("Animation channel not sampled: keys up to %f s at a step of %f s\n", double(last),
                       double(delta));
        m_samples = DynamicArray<float>();
        return;
    }
    m_samplesPerSecond = samplesPerSecond;
    const int count = static_cast<int>(size);
    DynamicArray<float> samples(count);
    // Filled with zeros first, so entries the walk does not reach still have a defined value.
    for (int i = 0; i < count; ++i)
        samples.pushBack(0.0f);

    // The step index bounds the walk too: far from zero a float sum stops growing by delta.
    const float end = last + 5.0f * delta;
    float t = 0.0f;
    for (int step = 0; t < end && step < count; ++step) {
        const AnimationKey* a = nullptr;
        const AnimationKey* b = nullptr;
        findSegment(t, a, b);
        samples[step] = evaluate(a, b, t);
        t += delta;
    }
    m_cachedSegment = static_cast<int16_t>(m_keys.getCount() - 1);
    m_samples = std::move(samples);
    m_dirty = false;
}

// ---- Reduction ----

void AnimationChannel::refit(float tolerance)
{
    m_cachedSegment = 0;
    computeTangents();

    const int n = m_keys.getCount();
    if (n >= 3) {
        DynamicArray<HermiteKey> curve(n);
        for (const AnimationKey& key : m_keys)
            curve.pushBack(HermiteKey{key.m_time, key.m_value, key.m_inTangent, key.m_outTangent});
        List<BezierSegment> segments;
        Bezier::fitHermite(curve.getData(), n, tolerance, segments);
        if (!segments.isEmpty()) {
            DynamicArray<AnimationKey> keys(segments.getCount() + 1);
            const BezierSegment* previous = nullptr;
            for (const BezierSegment& segment : segments) {
                // Types, tension, bias and continuity of the source keys are not carried over.
                // Each segment supplies the key at its start, so 2 segments make 3 keys with the
                // closing one below; the incoming tangent is the previous segment's end tangent
                // and may differ from the outgoing one.
                AnimationKey key;
                key.m_time = segment.m_controlPoints[0].x;
                key.m_value = segment.m_controlPoints[0].y;
                key.m_inTangent = previous != nullptr ? previous->m_endTangent : 0.0f;
                key.m_outTangent = segment.m_startTangent;
                keys.pushBack(key);
                previous = &segment;
            }
            AnimationKey last;
            last.m_time = previous->m_controlPoints[3].x;
            last.m_value = previous->m_controlPoints[3].y;
            last.m_inTangent = previous->m_endTangent;
            keys.pushBack(last);
            m_keys = std::move(keys);
            m_dirty = true;
        }
    }

    // Pairs before a removed key are unchanged by the removal, so the scan goes on from the key
    // that lost its neighbour: the same result as starting over from the first key.
    int i = 0;
    while (i + 1 < m_keys.getCount()) {
        const AnimationKey& a = m_keys[i];
        const AnimationKey& b = m_keys[i + 1];
        // Compares with the last key that was kept, so slow drift is not swallowed: at tolerance
        // 0.1 the values 0, 0.06 and 0.12 lose only 0.06. The comparison is strict, so a tolerance
        // of 0 removes nothing.
        if (std::fabs(b.m_value - a.m_value) < tolerance && std::fabs(b.m_inTangent - a.m_inTangent) < tolerance &&
            std::fabs(b.m_outTangent - a.m_outTangent) < tolerance)
            removeKey(&m_keys[i + 1]);
        else
            ++i;
    }
}

} // namespace kz::graphics::engine
