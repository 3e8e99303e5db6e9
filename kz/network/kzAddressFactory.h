#pragma once

#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Address;

// Makes addresses by kind number (Address::Type).
class AddressFactory {
public:
    using Descriptors = SettingArray<AddressSettings>;

    AddressFactory() = default;
    virtual ~AddressFactory() = default;
    AddressFactory(const AddressFactory&) = delete;
    AddressFactory& operator=(const AddressFactory&) = delete;

    // The configured address entries; not owned.
    virtual void configure(Descriptors* addresses) { m_addresses = addresses; }
    virtual bool init() { return true; }
    // A new empty address of the kind; null for a kind that is none of them. The caller owns it.
    virtual Address* create(int32_t kind);
    // The same, read from text: IPv4 a dotted address, IPv4 with ports a.b.c.d[:port[:vport]],
    // URL a URL; Ethernet and multicast ignore the text.
    virtual Address* create(int32_t kind, const char* text);

    Descriptors* getAddresses() const { return m_addresses; }

private:
    Descriptors* m_addresses = nullptr;
};

} // namespace kz::network
