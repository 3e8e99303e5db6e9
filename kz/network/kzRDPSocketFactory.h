#pragma once

#include "kz/network/kzRDP.h"
#include "kz/network/kzSocketFactory.h"

namespace kz::network {

// Serves the reliable socket type: every request makes a new socket over the factory's endpoint.
class RDPSocketFactory : public SocketFactory {
public:
    RDPSocketFactory();

    Socket* createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor) override;

    RDP* getEndpoint() { return &m_endpoint; }

private:
    RDP m_endpoint;
};

} // namespace kz::network
