#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRingQueue.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::system {
class TimerManager;
}

namespace kz::network {

class Socket;

// Holds the live sockets and deletes released ones once they are back in StateNone, on a
// one-second timer of the main thread's timer manager.
class SocketManager : public system::SoftwareTimer {
public:
    static constexpr uint32_t kPurgePeriodMs = 1000;

    // timers: the manager that runs the purge timer; null takes the System's.
    explicit SocketManager(system::TimerManager* timers = nullptr);
    // Stops the timer and purges; a socket still waiting for StateNone is reset and deleted,
    // since nothing runs it any more.
    virtual ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    // The purge; the timer runs again while sockets wait for deletion.
    void onTimeout(uint32_t now) override;
    // Registers the sockets' I/O driver with the I/O subsystem, once. Always true.
    virtual bool start();
    // Purges, then forgets every socket and queued request.
    virtual void reset();
    virtual void addSocket(Socket* socket);
    // Takes the socket out of the live sockets at the next purge.
    virtual void removeSocket(Socket* socket);
    // Deletes the socket at the first purge that finds it in StateNone; the manager owns it
    // from now on.
    virtual void deleteSocketLater(Socket* socket);

    // Runs what the timer runs: removals, then deletions of sockets in StateNone.
    void purge();

    int getSocketCount() const { return m_sockets.getCount(); }
    Socket* getSocket(int i) const { return m_sockets[i]; }
    int getPendingDeletions() const { return m_deletions.getCount(); }
    bool isDriverRegistered() const { return m_driverRegistered; }

private:
    void startPurgeTimer();
    void dropLive(Socket* socket);

    DynamicArray<Socket*> m_sockets;
    RingQueue<Socket*> m_removals;
    RingQueue<Socket*> m_deletions;
    system::TimerManager* m_timers;
    bool m_driverRegistered = false;
};

} // namespace kz::network
