/*
 * Defers the removal and deletion of sockets to a purge. removeSocket and deleteSocketLater only
 * queue the pointer; purge works the queues off, and a socket that is not yet in StateNone goes
 * back into the deletion queue. The timer is one-shot and is started again as long as deletions
 * wait.
 */
#include "kz/network/kzSocketManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODriver.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzSocket.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"

namespace kz::network {

namespace {

// One driver serves the system sockets of the process, so that a registration never outlives
// it; the reliable sockets bring their own.
io::IODriver& socketDriver()
{
    static io::IODriver driver;
    return driver;
}

system::TimerManager* systemTimers()
{
    system::System* system = system::System::getInstance();
    return system != nullptr ? &system->getTimerManager() : nullptr;
}

} // namespace

SocketManager::SocketManager(system::TimerManager* timers)
    : system::SoftwareTimer(TypeOneShot), m_sockets(2), m_removals(4), m_deletions(4),
      m_timers(timers != nullptr ? timers : systemTimers())
{
    setPeriod(kPurgePeriodMs);
}

SocketManager::~SocketManager()
{
    // Stopped first, so that no timeout reaches an object that is being destroyed.
    if (m_timers != nullptr)
        m_timers->stopTimer(this);
    purge();
    Socket* socket = nullptr;
    // What purge left in the queue had not reached StateNone, so it is reset here before its
    // deletion.
    while (m_deletions.pop(socket)) {
        KZ_LOG_WARNING("Socket %d still %s at shutdown -- resetting it\n", socket->getNumber(),
                       Socket::getStateName(socket->getState()));
        socket->reset();
        dropLive(socket);
        delete socket;
    }
}

void SocketManager::onTimeout(uint32_t)
{
    purge();
    // The timer has run out by now; without a new start the sockets still waiting would not be
    // looked at again.
    if (!m_deletions.isEmpty())
        startPurgeTimer();
}

bool SocketManager::start()
{
    if (m_driverRegistered)
        return true;
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    // The flag takes the result of the registration, so a start made before the I/O subsystem
    // exists can be repeated later.
    if (io != nullptr && !io->isStopRequested())
        m_driverRegistered = io->getDeviceManager().registerDriver(SocketSettings::DescWin32, &socketDriver());
    return true;
}

void SocketManager::reset()
{
    purge();
    m_sockets.clear();
    m_removals.clear();
    m_deletions.clear();
}

void SocketManager::addSocket(Socket* socket)
{
    m_sockets.pushBack(socket);
}

void SocketManager::removeSocket(Socket* socket)
{
    m_removals.push(socket);
    startPurgeTimer();
}

void SocketManager::deleteSocketLater(Socket* socket)
{
    m_deletions.push(socket);
    startPurgeTimer();
}

void SocketManager::startPurgeTimer()
{
    // A timer already pending is left to run, and that one purge serves the requests queued in the
    // meantime.
    if (m_timers != nullptr && !m_deletions.isEmpty() && !isPending())
        m_timers->startOneShotTimer(this);
}

void SocketManager::dropLive(Socket* socket)
{
    for (int i = 0; i < m_sockets.getCount(); ++i) {
        if (m_sockets[i] != socket)
            continue;
        // The later entries move down by one, which keeps their order: A, B, C without A becomes
        // B, C.
        for (int k = i + 1; k < m_sockets.getCount(); ++k)
            m_sockets[k - 1] = m_sockets[k];
        m_sockets.truncate(m_sockets.getCount() - 1);
        return;
    }
}

void SocketManager::purge()
{
    Socket* socket = nullptr;
    while (m_removals.pop(socket))
        dropLive(socket);
    // The count is taken before the loop because busy sockets are pushed back at the end. With
    // three queued and one busy, three pops leave one; a loop until empty would pop the busy one
    // forever.
    const int pending = m_deletions.getCount();
    for (int i = 0; i < pending && m_deletions.pop(socket); ++i) {
        if (socket->getState() != Socket::StateNone) {
            m_deletions.push(socket);
            continue;
        }
        // A deleted socket must not stay among the live ones.
        dropLive(socket);
        delete socket;
    }
}

} // namespace kz::network
