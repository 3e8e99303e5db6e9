#pragma once

#include "kz/network/kzSocketAddress.h"

#include <cstdint>

namespace kz::network {

class Connection;

// A helper that runs alongside a connection, such as a NAT negotiator: attached by the service
// factory, initialised and started by its connection, polled on the connection's timer while
// connected and stopped when the connection closes. No service class is configured in this
// stack; the states are what a connection expects of one.
class Service {
public:
    enum State : int32_t {
        StateNew = 0,
        StateInitialized = 1,
        StateRunning = 3,
        StateNegotiated = 4,
        StateFailed = 5,
    };

    explicit Service(int32_t desc) : m_desc(desc) {}
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    virtual bool init()
    {
        m_state = StateInitialized;
        return true;
    }
    virtual void start() { m_state = StateRunning; }
    virtual void stop() {}
    virtual void poll(uint32_t) {}
    // The peer's address a negotiation found; null when there is none.
    virtual const SocketAddress* getNegotiatedAddress() const { return nullptr; }

    int32_t getDesc() const { return m_desc; }
    int32_t getState() const { return m_state; }
    Connection* getOwner() const { return m_owner; }
    void setOwner(Connection* owner) { m_owner = owner; }

protected:
    int32_t m_desc;
    int32_t m_state = StateNew;
    Connection* m_owner = nullptr;
};

} // namespace kz::network
