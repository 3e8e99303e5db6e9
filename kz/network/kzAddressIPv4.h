#pragma once

#include "kz/network/kzAddress.h"

#include <cstdint>

namespace kz::network {

// An IPv4 address in host order, the first dotted octet in the top byte (10.0.0.1 is
// 0x0A000001).
class AddressIPv4 : public Address {
public:
    static constexpr uint32_t kLoopback = 0x7F000001u;
    static constexpr uint32_t kBroadcast = 0xFFFFFFFFu;

    AddressIPv4() = default;
    explicit AddressIPv4(uint32_t address) : m_address(address) {}

    int32_t getType() const override { return AddressTypeIPv4; }

    // Reads a dotted address; returns the end of the text read.
    const char* parse(const char* text);

    uint32_t m_address = 0;
};

} // namespace kz::network
