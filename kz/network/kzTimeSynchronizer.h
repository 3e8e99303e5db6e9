#pragma once

#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

class RDPSocket;

// Estimates the offset between a remote host's clock (the server's) and the local one over one
// reliable connection. The server announces itself; the client sends numbered requests, the
// server answers each with its clock, and the client keeps the last four round trips and takes
// the offset of the one with the smallest round trip. It stops once four samples agree within
// 16 ms, or after eight requests with the best offset seen. The offset goes into the socket's
// quality record, announced by QoS event 2.
//
// Packets and timer expiries both arrive on the I/O thread: no lock. A synchroniser belongs to
// the registry of the network subsystem and serves one socket at a time.
class TimeSynchronizer : public system::SoftwareTimer {
public:
    enum State : uint16_t {
        StateIdle = 0,
        StateStartPending = 2,
        StateAnnouncing = 3, // server
        StateSampling = 4,   // client asking, or server answering
        StateFinished = 5,
    };

    enum Flag : uint8_t {
        FlagServer = 1u << 0,
        FlagResult = 1u << 1,
    };

    // The type byte of a synchronisation payload; a reply has the request's type.
    enum Type : uint8_t {
        TypeAnnounce = 1,
        TypeRequest = 2,
        TypeDone = 4,
    };

    struct Sample {
        uint8_t m_id = 0;
        uint8_t m_answered = 0;
        uint16_t m_roundTrip = 0; // ms
        int32_t m_offset = 0;     // ms
        uint32_t m_sendTime = 0;  // µs
    };

    static constexpr uint16_t kPacketSize = 64;
    static constexpr uint32_t kSamples = 4;
    static constexpr uint8_t kMostRequests = 8;
    static constexpr uint8_t kMostAnnouncements = 20;
    static constexpr int32_t kAnnouncePeriodMs = 500;
    static constexpr int32_t kServerWaitMs = 4000;
    static constexpr int32_t kRequestMarginMs = 10;
    static constexpr double kMostDeviationMs = 16.0;
    static constexpr int32_t kNoRoundTrip = 0x7FFFFFFF;

    TimeSynchronizer();
    ~TimeSynchronizer();
    TimeSynchronizer(const TimeSynchronizer&) = delete;
    TimeSynchronizer& operator=(const TimeSynchronizer&) = delete;

    // reset, then serve the socket.
    void setSocket(RDPSocket* socket);
    // Timer stopped, samples, state, flags and counters cleared, the socket forgotten.
    void reset();
    // The server role: at once with a delay of 0, otherwise after delayMs.
    void startServer(uint32_t delayMs);
    void startSync();
    // A synchronisation payload from the peer, starting at its type byte.
    void recvSync(const uint8_t* payload, uint32_t size);
    // The offset of the fastest answered sample of the ring; true when the samples agree and
    // all four were answered.
    bool calculateOffset();
    void finish();
    void onTimeout(uint32_t now) override;

    // The clock this synchroniser reads: the engine clock moved by a skew, so that one process
    // can hold a server whose clock runs ahead of its client's. The skew survives reset.
    void setClockSkew(int32_t ms) { m_clockSkew = ms; }
    int32_t getClockSkew() const { return m_clockSkew; }
    uint32_t nowMs() const;
    uint32_t nowUs() const;

    RDPSocket* getSocket() const { return m_socket; }
    uint16_t getState() const { return m_state; }
    uint8_t getFlags() const { return m_flags; }
    bool isServer() const { return (m_flags & FlagServer) != 0; }
    uint8_t getRequestCounter() const { return m_requestCounter; }
    uint32_t getSampleCount() const { return m_count; }
    // Sample i counted from the oldest.
    const Sample& getSample(uint32_t i) const { return m_samples[(m_head + i) % kSamples]; }
    int32_t getSmallestRoundTrip() const { return m_smallestRoundTrip; }
    int32_t getBestOffset() const { return m_bestOffset; }

private:
    const char* roleName() const { return isServer() ? "server" : "client"; }
    void announce();
    void sendRequest();
    void reply(uint8_t id);
    void evaluate();
    // One packet of the type with the given bytes after the type byte.
    void send(uint8_t type, const uint8_t* fields, uint32_t length);
    void arm(int32_t ms);
    void stop();
    // The ring position of the last four requests' identifier, or -1.
    int findSample(uint8_t id) const;

    RDPSocket* m_socket = nullptr;
    uint32_t m_head = 0;
    uint32_t m_write = 0;
    Sample m_samples[kSamples];
    uint32_t m_count = 0;
    uint16_t m_state = StateIdle;
    uint8_t m_flags = 0;
    uint8_t m_requestCounter = 0;
    int32_t m_smallestRoundTrip = kNoRoundTrip;
    int32_t m_bestOffset = 0;
    int32_t m_clockSkew = 0;
};

} // namespace kz::network
