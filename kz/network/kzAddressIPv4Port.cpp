/*
 * Reads the address and both ports through the shared host and port parser.
 */
#include "kz/network/kzAddressIPv4Port.h"

#include "kz/network/kzAddressText.h"

namespace kz::network {

const char* AddressIPv4Port::parse(const char* text)
{
    return address_text::parseHostPort(text, m_address, m_port, m_virtualPort);
}

} // namespace kz::network
