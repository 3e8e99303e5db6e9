#pragma once

// The I/O subsystem without its thread, pumped by the test on one thread: sockets made while it
// lives register their descriptors in its wait table, and each round reads what arrived, fires
// the due timers at the fake time and delivers the queued events.

#include "kz/io/kzIOSubSystem.h"
#include "kz/system/kzSystem.h"
#include "platform/net/netUdp.h"
#include "platform/os/osSync.h"
#include "tests/support/DatagramShim.h"
#include "tests/support/FakeClock.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zvtest {

class NetLoopback {
public:
    // Most signalled objects served in one round; a socket that never stops being readable
    // would otherwise keep a round going for ever.
    static constexpr int kMostSignalsPerRound = 100000;
    static constexpr int32_t kMessageBufferSize = 1 << 16;

    NetLoopback()
    {
        m_io = kz::io::IOSubSystem::createInstance();
        // Room for the operations and events that sockets post, as the engine configures it.
        m_io->getIOSettings().m_dispatcher.m_options.at(kz::io::IODispatcher::Settings::OptionMessageBufferSize)
            .set(kMessageBufferSize);
        m_io->applySettings();
        m_io->init();
        m_clock = std::make_unique<FakeClock>();
        // What earlier pumps left unread is not waited for.
        const platform::net::Traffic traffic = platform::net::traffic();
        m_settledGap = static_cast<int64_t>(traffic.sentToLocal) - static_cast<int64_t>(traffic.received);
        m_lastInFlight = traffic;
    }
    ~NetLoopback()
    {
        // Lets the table drop the objects of closed sockets before the subsystem goes.
        m_io->getSystemObjects().rebuild();
        m_shim.reset();
        m_clock.reset();
        kz::io::IOSubSystem::destroyInstance();
    }
    NetLoopback(const NetLoopback&) = delete;
    NetLoopback& operator=(const NetLoopback&) = delete;

    kz::io::IOSubSystem& io() { return *m_io; }
    FakeClock& clock() { return *m_clock; }
    static uint32_t now() { return FakeClock::milliseconds(); }

    // Puts a seeded lossy network under every send.
    DatagramShim& shim(uint32_t seed)
    {
        // The old shim unhooks itself when it goes, so it goes first.
        m_shim.reset();
        m_shim = std::make_unique<DatagramShim>(seed, &NetLoopback::now);
        return *m_shim;
    }

    // The shim put under every send, or null.
    DatagramShim* currentShim() { return m_shim.get(); }

    // One round; true when anything happened: held datagrams whose time has come leave, what
    // arrived is read (datagrams still on their way through the loopback interface are waited
    // for), the timers due at the fake time fire and the queued events are delivered. The I/O
    // subsystem's own wake-up, a real timer, is kept disarmed, so that no timer fires in the
    // middle of the reads at a moment that depends on real time.
    bool round()
    {
        bool busy = false;
        if (m_shim && m_shim->releaseDue() > 0)
            busy = true;
        if (readArrived())
            busy = true;
        const uint32_t t = now();
        m_io->poll(t);
        if (kz::system::System* system = kz::system::System::getInstance())
            system->getTimerManager().poll(t);
        if (m_io->dispatchMessages() > 0)
            busy = true;
        return busy;
    }

    // Rounds until done() holds or nothing is left to happen; the fake clock moves to the next
    // due time whenever a round is idle. At most maxFakeMs of fake time pass. Returns done().
    bool runUntil(const std::function<bool()>& done, uint32_t maxFakeMs = 60000)
    {
        const uint32_t start = now();
        while (!done()) {
            // A round that only fires timers is idle yet may have reached done(): the clock
            // must not move past that moment.
            if (round() || done())
                continue;
            uint32_t next = 0;
            if (!nextDue(next))
                return done();
            const uint32_t t = now();
            if (static_cast<int32_t>(next - start) > static_cast<int32_t>(maxFakeMs))
                return done();
            m_clock->advance(static_cast<int32_t>(next - t) > 0 ? next - t + 1 : 1);
        }
        return true;
    }

    // Rounds until a round is idle with nothing in flight; no fake time passes.
    void drain()
    {
        runUntil([] { return false; }, 0);
    }

private:
    static constexpr uint32_t kInFlightWaitMs = 50;

    static int64_t inFlight()
    {
        const platform::net::Traffic traffic = platform::net::traffic();
        return static_cast<int64_t>(traffic.sentToLocal) - static_cast<int64_t>(traffic.received);
    }

    // Serves every readable socket, then waits briefly for datagrams sent here that are not
    // readable yet. What stays unread through a quiet wait (sent to a peer that reads only
    // later) is taken as settled.
    bool readArrived()
    {
        bool busy = false;
        for (int i = 0; i < kMostSignalsPerRound; ++i) {
            // Handlers that start a timer may arm the wake-up again.
            static_cast<kz::system::Timer&>(*m_io).stop();
            if (m_io->getSystemObjects().waitAndDispatch(0) >= 0) {
                busy = true;
                continue;
            }
            const int64_t gap = inFlight();
            if (gap < m_settledGap)
                m_settledGap = gap;
            if (gap <= m_settledGap)
                break;
            // Only a datagram read ends the wait as progress.
            const uint64_t received = platform::net::traffic().received;
            static_cast<kz::system::Timer&>(*m_io).stop();
            m_io->getSystemObjects().waitAndDispatch(kInFlightWaitMs);
            if (platform::net::traffic().received != received) {
                busy = true;
                continue;
            }
            if (!settleInFlight()) {
                m_settledGap = gap;
                break;
            }
        }
        return busy;
    }

    // A datagram sent to a port that nobody reads any more never arrives: after one quiet wait
    // the difference is taken as lost.
    bool settleInFlight()
    {
        const platform::net::Traffic traffic = platform::net::traffic();
        if (traffic.sentToLocal == m_lastInFlight.sentToLocal && traffic.received == m_lastInFlight.received)
            return false;
        m_lastInFlight = traffic;
        return true;
    }

    bool nextDue(uint32_t& next) const
    {
        bool any = false;
        auto consider = [&](uint32_t due) {
            if (!any || static_cast<int32_t>(due - next) < 0)
                next = due;
            any = true;
        };
        if (m_shim && m_shim->hasHeld())
            consider(m_shim->nextDue());
        if (const kz::system::SoftwareTimer* timer = m_io->getFirstTimer())
            consider(timer->getDeadline());
        if (kz::system::System* system = kz::system::System::getInstance())
            if (const kz::system::SoftwareTimer* timer = system->getTimerManager().getFirstTimer())
                consider(timer->getDeadline());
        return any;
    }

    kz::io::IOSubSystem* m_io = nullptr;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<DatagramShim> m_shim;
    platform::net::Traffic m_lastInFlight{0, 0};
    int64_t m_settledGap = 0;
};

} // namespace zvtest
