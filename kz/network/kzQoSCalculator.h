#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/network/kzPacketBuffer.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/network/kzTimeBuckets.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

class RDPSocket;

// Keeps a socket's connection-quality record up to date: the send, acknowledgement and receive
// rates over rings of 200 ms buckets, the packet loss over 2 s buckets, the congestion ratio,
// the round-trip statistics of the last 16 samples and, once per connection, an estimate of the
// path's bandwidth from trains of probe packets whose answers come back spread by the link.
// The accepting side probes first and hands over with a your-turn packet; the connecting side
// probes after it, or 2000 ms after the connection when that packet never comes.
//
// Everything runs on the I/O thread: sends, acknowledgements, received probes and the timer,
// which is a software timer of the I/O subsystem. Other threads copy the record
// (Socket::copyQoSInfo): its writes here hold the record's lock.
class QoSCalculator : public system::SoftwareTimer {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        SettingNumber m_probeSize;          // first probe size in bytes
        SettingNumber m_probeInterval;      // ms between the first trains
        SettingNumber m_numProbes;          // probes per train (at most kMostProbes are sent)
        SettingNumber m_maxNumIterations;   // trains per probing
        SettingNumber m_bitrateRecordPeriod; // µs over which the rates are taken

        // The values every start sets.
        void setStartValues();

        static const SettingsSchema& schema();
    };

    enum State : uint8_t {
        StateIdle = 0,
        StateStarted = 1,
        StateWaiting = 2,  // for the peer's probing to end
        StateProbing = 4,
        StateLastTrain = 5,
        StateAnswering = 6, // finished, still answering the peer's probes
    };

    enum Flag : uint8_t {
        FlagProbesFirst = 1u << 0,
        FlagPeerDone = 1u << 1,  // the peer's your-turn packet arrived
        FlagAtMTU = 1u << 2,
        FlagAnswered = 1u << 3,  // at least one probe was answered
        FlagEstimated = 1u << 4, // the last train gave an estimate
    };

    // The low two bits of a probe payload's first byte.
    enum Kind : uint8_t {
        KindProbe = 0,
        KindAnswer = 1,
        KindYourTurn = 2,
    };

    struct Probe {
        uint16_t m_index = 0;
        uint16_t m_size = 0;     // counted bytes: headroom, probe and the IPv4 and UDP headers
        uint32_t m_sendTime = 0; // µs
        uint32_t m_answerTime = 0;
        uint8_t m_answered = 0;
    };

    struct ByteCounts {
        uint32_t m_bytes = 0;
    };
    struct PacketCounts {
        uint32_t m_sent = 0;
        uint32_t m_lost = 0;
    };

    static constexpr uint32_t kRoundTripSamples = 16;
    static constexpr uint32_t kMostProbes = 16;
    static constexpr uint16_t kSmallestProbe = 64;
    static constexpr uint32_t kByteBucketUs = 200000;
    static constexpr uint32_t kPacketBucketUs = 2000000;
    // The IPv4 and UDP headers that every datagram also puts on the link.
    static constexpr uint32_t kIpUdpHeaders = 28;
    static constexpr uint16_t kProbePacketSize = 2048;
    static constexpr uint16_t kAnswerPacketSize = 64;
    static constexpr uint16_t kAnswerHeadroom = 32;

    // The calculator of the socket, keeping the socket's record.
    QoSCalculator(RDPSocket& socket, QoSInfo& info);
    ~QoSCalculator() = default;
    QoSCalculator(const QoSCalculator&) = delete;
    QoSCalculator& operator=(const QoSCalculator&) = delete;

    // When a connection is made: settings at their start values, the socket and the peer, the
    // first probe size and every ring restarted now.
    void start(RDPSocket* socket, const SocketAddress& peer);
    // The accepting side (probeFirst) sends its first train at once; the connecting side waits
    // for the your-turn packet, or MaxNumIterations x ProbeInterval ms.
    void begin(bool probeFirst);
    // Flags, round trips, probe records, counters and state cleared; the timer stopped.
    void reset();

    // --- Statistics fed by the socket ---
    // Every send: bytes into the sent ring, packets into the packet ring, the loss and the
    // congestion refreshed.
    void countSent(uint32_t bytes, uint32_t packets);
    // Every resend and every probe left unanswered.
    void countLost();
    // Bytes acknowledged by the peer, sent at sendTimeUs; the acknowledged send rate refreshed.
    void countAcknowledged(uint32_t bytes, uint32_t sendTimeUs);
    // Every datagram that reached the socket, at its full length; the receive rate refreshed.
    void countReceived(uint32_t bytes);
    // A round trip (ms); the round-trip statistics of the record are refreshed.
    void addRoundTrip(uint32_t sample);
    float getCongestionRatio() const { return m_info.m_congestion; }

    // --- Probing ---
    // A probe payload of the peer (kind 17), starting at its first byte.
    void recvProbe(const uint8_t* payload, uint32_t size);
    // Limited to the socket's OptionMTU and raised to at least 64 bytes.
    void setProbeSize(uint32_t size);
    // Shrinks or grows the probe size from the last train's estimate and the acknowledged rate.
    void adjustProbeSize(uint32_t estimate, uint32_t acknowledgedRate);
    // The estimate of the current train (bytes/s) and the number of pairs it counted.
    uint32_t trainEstimate(uint32_t& pairs);
    void finish();
    void onTimeout(uint32_t now) override;

    uint8_t getState() const { return m_state; }
    uint8_t getFlags() const { return m_flags; }
    uint16_t getProbeSize() const { return m_probeSize; }
    uint16_t getTrainsSent() const { return m_trainsSent; }
    uint16_t getBestSamples() const { return m_bestSamples; }
    int32_t getTrainInterval() const { return m_trainInterval; }
    const DynamicArray<Probe>& getProbes() const { return m_probes; }
    Settings& getSettings() { return m_settings; }
    // Bytes per second over the last record period.
    uint32_t getAcknowledgedRate() const;
    uint32_t getReceiveRate() const;

private:
    void restartRings(uint32_t nowUs);
    void refreshLoss();
    void refreshCongestion(uint32_t nowUs);
    void refreshRoundTrips();
    uint32_t rateOf(const TimeBuckets<ByteCounts>& ring) const;
    void sendTrain();
    void evaluate();
    void adjustTrainInterval(uint32_t estimate, uint32_t answered);
    uint32_t answeredCount() const;
    void answer(uint16_t index);
    void sendYourTurn();
    // A kind, an index and the local clock in a small packet.
    void sendShort(uint8_t kind, uint16_t index);
    void arm(int32_t ms);
    void stop();

    TimeBuckets<ByteCounts> m_sentBytes{kByteBucketUs};
    TimeBuckets<ByteCounts> m_ackedBytes{kByteBucketUs};
    TimeBuckets<ByteCounts> m_receivedBytes{kByteBucketUs};
    uint32_t m_roundTrips[kRoundTripSamples] = {};
    uint32_t m_roundTripHead = 0;
    uint32_t m_roundTripCount = 0;
    TimeBuckets<PacketCounts> m_packets{kPacketBucketUs};
    uint64_t m_totalSent = 0;
    RDPSocket* m_socket = nullptr;
    // The socket whose record this is, whose lock its writes hold (other threads copy it).
    RDPSocket& m_owner;
    SocketAddress m_peer;
    uint8_t m_flags = 0;
    QoSInfo& m_info;
    uint8_t m_state = StateIdle;
    DynamicArray<Probe> m_probes;
    uint16_t m_probeSize = 0;
    uint16_t m_bestSamples = 0;
    uint16_t m_trainsSent = 0;
    int32_t m_trainInterval = 0;
    Settings m_settings;
    PacketBuffer<kProbePacketSize> m_probePacket;
    PacketBuffer<kAnswerPacketSize> m_answerPacket;
};

} // namespace kz::network
