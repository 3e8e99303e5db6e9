/*
 * Drives one connection through the states none, initialized, connecting and connected. init
 * obtains the connection, connect starts it or joins one under way, disconnect goes back to
 * initialized, and shutdown returns the connection to its factory. The accessor registers itself
 * as a control listener, so connection events change m_state too. m_connection is set in every
 * state but StateNone, which the methods rely on when they use it unchecked.
 */
#include "kz/online/kzServerAccessor.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/system/kzComponent.h"

namespace kz::online {

namespace {

network::ConnectionFactory* connectionFactory()
{
    network::NetworkSubSystem* network = network::NetworkSubSystem::getInstance();
    return network != nullptr ? network->getConnectionFactory() : nullptr;
}

} // namespace

ServerAccessor::ServerAccessor(const Settings& settings) : m_settings(settings) {}

ServerAccessor::~ServerAccessor()
{
    shutdown();
}

void ServerAccessor::init()
{
    if (m_state != StateNone) {
        KZ_LOG_WARNING("Already initialized (state=%s)\n", getStateName(m_state));
        return;
    }
    const String& address = Component::parameterText(m_settings.m_parameters, Settings::ParameterServerAddress);
    KZ_LOG_INFO("Initializing accessor to connect to '%s'\n", address.getData());
    network::ConnectionFactory* factory = connectionFactory();
    network::Connection* connection =
        factory != nullptr ? factory->connect(network::SocketAddress(address), 0) : nullptr;
    // The state stays StateNone, so init can be tried again.
    if (connection == nullptr) {
        KZ_LOG_ERROR("Could not obtain connection\n");
        return;
    }
    m_connection = connection;
    m_state = StateInitialized;
}

bool ServerAccessor::connect(network::Connection::ControlEventListener* listener)
{
    switch (m_state) {
    case StateInitialized: {
        // Listeners are added before connecting starts, so that they are in place for events
        // raised during the call.
        addListener(this);
        addListener(listener);
        if (!m_connection->connect()) {
            // The listeners stay registered after a failure. A later connect does not add them
            // twice, and shutdown takes them off.
            KZ_LOG_WARNING("Failed to start connecting\n");
            m_connection->disconnect(false);
            return false;
        }
        // Read back because the connection may already be up when connect returns; otherwise
        // onConnected sets StateConnected later.
        const uint8_t state = m_connection->getState();
        m_state = state == network::Connection::StateClosing || state == network::Connection::StateConnected
                      ? StateConnected
                      : StateConnecting;
        return true;
    }
    case StateConnecting:
        addListener(listener);
        return true;
    case StateConnected:
        addListener(listener);
        // This listener came after the connection was up, so it is told directly.
        if (listener != nullptr)
            listener->onConnected(*m_connection);
        return true;
    default:
        KZ_LOG_WARNING("State='%s' when trying to connect\n", getStateName(m_state));
        return false;
    }
}

void ServerAccessor::disconnect()
{
    if (m_state < StateConnecting)
        return;
    m_connection->disconnect(false);
    // This takes off the accessor itself too; the next connect adds it again. The connection is
    // kept, so no new init is needed.
    for (network::Connection::ControlEventListener* listener : m_listeners)
        m_connection->removeControlListener(listener);
    m_listeners.clear();
    m_state = StateInitialized;
}

void ServerAccessor::shutdown()
{
    if (m_state == StateNone)
        return;
    m_connection->disconnect(false);
    if (m_state >= StateConnecting)
        disconnect();
    // Finds something only when disconnect was skipped: listeners left from a failed connect in
    // StateInitialized.
    for (network::Connection::ControlEventListener* listener : m_listeners)
        m_connection->removeControlListener(listener);
    m_listeners.clear();
    // Without a network subsystem there is no factory to give the connection back to, and the
    // pointer is just dropped.
    if (network::ConnectionFactory* factory = connectionFactory())
        factory->recycleConnection(m_connection);
    m_connection = nullptr;
    m_state = StateNone;
}

const char* ServerAccessor::getStateName(int32_t state)
{
    // Indexed by state, so the order must follow the State enum.
    static const char* const kNames[] = {"StateNone", "StateInitialized", "StateConnecting", "StateConnected"};
    return state >= 0 && state <= StateConnected ? kNames[state] : "<invalid>";
}

void ServerAccessor::addListener(network::Connection::ControlEventListener* listener)
{
    if (listener == nullptr)
        return;
    for (network::Connection::ControlEventListener* known : m_listeners)
        if (known == listener)
            return;
    // Only listeners the connection accepted are recorded, so each later removal matches a
    // registration.
    if (m_connection->addControlListener(listener))
        m_listeners.pushBack(listener);
}

} // namespace kz::online
