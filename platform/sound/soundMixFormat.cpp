/*
 * Builds the description of interleaved 32-bit float samples, deriving frame size and byte rate
 * from the channel count and rate.
 */
#include "platform/sound/soundMixFormat.h"

namespace platform::sound {

MixFormat MixFormat::floatFormat(uint16_t channels, uint32_t rate, bool extensible)
{
    MixFormat format;
    format.m_formatTag = extensible ? kTagExtensible : kTagFloat;
    format.m_channels = channels;
    format.m_samplesPerSecond = rate;
    format.m_bitsPerSample = 32;
    // Four bytes a sample: 2 channels at 48000 Hz give 8-byte frames and 384000 bytes a second.
    format.m_blockAlign = static_cast<uint16_t>(channels * 4);
    format.m_averageBytesPerSecond = format.m_blockAlign * rate;
    if (extensible) {
        format.m_validBitsPerSample = 32;
        format.m_subFormat = SubFormat::Float;
    }
    return format;
}

} // namespace platform::sound
