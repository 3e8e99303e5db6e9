/*
 * Owns the array of channels of an animation; setting a count replaces the whole array with
 * default ones.
 */
#include "kz/graphics/engine/scene/kzAnimationData.h"

namespace kz::graphics::engine {

AnimationData::~AnimationData()
{
    delete[] m_channels;
}

void AnimationData::setChannelCount(uint8_t count)
{
    delete[] m_channels;
    m_channels = count > 0 ? new AnimationChannel[count] : nullptr;
    m_channelCount = count;
}

} // namespace kz::graphics::engine
