#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzRingQueue.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzNumberedTable.h"

#include <cstdint>
#include <functional>

namespace kz::network {

class Connection;
class Protocol;
class ProtocolFactory;
class ProtocolStack;
class Socket;
class SocketAddress;
class SocketFactory;

// Hands out sockets by transport or socket type through the socket factories, binds them,
// stacks protocol layers over a socket until the stack has the properties a caller asks for, and
// makes connections over such stacks. Connections are large: a pool keeps reset ones for reuse.
class ConnectionFactory {
public:
    using SocketDescriptors = SettingArray<SocketSettings>;
    using StreamDescriptors = SettingArray<StreamSettings>;
    // One wait of deleteConnections for the I/O thread to finish a reset.
    using WaitRound = std::function<void()>;

    // Waits for a pooled connection to reach StateNone before giving up on it.
    static constexpr int kMostDeleteWaits = 100;
    static constexpr uint32_t kDeleteWaitMs = 1;

    // protocols: the descriptors that transports and layers come from; null takes the network
    // subsystem's.
    explicit ConnectionFactory(ProtocolFactory* protocols = nullptr);
    // Resets and deletes the pooled connections, then every socket factory added, once each.
    virtual ~ConnectionFactory();
    ConnectionFactory(const ConnectionFactory&) = delete;
    ConnectionFactory& operator=(const ConnectionFactory&) = delete;

    // Keeps the three descriptor sets (not owned).
    virtual void configure(ConnectionSettings* connection, SocketDescriptors* sockets, StreamDescriptors* streams);
    virtual bool init() { return true; }
    // The network subsystem's shut-down: deletes the pooled connections.
    virtual void shutdown() { deleteConnections(); }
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

    // A connection over a new stack on the socket, with the requested application properties;
    // null when no connection results.
    Connection* createConnectionOnSocket(Socket* socket, uint32_t properties);
    // A connection over the stack: entered in the connection table at the socket's number,
    // given its stream manager when the settings ask for muxing and the active services, and
    // every new layer initialised.
    virtual Connection* createConnection(const ProtocolStack& stack, Socket* socket);
    // A connection on a new socket bound to the zero address of the remote address's transport,
    // aimed at the remote address (not yet connecting); null, with the failure flag set, when
    // no bound socket or no connection results.
    Connection* connect(const SocketAddress& remote, uint32_t properties);
    // Resets the connection and adds it to the pool, unless it is pooled already.
    virtual void recycleConnection(Connection* connection);
    // Makes n connections on unbound sockets of the transport into the pool.
    virtual void poolConnections(uint32_t transport, uint32_t n);
    // Deletes the pooled connections that are reset; one that does not reach StateNone within
    // kMostDeleteWaits waits goes back to the end of the pool.
    virtual void deleteConnections();
    // Replaces one wait of deleteConnections (tests pump their loop instead); empty restores
    // the wait on the I/O message dispatcher.
    void setWaitRound(WaitRound wait) { m_waitRound = std::move(wait); }

    // The connection over the socket of that number, or null.
    Connection* findConnection(int32_t socketNumber) const { return m_connections.find(socketNumber); }
    const NumberedTable<Connection>& getConnectionTable() const { return m_connections; }
    int getPoolCount() const { return m_pool.getCount(); }
    Connection* getPooled(int i) const { return m_pool.at(i); }
    bool hasFailed() const { return m_failed; }

    ConnectionSettings* getConnectionSettings() const { return m_connectionSettings; }
    SocketDescriptors* getSocketDescriptors() const { return m_socketDescriptors; }
    StreamDescriptors* getStreamDescriptors() const { return m_streamDescriptors; }

private:
    ProtocolFactory* protocols() const;
    bool isPooled(const Connection* connection) const;
    // Drains the I/O message dispatcher, then waits at most kDeleteWaitMs for its next record.
    void waitRound();

    NumberedTable<Connection> m_connections;
    bool m_failed = false;
    RingQueue<Connection*> m_pool;
    WaitRound m_waitRound;

    HashMap<int32_t, SocketFactory*> m_socketFactories;
    DynamicArray<SocketFactory*> m_ownedFactories;
    ProtocolFactory* m_protocols;
    ConnectionSettings* m_connectionSettings = nullptr;
    SocketDescriptors* m_socketDescriptors = nullptr;
    StreamDescriptors* m_streamDescriptors = nullptr;
};

} // namespace kz::network
