#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// The 32-byte address record of a socket. Its first 16 bytes are the IPv4 socket address: family
// 2, port and address in network byte order, then 8 zero bytes.
struct SocketAddress {
    static constexpr qUnsignedInt16 kFamilyInet = 2;

    qUnsignedInt16 m_uiFamily = kFamilyInet;
    qUnsignedInt16 m_uiPort = 0;    // network order
    qUnsignedInt32 m_uiAddress = 0; // network order
    qByte m_zero[8] = {};
    qByte m_reserved[16] = {};

    // From an address and a port in host order.
    static SocketAddress FromHost(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort);

    qUnsignedInt32 GetHostAddress() const;
    qUnsignedInt16 GetHostPort() const;
    void SetHostPort(qUnsignedInt16 uiPort);

    // Dotted decimal, and dotted decimal + ":" + the port.
    String AddressText() const;
    String Text() const;
};
static_assert(sizeof(SocketAddress) == 32, "the address record is 32 bytes");

// Dotted decimal of an address in host order.
String DottedAddress(qUnsignedInt32 uiHostAddress);

} // namespace Vexmar
