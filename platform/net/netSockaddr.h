#pragma once

#include <cstdint>
#include <netinet/in.h>

namespace platform::net {

// The system's IPv4 socket address of an address and port in host order.
inline sockaddr_in toSockaddr(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

} // namespace platform::net
