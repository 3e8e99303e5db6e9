#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Protocol;
class ProtocolFactory;
class ProtocolStack;
class Socket;
class SocketAddress;
class SocketFactory;

// Hands out sockets by transport or socket type through the socket factories, binds them, and
// stacks protocol layers over a socket until the stack has the properties a caller asks for.
class ConnectionFactory {
public:
    using SocketDescriptors = SettingArray<SocketSettings>;
    using StreamDescriptors = SettingArray<StreamSettings>;

    // protocols: the descriptors that transports and layers come from; null takes the network
    // subsystem's.
    explicit ConnectionFactory(ProtocolFactory* protocols = nullptr);
    // Deletes every socket factory added, once each.
    virtual ~ConnectionFactory();
    ConnectionFactory(const ConnectionFactory&) = delete;
    ConnectionFactory& operator=(const ConnectionFactory&) = delete;

    // Keeps the three descriptor sets (not owned).
    virtual void configure(ConnectionSettings* connection, SocketDescriptors* sockets, StreamDescriptors* streams);
    virtual bool init() { return true; }
    // Serves the factory's socket types with it, replacing (with a warning) the factory that
    // served a type before. The connection factory owns it.
    virtual void addSocketFactory(SocketFactory* factory);
    virtual bool hasSocketFactory(int32_t type) const;

    // A socket of the transport's "OptionSocket" type; transport 0 is refused.
    Socket* getSocket(uint32_t transport);
    // A socket of the type for the transport, from the type's factory with the type's socket
    // descriptor; null, with a warning, when none results.
    Socket* getSocket(int32_t type, uint32_t transport);
    // The socket of the address's transport, bound to the address. A socket whose binding
    // failed is still returned, with a warning.
    Socket* getSocket(const SocketAddress& address, uint32_t properties);
    // Initialises a socket in StateNone, binds one in StateInited; true when it is bound or later.
    bool bindSocket(Socket* socket, const SocketAddress& address);

    // The socket, then the layers that give the stack packet orientation and the requested
    // application properties.
    void createProtocolStack(Socket* socket, uint32_t properties, ProtocolStack& stack);
    // Appends the layer whose property set is exactly the property at that layer; null, with
    // a warning and nothing appended, when there is none.
    Protocol* addProtocol(int32_t property, int32_t layer, ProtocolStack& stack);
    // Adds what the stack lacks of requested: a fragmenter (also when the transport's MTU is
    // below the socket's), encryption, compression.
    void addApplicationProtocols(ProtocolStack& stack, uint32_t requested, const Socket& socket);

    ConnectionSettings* getConnectionSettings() const { return m_connectionSettings; }
    SocketDescriptors* getSocketDescriptors() const { return m_socketDescriptors; }
    StreamDescriptors* getStreamDescriptors() const { return m_streamDescriptors; }

private:
    ProtocolFactory* protocols() const;

    HashMap<int32_t, SocketFactory*> m_socketFactories;
    DynamicArray<SocketFactory*> m_ownedFactories;
    ProtocolFactory* m_protocols;
    ConnectionSettings* m_connectionSettings = nullptr;
    SocketDescriptors* m_socketDescriptors = nullptr;
    StreamDescriptors* m_streamDescriptors = nullptr;
};

} // namespace kz::network
