/*
 * Reads dotted text into m_address through the shared address parser.
 */
#include "kz/network/kzAddressIPv4.h"

#include "kz/network/kzAddressText.h"

namespace kz::network {

const char* AddressIPv4::parse(const char* text)
{
    return address_text::parseIPv4(text, m_address);
}

} // namespace kz::network
