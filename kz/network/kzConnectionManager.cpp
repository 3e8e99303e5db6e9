/*
 * Tracks connection pointers in a list without duplicates and gives them back through a factory.
 * Closing with recycling empties the list at once. Closing without it keeps the entries and sets
 * IdleClosing; updateIdle can later turn that into IdleYes, while removeIdle takes out the closed
 * entries without touching the flag.
 */
#include "kz/network/kzConnectionManager.h"

#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"

namespace kz::network {

ConnectionManager::ConnectionManager(ConnectionFactory* factory) : m_factory(factory), m_connections(2) {}

ConnectionFactory* ConnectionManager::factory() const
{
    // Resolved at each call, so a manager built with null uses whatever factory the subsystem has
    // at that moment.
    if (m_factory != nullptr)
        return m_factory;
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    return network != nullptr ? network->getConnectionFactory() : nullptr;
}

void ConnectionManager::recycle(Connection* connection)
{
    if (ConnectionFactory* connections = factory())
        connections->recycleConnection(connection);
}

void ConnectionManager::addConnection(Connection* connection)
{
    if (connection == nullptr)
        return;
    for (Connection* known : m_connections)
        if (known == connection)
            return;
    m_connections.pushBack(connection);
}

void ConnectionManager::removeConnection(Connection* connection)
{
    // Compacts in place: kept never passes i, so no unread entry is overwritten. Removing B from
    // A, B, C moves C to slot 1 and cuts the list to two.
    int kept = 0;
    for (int i = 0; i < m_connections.getCount(); ++i)
        if (m_connections[i] != connection)
            m_connections[kept++] = m_connections[i];
    m_connections.truncate(kept);
}

void ConnectionManager::closeAll(bool recycleThem)
{
    for (Connection* connection : m_connections)
        connection->disconnect(false);
    // The entries stay listed so that updateIdle and removeIdle can still check their states.
    if (!recycleThem) {
        m_idle = IdleClosing;
        return;
    }
    for (Connection* connection : m_connections)
        recycle(connection);
    m_connections.clear();
    m_idle = IdleYes;
}

void ConnectionManager::removeIdle()
{
    int kept = 0;
    for (int i = 0; i < m_connections.getCount(); ++i) {
        Connection* connection = m_connections[i];
        if (connection->getState() <= Connection::StateClosed)
            recycle(connection);
        else
            m_connections[kept++] = connection;
    }
    m_connections.truncate(kept);
}

void ConnectionManager::closeAndRemoveAll()
{
    closeAll(true);
    removeIdle();
    m_idle = IdleYes;
}

void ConnectionManager::updateIdle()
{
    for (Connection* connection : m_connections)
        if (connection->getState() > Connection::StateClosed)
            return;
    m_idle = IdleYes;
}

} // namespace kz::network
