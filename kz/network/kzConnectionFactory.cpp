/*
 * Builds network connections from the bottom up: a socket from the factory registered for its
 * type, protocol layers stacked on it until the wanted properties are present, then a connection
 * with its streams and services. A transport number leads to a protocol descriptor, whose socket
 * option gives the type that selects the factory and the socket settings. The settings passed to
 * configure are read anew for each socket and connection, with defaults where a set is absent.
 * Connections enter a table under their socket's number, and recycled or pre-made ones wait in a
 * pool. Because a reset finishes later, through the socket's events, deleting the pool means
 * pumping messages until each connection reports StateNone.
 */
#include "kz/network/kzConnectionFactory.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzProtocolStack.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/network/kzServiceFactory.h"
#include "kz/network/kzSocketConnection.h"
#include "kz/network/kzStreamManager.h"
#include "kz/network/kzSocketFactory.h"

namespace kz::network {

ConnectionFactory::ConnectionFactory(ProtocolFactory* protocols) : m_pool(4), m_protocols(protocols) {}

ConnectionFactory::~ConnectionFactory()
{
    // The pool goes before the socket factories, since pooled connections still hold sockets that
    // those factories made.
    Connection* connection = nullptr;
    while (m_pool.pop(connection)) {
        connection->reset();
        delete connection;
    }
    // Last added first: a factory added later may carry its sockets over an earlier one's (the
    // reliable datagram endpoint over a system UDP socket), which must outlive it.
    for (int i = m_ownedFactories.getCount() - 1; i >= 0; --i)
        delete m_ownedFactories[i];
}

// Looks the installed factory up on every call when none was given to the constructor, so this
// object can be built before one is installed. The result may be null, which both callers check.
ProtocolFactory* ConnectionFactory::protocols() const
{
    return m_protocols != nullptr ? m_protocols : const_cast<ProtocolFactory*>(ProtocolFactory::getInstalled());
}

// Stores bare pointers, so the three sets must outlive their use here. Any of them may be null,
// and a change inside a set affects what is made afterwards.
void ConnectionFactory::configure(ConnectionSettings* connection, SocketDescriptors* sockets,
                                  StreamDescriptors* streams)
{
    m_connectionSettings = connection;
    m_socketDescriptors = sockets;
    m_streamDescriptors = streams;
}

// Ownership and lookup are kept apart: the list decides what gets deleted, the map decides who
// serves a type. If A serves types 1 and 2 and B is then added for type 2, A keeps type 1, B takes
// type 2, and each is deleted once.
void ConnectionFactory::addSocketFactory(SocketFactory* factory)
{
    if (factory == nullptr)
        return;
    bool owned = false;
    for (SocketFactory* known : m_ownedFactories)
        owned = owned || known == factory;
    // A factory whose types are all taken over later must still be deleted once.
    if (!owned)
        m_ownedFactories.pushBack(factory);
    for (int32_t type : factory->getSocketTypes()) {
        if (m_socketFactories.contains(type))
            KZ_LOG_WARNING("Overiding existing factory for type '%s'\n", Socket::getTypeName(type));
        m_socketFactories.insert(type, factory);
    }
}

bool ConnectionFactory::hasSocketFactory(int32_t type) const
{
    return m_socketFactories.findValue(type) != nullptr;
}

Socket* ConnectionFactory::getSocket(uint32_t transport)
{
    if (transport == 0) {
        KZ_LOG_ERROR("Transport protocol selection not implemented\n");
        return nullptr;
    }
    const ProtocolFactory* factory = protocols();
    const ProtocolSettings* descriptor =
        factory != nullptr ? factory->getDescriptor(static_cast<int32_t>(transport)) : nullptr;
    // Without a descriptor the type falls back to 0, and the overload below then reports the
    // failure if no factory serves type 0.
    const int32_t type =
        descriptor != nullptr ? Protocol::optionOf(*descriptor, ProtocolSettings::OptionSocket) : 0;
    return getSocket(type, transport);
}

Socket* ConnectionFactory::getSocket(int32_t type, uint32_t transport)
{
    Socket* socket = nullptr;
    SocketFactory* factory = m_socketFactories.findValue(type);
    if (factory == nullptr) {
        KZ_LOG_WARNING("No socket factory found for socket type '%s'\n", Socket::getTypeName(type));
    } else {
        static const SocketSettings unconfigured;
        // The type is signed and used as an index, so both ends are checked. A type beyond the
        // configured sets still gets a socket, made with default settings.
        const bool configured = m_socketDescriptors != nullptr && type >= 0 && type < m_socketDescriptors->getCount();
        socket = factory->createSocket(type, transport, configured ? (*m_socketDescriptors)[type] : unconfigured);
    }
    // Covers a factory that returned null as well as a missing one, so a missing factory logs two
    // warnings.
    if (socket == nullptr)
        KZ_LOG_WARNING("Could not create a socket of the requested type '%s'\n", Socket::getTypeName(type));
    return socket;
}

bool ConnectionFactory::bindSocket(Socket* socket, const SocketAddress& address)
{
    if (socket == nullptr) {
        KZ_LOG_WARNING("Null socket given to bindSocket -- unable to bind\n");
        return false;
    }
    // Two separate tests rather than an else: init can move the socket to StateInited, and the
    // second test then binds it in the same call. A socket already past StateInited is not bound
    // again, whatever the address.
    if (socket->getState() == Socket::StateNone)
        socket->init();
    if (socket->getState() == Socket::StateInited)
        socket->bind(address);
    // Success is read from the state, not from the calls above, and relies on the order in which
    // Socket declares its states.
    return socket->getState() > Socket::StateClosing;
}

Socket* ConnectionFactory::getSocket(const SocketAddress& address, uint32_t)
{
    Socket* socket = getSocket(address.getTransport());
    // bindSocket accepts null, so a socket that could not be made also ends in this warning, and
    // null is returned.
    if (!bindSocket(socket, address)) {
        String text;
        address.toString(text);
        KZ_LOG_WARNING("Could not create a socket at '%s'\n", text.getData());
    }
    return socket;
}

void ConnectionFactory::createProtocolStack(Socket* socket, uint32_t properties, ProtocolStack& stack)
{
    // The socket goes in first because the properties it brings count towards what the stack
    // already has. Packet orientation is then ensured even if the caller did not request it.
    stack.append(socket);
    if (!stack.hasProperty(ProtocolSettings::PropertyPacketOrientation))
        addProtocol(ProtocolSettings::PropertyPacketOrientation, ProtocolSettings::LayerApplication, stack);
    addApplicationProtocols(stack, properties, *socket);
}

Protocol* ConnectionFactory::addProtocol(int32_t property, int32_t layer, ProtocolStack& stack)
{
    KZ_LOG_INFO("Resolving protocol for %s::%s\n", Protocol::getLayerName(layer), Protocol::getPropertyName(property));
    ProtocolFactory* factory = protocols();
    // The property is a bit position, while the lookup takes a set, hence the shift: property 3 is
    // looked up as the set 8.
    Protocol* added = factory != nullptr ? factory->findProtocol(1u << property, layer) : nullptr;
    if (added == nullptr) {
        KZ_LOG_WARNING("\tno protocol provides %s::%s -- stack left as it is\n", Protocol::getLayerName(layer),
                       Protocol::getPropertyName(property));
        return nullptr;
    }
    KZ_LOG_INFO("\tadded protocol '%s' to connection stack\n", added->getName().getData());
    stack.append(added);
    return added;
}

void ConnectionFactory::addApplicationProtocols(ProtocolStack& stack, uint32_t requested, const Socket& socket)
{
    // Leaves the requested bits that the stack lacks: requested 0b110 over a stack with 0b010
    // gives 0b100. It is taken once, before any layer is added below.
    const uint32_t missing = requested & ~stack.getPropertySet();
    const Protocol* transport = stack.findLayer(ProtocolSettings::LayerTransport);
    // A transport that states no MTU sets no limit.
    const bool limited = transport != nullptr && transport->isOptionSet(ProtocolSettings::OptionMTU);
    const int32_t transportMtu = limited ? transport->getOption(ProtocolSettings::OptionMTU) : 0;
    const int32_t connectionMtu = socket.getSocketOption(SocketSettings::OptionMTU);
    // With a transport MTU of 1200 and a connection MTU of 1400 a fragmenter is added even if
    // nobody requested one, and its fragment size becomes 1200. Equal MTUs do not trigger it.
    const bool tooSmall = limited && transportMtu < connectionMtu;
    if ((missing & (1u << ProtocolSettings::PropertyFragmentation)) != 0 || tooSmall) {
        if (tooSmall)
            KZ_LOG_WARNING("Connection MTU set higher than that of the transport protocol (%uB > %uB) -- using "
                           "fragmenter<\n",
                           static_cast<unsigned>(connectionMtu), static_cast<unsigned>(transportMtu));
        Protocol* fragmenter =
            addProtocol(ProtocolSettings::PropertyFragmentation, ProtocolSettings::LayerApplication, stack);
        if (fragmenter != nullptr && limited)
            fragmenter->setOption(ProtocolSettings::OptionFragmentSize, transportMtu);
    }
    if ((missing & (1u << ProtocolSettings::PropertyEncryption)) != 0)
        addProtocol(ProtocolSettings::PropertyEncryption, ProtocolSettings::LayerApplication, stack);
    if ((missing & (1u << ProtocolSettings::PropertyCompression)) != 0)
        addProtocol(ProtocolSettings::PropertyCompression, ProtocolSettings::LayerApplication, stack);
}

// --- Connections ---

Connection* ConnectionFactory::createConnectionOnSocket(Socket* socket, uint32_t properties)
{
    // Lets callers pass the result of getSocket straight in without checking it.
    if (socket == nullptr)
        return nullptr;
    ProtocolStack stack;
    createProtocolStack(socket, properties, stack);
    return createConnection(stack, socket);
}

Connection* ConnectionFactory::createConnection(const ProtocolStack& stack, Socket* socket)
{
    static const ConnectionSettings unconfigured;
    auto* connection =
        new SocketConnection(m_connectionSettings != nullptr ? *m_connectionSettings : unconfigured, socket);
    // deleteConnections later finds the entry again by this same number.
    if (socket != nullptr)
        m_connections.set(socket->getNumber(), connection);
    connection->setProtocolStack(stack);
    // Muxing gives the connection its streams; without it the connection hands its packets to
    // the data listener its user sets.
    const auto* properties = m_connectionSettings != nullptr ? &m_connectionSettings->m_properties : nullptr;
    // The count is tested first because the settings may hold fewer properties than the muxing
    // index; such a set counts as muxing off.
    if (properties != nullptr && properties->getCount() > ConnectionSettings::PropertyMuxing &&
        (*properties)[ConnectionSettings::PropertyMuxing].value != 0) {
        auto* streams = new StreamManager();
        connection->setStreamManager(streams);
        if (m_streamDescriptors != nullptr)
            streams->setStreams(*m_streamDescriptors);
    }
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    if (ServiceFactory* services = network != nullptr ? network->getServiceFactory() : nullptr)
        services->attachServices(*connection);
    // Runs last, once streams and services are in place. Layers that report a state above 0 are
    // left alone, such as one that was initialised before it joined the stack.
    for (Protocol* layer : connection->getLayers())
        if (layer != nullptr && layer->getProtocolState() <= 0)
            layer->init();
    return connection;
}

Connection* ConnectionFactory::connect(const SocketAddress& remote, uint32_t properties)
{
    // The local address carries just the transport, which is enough for getSocket to choose the
    // socket type and bind it.
    SocketAddress local(remote.getTransport());
    Socket* socket = getSocket(local, properties);
    Connection* connection = nullptr;
    if (socket != nullptr && socket->getState() >= Socket::StateBound)
        connection = createConnectionOnSocket(socket, properties);
    if (connection == nullptr) {
        m_failed = true;
        return nullptr;
    }
    // Sets the target and nothing more; the caller starts the connection attempt with
    // Connection::connect.
    connection->setRemoteAddress(remote);
    return connection;
}

bool ConnectionFactory::isPooled(const Connection* connection) const
{
    for (int i = 0; i < m_pool.getCount(); ++i)
        if (m_pool.at(i) == connection)
            return true;
    return false;
}

void ConnectionFactory::recycleConnection(Connection* connection)
{
    // A connection pooled twice would be popped twice, and deleteConnections would then delete it
    // a second time. The search is linear in the size of the pool.
    if (connection == nullptr || isPooled(connection))
        return;
    // The reset may still be under way when the connection enters the pool, so being pooled does
    // not imply StateNone.
    connection->reset();
    m_pool.push(connection);
}

void ConnectionFactory::poolConnections(uint32_t transport, uint32_t n)
{
    KZ_LOG_INFO("Pooling %u connections\n", n);
    if (n == 0)
        return;
    uint32_t made = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (transport == 0) {
            KZ_LOG_ERROR("Transport protocol selection not implemented\n");
            continue;
        }
        // These sockets are not bound here, unlike the one made in connect. A failure skips this
        // round without stopping the loop, so 8 requested with 3 failures leaves 5 in the pool and
        // logs 5/8.
        Connection* connection = createConnectionOnSocket(getSocket(transport), 0);
        if (connection == nullptr)
            continue;
        m_pool.push(connection);
        ++made;
    }
    if (made < n)
        KZ_LOG_WARNING("Pooled successfully only %u/%u connections\n", made, n);
}

void ConnectionFactory::waitRound()
{
    if (m_waitRound) {
        m_waitRound();
        return;
    }
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (io == nullptr)
        return;
    io::IODispatcher& dispatcher = io->getMessageDispatcher();
    // The count is read before dispatching, so a record posted while messages are being handled
    // differs from it and need not be waited for.
    const uint32_t posts = dispatcher.getPostCount();
    io->dispatchMessages();
    dispatcher.waitForPost(posts, kDeleteWaitMs);
}

void ConnectionFactory::deleteConnections()
{
    // The count is fixed up front because stuck connections are pushed back. With 3 pooled and the
    // first one stuck, the loop pops each once and ends with 1 in the pool, instead of meeting the
    // stuck one again.
    const int count = m_pool.getCount();
    KZ_LOG_INFO("Deleting %u pooled connections\n", static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        Connection* connection = nullptr;
        if (!m_pool.pop(connection))
            break;
        String description;
        connection->getLocalAddress().toString(description);
        description.append("->");
        connection->getRemoteAddress().toString(description);
        description.append(" [");
        if (const Socket* socket = connection->getSocket()) {
            description.append(Socket::getTypeName(socket->getSocketType()));
            description.append(", ");
            description.append(Socket::getStateName(socket->getState()));
        }
        description.append("]");
        // The state changes inside waitRound, as dispatched messages reach the connection. With
        // the default wait, a stuck connection costs up to 100 waits of 1 ms, plus the time spent
        // dispatching.
        for (int wait = 0; wait < kMostDeleteWaits && connection->getState() != Connection::StateNone; ++wait) {
            KZ_LOG_WARNING("[%s]: Connection not reset (%s) when deleting -- waiting...\n", description.getData(),
                           Connection::getStateName(connection->getState()));
            waitRound();
        }
        if (connection->getState() != Connection::StateNone) {
            KZ_LOG_WARNING("\tcould not delete connection [%s]\n", description.getData());
            m_pool.push(connection);
            continue;
        }
        KZ_LOG_INFO("\tdeleting <%s>\n", description.getData());
        // Must precede the delete, which takes the socket and its number along. The entry is
        // cleared just when it still points to this connection, so another one entered under the
        // same number stays findable.
        if (const Socket* socket = connection->getSocket())
            if (m_connections.find(socket->getNumber()) == connection)
                m_connections.clear(socket->getNumber());
        delete connection;
    }
}

} // namespace kz::network
