#pragma once

#include <cstdint>

namespace kz::network {

// Base of the address kinds that the address factory makes; the caller of the factory owns
// what it returns and deletes it through this base.
class Address {
public:
    // The kind numbers of the address factory and of the protocol option "OptionAddressType".
    enum Type : int32_t {
        AddressTypeNone = 0,
        AddressTypeEthernet = 2,
        AddressTypeIPv4 = 3,
        AddressTypeIPv4Port = 4,
        AddressTypeURL = 5,
        AddressTypeMulticast = 6,
    };

    virtual ~Address() = default;
    virtual int32_t getType() const = 0;

protected:
    Address() = default;
    Address(const Address&) = default;
    Address& operator=(const Address&) = default;
};

} // namespace kz::network
