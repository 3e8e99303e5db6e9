#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/network/kzConnection.h"

#include <cstdint>

namespace kz::network {

class ConnectionFactory;

// Keeps the connections in use, closes them together and hands the idle ones back to the
// connection factory's pool.
class ConnectionManager : public Connection::ControlEventListener {
public:
    enum Idle : uint8_t {
        IdleUnknown = 0,
        IdleYes = 1,
        IdleClosing = 2,
    };

    // factory: where idle connections are recycled; null takes the network subsystem's.
    explicit ConnectionManager(ConnectionFactory* factory = nullptr);
    ~ConnectionManager() override = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    void addConnection(Connection* connection);
    void removeConnection(Connection* connection);

    // Asks every managed connection above StateClosing without a reset request to close. With
    // recycle, every managed connection is recycled and forgotten (idle flag 1); otherwise the
    // idle flag becomes 2.
    void closeAll(bool recycle);
    // Recycles and forgets every managed connection at StateClosed or below.
    void removeIdle();
    // closeAll(true), then removeIdle; idle flag 1.
    void closeAndRemoveAll();
    // Idle flag 1 when no managed connection is beyond StateClosed.
    void updateIdle();
    // The shut-down of the network subsystem.
    void shutdown() { closeAndRemoveAll(); }

    uint8_t getIdle() const { return m_idle; }
    const DynamicArray<Connection*>& getConnections() const { return m_connections; }

private:
    ConnectionFactory* factory() const;
    void recycle(Connection* connection);

    uint8_t m_idle = IdleYes;
    ConnectionFactory* m_factory;
    DynamicArray<Connection*> m_connections;
};

} // namespace kz::network
