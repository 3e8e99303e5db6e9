#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/graphics/engine/scene/kzAnimationKey.h"

namespace kz::graphics::engine {

// One animated number: keys in ascending time, and a table of values sampled at a fixed rate so
// that playback costs one look-up and one blend.
class AnimationChannel {
public:
    static constexpr uint8_t ChannelEnabledFlag = 0x01;

    AnimationChannel() = default;
    // Keys, flags and cached segment; the copy starts with no samples and dirty.
    AnimationChannel(const AnimationChannel& other);
    // Keys, flags and cached segment; this channel keeps its own (now stale) samples and is dirty.
    AnimationChannel& operator=(const AnimationChannel& other);

    bool isDirty() const { return m_dirty; }
    void setDirty() { m_dirty = true; }
    uint8_t getFlags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }
    bool isEnabled() const { return (m_flags & ChannelEnabledFlag) != 0; }
    int getCachedSegment() const { return m_cachedSegment; }

    // ---- Keys (every edit marks the samples dirty) ----

    int getKeyCount() const { return m_keys.getCount(); }
    AnimationKey* getKey(int index) { return index >= 0 && index < m_keys.getCount() ? &m_keys[index] : nullptr; }
    const AnimationKey* getKey(int index) const { return const_cast<AnimationChannel*>(this)->getKey(index); }
    // Keeps the first keys; new ones are zero.
    void setKeyCount(int count);
    // False when the index is outside the keys.
    bool setKey(int index, const AnimationKey& key);
    // The key given must be one of this channel's; otherwise nothing changes and false is returned.
    bool insertKeyBefore(const AnimationKey* at, const AnimationKey& key);
    bool insertKeyAfter(const AnimationKey* at, const AnimationKey& key);
    bool removeKey(const AnimationKey* key);
    void appendKey(const AnimationKey& key);
    // Every key value and both tangents change sign: the same rotation track with the other sign.
    void negateKeys();
    // Drops every key and disables the channel.
    void clear();

    // ---- Evaluation ----

    // The keys around time t (either may be null: before the first key, after the last); moves
    // the cached segment. Both are null only without keys.
    void findSegment(float t, const AnimationKey*& a, const AnimationKey*& b);
    // The segment's value at t; the end key's type selects the rule.
    static float evaluate(const AnimationKey* a, const AnimationKey* b, float t);
    // Automatic tangents of smooth and TCB keys between two others; true when a key changed.
    bool computeTangents();
    // Rebuilds the sample table at step delta when dirty and keyed.
    void resample(float delta);
    // The number of samples resample(delta) would make: from time 0 to the latest key, plus two.
    float getPlannedSampleCount(float delta) const;

    // ---- Reduction ----

    // Recomputes the tangents, replaces three or more keys by the boundaries of a Hermite fit
    // within the tolerance (all smooth keys), then merges neighbours whose value and tangents
    // differ by less than the tolerance.
    void refit(float tolerance);

    // ---- Playback ----

    // The played value at local time t: false when the channel is disabled or has no keys.
    // Inline: playback calls it for every channel of every animated object each frame.
    bool sample(float t, float& value) const
    {
        if (!isEnabled() || m_keys.getCount() == 0)
            return false;
        if (m_keys.getCount() == 1) {
            value = m_keys[0].m_value;
            return true;
        }
        const int count = m_samples.getCount();
        if (count == 0) {
            value = 0.0f;
            return true;
        }
        const float position = m_samplesPerSecond * t;
        if (position >= static_cast<float>(count - 1)) {
            value = m_samples[count - 1];
        } else if (!(position >= 0.0f)) {
            value = m_samples[0]; // also a time that is not a number
        } else {
            const int i = static_cast<int>(position);
            const float f = position - static_cast<float>(i);
            value = m_samples[i] * (1.0f - f) + m_samples[i + 1] * f;
        }
        return true;
    }
    int getSampleCount() const { return m_samples.getCount(); }
    const float* getSamples() const { return m_samples.getData(); }
    float getSamplesPerSecond() const { return m_samplesPerSecond; }

private:
    // Replaces the keys with a copy that has `key` inserted at `index`.
    void insertAt(int index, const AnimationKey& key);
    int indexOf(const AnimationKey* key) const;

    bool m_dirty = true;
    int16_t m_cachedSegment = 0; // key that starts the last segment found; -1: before the first
    uint8_t m_flags = ChannelEnabledFlag;
    DynamicArray<AnimationKey> m_keys;
    DynamicArray<float> m_samples;
    float m_samplesPerSecond = 0.0f; // set by the first resampling
};

} // namespace kz::graphics::engine
