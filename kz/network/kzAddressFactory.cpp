/*
 * Makes address objects from a kind number and can fill them from text. The text form first calls
 * the virtual create(kind), then hands the text to the parser of the class made.
 */
#include "kz/network/kzAddressFactory.h"

#include "kz/network/kzAddressEthernet.h"
#include "kz/network/kzAddressIPv4.h"
#include "kz/network/kzAddressIPv4Port.h"
#include "kz/network/kzAddressMulticast.h"
#include "kz/network/kzAddressURL.h"

namespace kz::network {

Address* AddressFactory::create(int32_t kind)
{
    switch (kind) {
    case Address::AddressTypeEthernet: return new AddressEthernet();
    case Address::AddressTypeIPv4: return new AddressIPv4();
    case Address::AddressTypeIPv4Port: return new AddressIPv4Port();
    case Address::AddressTypeURL: return new AddressURL();
    case Address::AddressTypeMulticast: return new AddressMulticast();
    default: return nullptr;
    }
}

Address* AddressFactory::create(int32_t kind, const char* text)
{
    Address* address = create(kind);
    // An unknown kind gives null; null text gives the empty address.
    if (address == nullptr || text == nullptr)
        return address;
    // The casts rely on create(kind) returning the class that belongs to the kind, so an override
    // must keep that pairing.
    switch (kind) {
    case Address::AddressTypeIPv4: static_cast<AddressIPv4*>(address)->parse(text); break;
    case Address::AddressTypeIPv4Port: static_cast<AddressIPv4Port*>(address)->parse(text); break;
    case Address::AddressTypeURL: static_cast<AddressURL*>(address)->parse(text); break;
    default: break;
    }
    return address;
}

} // namespace kz::network
