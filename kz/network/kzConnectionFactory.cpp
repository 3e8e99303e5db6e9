#include "kz/network/kzConnectionFactory.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzProtocolStack.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/network/kzSocketFactory.h"

namespace kz::network {

ConnectionFactory::ConnectionFactory(ProtocolFactory* protocols) : m_protocols(protocols) {}

ConnectionFactory::~ConnectionFactory()
{
    for (SocketFactory* factory : m_ownedFactories)
        delete factory;
}

ProtocolFactory* ConnectionFactory::protocols() const
{
    return m_protocols != nullptr ? m_protocols : const_cast<ProtocolFactory*>(ProtocolFactory::getInstalled());
}

void ConnectionFactory::configure(ConnectionSettings* connection, SocketDescriptors* sockets,
                                  StreamDescriptors* streams)
{
    m_connectionSettings = connection;
    m_socketDescriptors = sockets;
    m_streamDescriptors = streams;
}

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
        const bool configured = m_socketDescriptors != nullptr && type >= 0 && type < m_socketDescriptors->getCount();
        socket = factory->createSocket(type, transport, configured ? (*m_socketDescriptors)[type] : unconfigured);
    }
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
    if (socket->getState() == Socket::StateNone)
        socket->init();
    if (socket->getState() == Socket::StateInited)
        socket->bind(address);
    return socket->getState() > Socket::StateClosing;
}

Socket* ConnectionFactory::getSocket(const SocketAddress& address, uint32_t)
{
    Socket* socket = getSocket(address.getTransport());
    if (!bindSocket(socket, address)) {
        String text;
        address.toString(text);
        KZ_LOG_WARNING("Could not create a socket at '%s'\n", text.getData());
    }
    return socket;
}

void ConnectionFactory::createProtocolStack(Socket* socket, uint32_t properties, ProtocolStack& stack)
{
    stack.append(socket);
    if (!stack.hasProperty(ProtocolSettings::PropertyPacketOrientation))
        addProtocol(ProtocolSettings::PropertyPacketOrientation, ProtocolSettings::LayerApplication, stack);
    addApplicationProtocols(stack, properties, *socket);
}

Protocol* ConnectionFactory::addProtocol(int32_t property, int32_t layer, ProtocolStack& stack)
{
    KZ_LOG_INFO("Resolving protocol for %s::%s\n", Protocol::getLayerName(layer), Protocol::getPropertyName(property));
    ProtocolFactory* factory = protocols();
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
    const uint32_t missing = requested & ~stack.getPropertySet();
    const Protocol* transport = stack.findLayer(ProtocolSettings::LayerTransport);
    // A transport that states no MTU sets no limit.
    const bool limited = transport != nullptr && transport->isOptionSet(ProtocolSettings::OptionMTU);
    const int32_t transportMtu = limited ? transport->getOption(ProtocolSettings::OptionMTU) : 0;
    const int32_t connectionMtu = socket.getSocketOption(SocketSettings::OptionMTU);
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

} // namespace kz::network
