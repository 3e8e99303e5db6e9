/*
 * Converts socket addresses to and from text. The address_text helpers do the reading and
 * formatting, and the fields stay here. Where the caller passes no protocol names, the installed
 * ProtocolFactory supplies them.
 */
#include "kz/network/kzSocketAddress.h"

#include "kz/base/kzString.h"
#include "kz/network/kzAddressIPv4.h"
#include "kz/network/kzAddressText.h"
#include "kz/network/kzProtocolFactory.h"

namespace kz::network {

// The other address's flags are not taken over; they start at 0.
SocketAddress::SocketAddress(uint32_t transport, const SocketAddress& other)
    : m_address(other.m_address), m_port(other.m_port), m_virtualPort(other.m_virtualPort), m_transport(transport)
{
}

SocketAddress::SocketAddress(const char* text)
{
    parse(text, ProtocolFactory::getInstalled());
}

SocketAddress::SocketAddress(const StringBase& text) : SocketAddress(text.getData()) {}

const char* SocketAddress::parse(const char* text, const ProtocolFactory* protocols)
{
    // The scheme comes first, since parseScheme returns the place where the host begins.
    const char* p = address_text::parseScheme(text, protocols, m_transport);
    return address_text::parseHostPort(p, m_address, m_port, m_virtualPort);
}

void SocketAddress::setAddressFromText(const char* text)
{
    address_text::parseIPv4(text, m_address);
}

void SocketAddress::setBroadcast()
{
    m_address = AddressIPv4::kBroadcast;
}

bool SocketAddress::isLoopback() const
{
    // An exact comparison with one address, not with a range.
    return m_address == AddressIPv4::kLoopback;
}

void SocketAddress::hostToString(String& out) const
{
    address_text::appendHostPort(out, m_address, m_port, m_virtualPort);
}

void SocketAddress::toString(String& out) const
{
    toString(out, ProtocolFactory::getInstalled());
}

void SocketAddress::toString(String& out, const ProtocolFactory* protocols) const
{
    // Both helpers append to the same string, so the scheme must go in before the host.
    address_text::appendScheme(out, protocols, m_transport);
    hostToString(out);
}

} // namespace kz::network
