#pragma once

#include <cstdint>

namespace kz::network {

// The 8 bytes at the start of every reliable-datagram packet, little-endian on the wire.
struct RDPHeader {
    static constexpr uint32_t kSize = 8;

    static constexpr uint16_t kFlagData = 1u << 0;
    static constexpr uint16_t kControlShift = 1;
    static constexpr uint16_t kControlMask = 3u << kControlShift;
    static constexpr uint16_t kControlOpen = 1u << kControlShift;
    static constexpr uint16_t kControlClose = 2u << kControlShift;
    static constexpr uint16_t kControlOrderedAck = 3u << kControlShift;
    static constexpr uint16_t kFlagReliableAck = 1u << 3;
    static constexpr uint16_t kFlagNegative = 1u << 4;
    static constexpr uint16_t kFlagUrgent = 1u << 11;
    // The low bits that choose the receive handler.
    static constexpr uint16_t kDispatchMask = 0x1F;
    static constexpr uint32_t kDispatchCount = 32;

    uint16_t m_sequence = 0;
    uint16_t m_flags = 0;
    uint16_t m_destination = 0;
    uint16_t m_source = 0;

    // Reads the header from at least kSize bytes; false (header untouched) for fewer.
    bool read(const uint8_t* data, uint32_t length);
    // Writes kSize bytes.
    void write(uint8_t* out) const;

    uint32_t getDispatchIndex() const { return m_flags & kDispatchMask; }

    // A data packet's transmission type travels in bits 9 and 10 with its two bits exchanged:
    // bit 9 holds type bit 1, bit 10 holds type bit 0.
    static constexpr uint16_t kTransmissionHigh = 1u << 9;
    static constexpr uint16_t kTransmissionLow = 1u << 10;
    static uint16_t transmissionFlags(uint8_t type)
    {
        return static_cast<uint16_t>(((type & 2u) != 0 ? kTransmissionHigh : 0u) |
                                     ((type & 1u) != 0 ? kTransmissionLow : 0u));
    }
    uint8_t getTransmission() const
    {
        return static_cast<uint8_t>(((m_flags & kTransmissionHigh) != 0 ? 2u : 0u) |
                                    ((m_flags & kTransmissionLow) != 0 ? 1u : 0u));
    }
};

} // namespace kz::network
