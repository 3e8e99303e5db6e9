/*
 * Converts address and port between the host order callers use and the network order the record
 * stores, and formats them as text.
 */
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

#include <arpa/inet.h>
#include <cstdio>

namespace Vexmar {

SocketAddress SocketAddress::FromHost(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort)
{
    SocketAddress address;
    address.m_uiAddress = htonl(uiAddress);
    address.m_uiPort = htons(uiPort);
    return address;
}

qUnsignedInt32 SocketAddress::GetHostAddress() const { return ntohl(m_uiAddress); }
qUnsignedInt16 SocketAddress::GetHostPort() const { return ntohs(m_uiPort); }
void SocketAddress::SetHostPort(qUnsignedInt16 uiPort) { m_uiPort = htons(uiPort); }

String DottedAddress(qUnsignedInt32 uiHostAddress)
{
    qChar text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (uiHostAddress >> 24) & 0xFF, (uiHostAddress >> 16) & 0xFF,
                  (uiHostAddress >> 8) & 0xFF, uiHostAddress & 0xFF);
    return String(text);
}

String SocketAddress::AddressText() const { return DottedAddress(GetHostAddress()); }

String SocketAddress::Text() const
{
    // The longest text takes 22: 15 for the address, a colon, 5 for the port and the terminator.
    qChar text[24];
    std::snprintf(text, sizeof text, "%s:%u", AddressText().CStr(), static_cast<unsigned>(GetHostPort()));
    return String(text);
}

} // namespace Vexmar
