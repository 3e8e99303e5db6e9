#pragma once

#include <cstdint>

#include "kz/base/kzReferenceCounted.h"
#include "kz/graphics/engine/scene/kzAnimationChannel.h"

namespace kz::graphics::engine {

// The channels of an animation, shared by every copy of it: an edit through one copy is seen by all.
class AnimationData : public ReferenceCounted {
public:
    AnimationData() { addRef(); }
    ~AnimationData() override;

    AnimationData(const AnimationData&) = delete;
    AnimationData& operator=(const AnimationData&) = delete;

    uint8_t getChannelCount() const { return m_channelCount; }
    // Frees every channel and creates `count` default ones.
    void setChannelCount(uint8_t count);
    // Not range checked: callers stay below the count.
    AnimationChannel& getChannel(int index) { return m_channels[index]; }

    // A copy of the owning clip's duration, seconds.
    float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration; }

private:
    uint8_t m_channelCount = 0;
    AnimationChannel* m_channels = nullptr;
    float m_duration = 0.0f;
};

} // namespace kz::graphics::engine
