#pragma once

#include <cstdint>

namespace platform::sound {

// The sample layout of a capture, described as the system's own format records describe it: a
// format tag with, for the extensible tag, the valid bits and the sub-format.
struct MixFormat {
    static constexpr uint16_t kTagPcm = 1;
    static constexpr uint16_t kTagFloat = 3;
    static constexpr uint16_t kTagExtensible = 0xFFFE;

    // The sub-format of an extensible format.
    enum class SubFormat : int32_t { None = 0, Pcm = 1, Float = 3, Other = 255 };

    uint16_t m_formatTag = 0;
    uint16_t m_channels = 0;
    uint32_t m_samplesPerSecond = 0;
    uint32_t m_averageBytesPerSecond = 0;
    uint16_t m_blockAlign = 0;
    uint16_t m_bitsPerSample = 0;
    // Extensible formats only.
    uint16_t m_validBitsPerSample = 0;
    SubFormat m_subFormat = SubFormat::None;

    // 32-bit float interleaved samples, as a device mixes them.
    static MixFormat floatFormat(uint16_t channels, uint32_t rate, bool extensible);
};

} // namespace platform::sound
