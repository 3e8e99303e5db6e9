#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Socket;

// Makes the sockets of the types it serves; the connection factory keeps one per socket type.
class SocketFactory {
public:
    SocketFactory() = default;
    virtual ~SocketFactory() = default;
    SocketFactory(const SocketFactory&) = delete;
    SocketFactory& operator=(const SocketFactory&) = delete;

    // A socket of the type for the transport (a protocol index), with the type's socket
    // descriptor; null when it cannot make one.
    virtual Socket* createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor) = 0;

    const DynamicArray<int32_t>& getSocketTypes() const { return m_socketTypes; }

    // The network subsystem's descriptor of the transport, or empty settings when it has none.
    static const ProtocolSettings& transportSettings(uint32_t transport);

protected:
    void addSocketType(int32_t type) { m_socketTypes.pushBack(type); }

private:
    DynamicArray<int32_t> m_socketTypes;
};

} // namespace kz::network
