#pragma once

#include "kz/network/kzAddress.h"

#include <cstdint>

namespace kz::network {

// An IPv4 address with a UDP port and the virtual port of the reliable datagram layer.
class AddressIPv4Port : public Address {
public:
    int32_t getType() const override { return AddressTypeIPv4Port; }

    // Reads a.b.c.d[:port[:vport]]; returns the end of the text read.
    const char* parse(const char* text);

    uint32_t m_address = 0;
    uint16_t m_port = 0;
    uint16_t m_virtualPort = 0;
};

} // namespace kz::network
