#pragma once

#include "kz/base/kzList.h"
#include "kz/network/kzAddress.h"

namespace kz::network {

// A multicast group: the addresses of its members, empty when made.
class AddressMulticast : public Address {
public:
    int32_t getType() const override { return AddressTypeMulticast; }

    List<Address*>& getMembers() { return m_members; }

private:
    List<Address*> m_members;
};

} // namespace kz::network
