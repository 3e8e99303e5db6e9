#pragma once

#include "kz/network/kzAddress.h"

namespace kz::network {

// An Ethernet address; the stack keeps no fields for it.
class AddressEthernet : public Address {
public:
    int32_t getType() const override { return AddressTypeEthernet; }
};

} // namespace kz::network
