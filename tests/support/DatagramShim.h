#pragma once

// A lossy network between the sockets of one process: installed as platform/net's send hook,
// it applies per destination port a seeded set of faults to every datagram and releases held
// datagrams by a real send once the fake clock reaches their time. Every decision is logged, so
// that one seed gives one log.

#include "platform/net/netUdp.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zvtest {

class DatagramShim {
public:
    // The faults of one destination port; rates are per thousand datagrams.
    struct Faults {
        uint32_t dropPerMille = 0;
        uint32_t duplicatePerMille = 0;
        uint32_t truncatePerMille = 0;
        uint32_t corruptPerMille = 0;
        // A datagram may be overtaken by at most this many later datagrams to its port: each
        // waits for up to that many more to be sent, or for the clock to move on.
        uint32_t reorderWindow = 0;
        uint32_t delayMs = 0;
        // 0: no limit. Datagrams beyond the rate wait for their turn.
        uint32_t bytesPerSecond = 0;
    };

    // clock: the fake time in milliseconds.
    DatagramShim(uint32_t seed, uint32_t (*clock)()) : m_random(seed), m_clock(clock)
    {
        platform::net::setSendHook(&DatagramShim::hook, this);
    }
    ~DatagramShim() { platform::net::setSendHook(nullptr, nullptr); }
    DatagramShim(const DatagramShim&) = delete;
    DatagramShim& operator=(const DatagramShim&) = delete;

    void setFaults(uint16_t port, const Faults& faults) { m_faults[port] = faults; }

    // Sends every held datagram whose time has come, in order of time (then of place in the
    // shuffled order). Returns how many left.
    int releaseDue()
    {
        const uint32_t now = m_clock();
        int released = 0;
        for (;;) {
            int best = -1;
            for (int i = 0; i < static_cast<int>(m_held.size()); ++i)
                if (isDue(m_held[i], now) &&
                    (best < 0 || static_cast<int32_t>(m_held[i].due - m_held[best].due) < 0 ||
                     (m_held[i].due == m_held[best].due &&
                      (m_held[i].place < m_held[best].place ||
                       (m_held[i].place == m_held[best].place && m_held[i].order < m_held[best].order)))))
                    best = i;
            if (best < 0)
                return released;
            const Held h = m_held[best];
            m_held.erase(m_held.begin() + best);
            platform::net::sendDirect(h.fd, h.bytes.data(), static_cast<int>(h.bytes.size()), h.address, h.port);
            log("release", h.port, h.bytes.size(), h.order);
            ++released;
        }
    }

    bool hasHeld() const { return !m_held.empty(); }
    // The earliest time by which a held datagram leaves (meaningful only with hasHeld()).
    uint32_t nextDue() const
    {
        uint32_t due = m_held.empty() ? 0 : m_held[0].latest;
        for (const Held& h : m_held)
            if (static_cast<int32_t>(h.latest - due) < 0)
                due = h.latest;
        return due;
    }

    // Datagrams the shim took for the port, lost ones included.
    uint64_t taken(uint16_t port) const
    {
        const auto found = m_taken.find(port);
        return found == m_taken.end() ? 0 : found->second;
    }

    const std::vector<std::string>& decisions() const { return m_log; }
    // How many decisions of the kind ("drop", "duplicate", ...) were logged.
    int count(const std::string& kind) const
    {
        int n = 0;
        for (const std::string& line : m_log)
            if (line.compare(0, kind.size() + 1, kind + " ") == 0)
                ++n;
        return n;
    }

private:
    struct Held {
        int fd;
        std::vector<uint8_t> bytes;
        uint32_t address;
        uint16_t port;
        uint32_t due;
        uint64_t order;
        // Its place in the shuffled order of its port: it leaves once the datagram of that place
        // was sent, or at latest.
        uint64_t place;
        uint32_t latest;
    };

    bool isDue(const Held& h, uint32_t now) const
    {
        if (static_cast<int32_t>(now - h.due) < 0)
            return false;
        if (static_cast<int32_t>(now - h.latest) >= 0)
            return true;
        const auto taken = m_taken.find(h.port);
        return taken != m_taken.end() && taken->second > h.place;
    }

    static bool hook(void* context, int fd, const void* data, int length, uint32_t address, uint16_t port, int& result)
    {
        return static_cast<DatagramShim*>(context)->take(fd, static_cast<const uint8_t*>(data), length, address, port,
                                                         result);
    }

    bool chance(uint32_t perMille)
    {
        return perMille > 0 && std::uniform_int_distribution<uint32_t>(0, 999)(m_random) < perMille;
    }

    void log(const char* kind, uint16_t port, size_t bytes, uint64_t order, uint32_t extra = 0)
    {
        m_log.push_back(std::string(kind) + " port=" + std::to_string(port) + " bytes=" + std::to_string(bytes) +
                        " n=" + std::to_string(order) + " t=" + std::to_string(m_clock()) + " x=" +
                        std::to_string(extra));
    }

    bool take(int fd, const uint8_t* data, int length, uint32_t address, uint16_t port, int& result)
    {
        const auto found = m_faults.find(port);
        if (found == m_faults.end() || length < 0)
            return false;
        const Faults& f = found->second;
        const uint64_t order = m_sent++;
        const uint64_t index = m_taken[port]++;
        result = length; // the sender sees every datagram leave
        if (chance(f.dropPerMille)) {
            log("drop", port, static_cast<size_t>(length), order);
            return true;
        }
        std::vector<uint8_t> bytes(data, data + length);
        if (!bytes.empty() && chance(f.truncatePerMille)) {
            const size_t keep = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(m_random);
            bytes.resize(keep);
            log("truncate", port, bytes.size(), order, static_cast<uint32_t>(keep));
        }
        if (!bytes.empty() && chance(f.corruptPerMille)) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(m_random);
            const uint8_t mask = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(m_random));
            bytes[at] ^= mask;
            log("corrupt", port, bytes.size(), order, static_cast<uint32_t>(at));
        }
        const uint32_t now = m_clock();
        uint32_t due = now + f.delayMs;
        uint64_t place = index;
        if (f.reorderWindow > 0) {
            const uint32_t shift = std::uniform_int_distribution<uint32_t>(0, f.reorderWindow)(m_random);
            place += shift;
            if (shift > 0)
                log("reorder", port, bytes.size(), order, shift);
        }
        if (f.bytesPerSecond > 0) {
            uint32_t& free = m_linkFree[port];
            const uint32_t start = static_cast<int32_t>(free - due) > 0 ? free : due;
            const uint32_t busy = static_cast<uint32_t>((bytes.size() * 1000 + f.bytesPerSecond - 1) / f.bytesPerSecond);
            free = start + busy;
            if (start != due)
                log("throttle", port, bytes.size(), order, start - due);
            due = start;
        }
        const int copies = chance(f.duplicatePerMille) ? 2 : 1;
        if (copies == 2)
            log("duplicate", port, bytes.size(), order);
        // A datagram still waiting for its place leaves once the clock has moved on.
        const uint32_t latest = due + (f.reorderWindow > 0 ? 1u : 0u);
        for (int c = 0; c < copies; ++c)
            m_held.push_back(Held{fd, bytes, address, port, due, order * 2 + static_cast<uint64_t>(c),
                                  place, latest});
        log("hold", port, bytes.size(), order, due - now);
        releaseDue();
        return true;
    }

    std::mt19937 m_random;
    uint32_t (*m_clock)();
    std::map<uint16_t, Faults> m_faults;
    std::map<uint16_t, uint32_t> m_linkFree;
    // Datagrams taken per port.
    std::map<uint16_t, uint64_t> m_taken;
    std::vector<Held> m_held;
    std::vector<std::string> m_log;
    uint64_t m_sent = 0;
};

} // namespace zvtest
