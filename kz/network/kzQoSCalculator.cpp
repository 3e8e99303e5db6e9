/*
 * Measures a connection's quality and writes the results into the socket's record under the record
 * lock. The socket feeds the counters, which land in time-bucket rings, and each feed refreshes
 * the figures that depend on it. Bandwidth comes from a separate state machine: sendTrain() emits
 * probes, recvProbe() collects their answers, and evaluate() turns the spacing of the answers into
 * an estimate, then either sends another train or calls finish(). The timer moves the machine on
 * when answers or the peer's turn packet stay away. start() must run before begin(), since it sets
 * the peer, probe size and train interval.
 */
#include "kz/network/kzQoSCalculator.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/network/kzRDPSocket.h"

#include <algorithm>

namespace kz::network {

namespace {

// The probe answer and the your-turn packet: the kind byte, a u16 and the sender's clock.
constexpr uint32_t kShortPayload = 7;
// The kind byte and the u16 index; the rest of a probe is filler.
constexpr uint32_t kProbeHeader = 3;

// Clamps instead of wrapping, so a rate of 5,000,000,000 is stored as 4,294,967,295 and not as a
// small number.
uint32_t saturated(uint64_t value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

} // namespace

void QoSCalculator::Settings::setStartValues()
{
    m_probeSize.set(768);
    m_probeInterval.set(500);
    m_numProbes.set(8);
    m_maxNumIterations.set(4);
    m_bitrateRecordPeriod.set(1000000);
}

const SettingsSchema& QoSCalculator::Settings::schema()
{
    using S = QoSCalculator::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_probeSize>("ProbeSize")
                                             .value<&S::m_probeInterval>("ProbeInterval")
                                             .value<&S::m_numProbes>("NumProbes")
                                             .value<&S::m_maxNumIterations>("MaxNumIterations")
                                             .value<&S::m_bitrateRecordPeriod>("BitrateRecordPeriod");
    return schema;
}

// m_owner stays bound to the socket given here, while start() may point m_socket at another one;
// locks go through m_owner and timers, options and sends through m_socket.
QoSCalculator::QoSCalculator(RDPSocket& socket, QoSInfo& info)
    : system::SoftwareTimer(TypeInactive), m_socket(&socket), m_owner(socket), m_info(info)
{
    m_settings.setStartValues();
}

void QoSCalculator::start(RDPSocket* socket, const SocketAddress& peer)
{
    // Comes first for two reasons: its stop() must reach the timer through the socket used so far,
    // and it clears the flags, of which setProbeSize() below sets FlagAtMTU again.
    reset();
    m_settings.setStartValues();
    if (socket != nullptr)
        m_socket = socket;
    m_peer = peer;
    // The interval and the probe size are copied from the settings here, so changing those two
    // settings between start() and begin() does not alter the first train. The probe count and the
    // train limit are read later and do take effect.
    m_trainInterval = m_settings.m_probeInterval.value;
    setProbeSize(static_cast<uint32_t>(m_settings.m_probeSize.value));
    restartRings(time::getMicroseconds32());
    m_state = StateStarted;
}

void QoSCalculator::begin(bool probeFirst)
{
    if (probeFirst) {
        m_flags = static_cast<uint8_t>(m_flags | FlagProbesFirst);
        // Set before sendTrain(), which moves the state on to StateLastTrain when the settings
        // allow a single train.
        m_state = StateProbing;
        sendTrain();
        return;
    }
    m_state = StateWaiting;
    arm(m_settings.m_maxNumIterations.value * m_settings.m_probeInterval.value);
}

void QoSCalculator::reset()
{
    stop();
    m_flags = 0;
    m_roundTripHead = 0;
    m_roundTripCount = 0;
    m_probes.clear();
    m_bestSamples = 0;
    m_trainsSent = 0;
    m_state = StateIdle;
    restartRings(time::getMicroseconds32());
    // A socket that starts again starts from a clean record.
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_packetLoss = 0.0f;
    m_info.m_congestion = 0.0f;
    m_info.m_minRoundTrip = 0;
    m_info.m_maxRoundTrip = 0;
    m_info.m_medianRoundTrip = 0;
    m_info.m_roundTripDeviation = 0;
}

void QoSCalculator::restartRings(uint32_t nowUs)
{
    m_sentBytes.restart(nowUs);
    m_ackedBytes.restart(nowUs);
    m_receivedBytes.restart(nowUs);
    m_packets.restart(nowUs);
}

// --- Statistics ---

void QoSCalculator::countSent(uint32_t bytes, uint32_t packets)
{
    const uint32_t now = time::getMicroseconds32();
    m_sentBytes.advance(now);
    m_sentBytes.newest().m_bytes += bytes;
    m_packets.advance(now);
    m_packets.newest().m_sent += packets;
    m_totalSent += bytes;
    refreshLoss();
    refreshCongestion(now);
}

void QoSCalculator::countLost()
{
    m_packets.advance(time::getMicroseconds32());
    ++m_packets.newest().m_lost;
    refreshLoss();
}

// The ring is advanced to the time the bytes were sent, not to the present, so the rate describes
// when the data left and not when its acknowledgement arrived.
void QoSCalculator::countAcknowledged(uint32_t bytes, uint32_t sendTimeUs)
{
    m_ackedBytes.advance(sendTimeUs);
    m_ackedBytes.newest().m_bytes += bytes;
    const uint32_t rate = getAcknowledgedRate();
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_ackedSendRate = rate;
}

void QoSCalculator::countReceived(uint32_t bytes)
{
    m_receivedBytes.advance(time::getMicroseconds32());
    m_receivedBytes.newest().m_bytes += bytes;
    const uint32_t rate = getReceiveRate();
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_receiveRate = rate;
}

void QoSCalculator::refreshLoss()
{
    uint64_t sent = 0;
    uint64_t lost = 0;
    for (int i = 0; i < m_packets.getCount(); ++i) {
        sent += m_packets.at(i).m_counts.m_sent;
        lost += m_packets.at(i).m_counts.m_lost;
    }
    // Dividing by the larger count keeps the ratio within 0 to 1 even when the losses outlive the
    // sends they belong to: 2 lost of 10 sent gives 0.2, 3 lost with none sent gives 1.0.
    const uint64_t base = std::max(sent, lost);
    const float loss = base > 0 ? static_cast<float>(static_cast<double>(lost) / static_cast<double>(base)) : 0.0f;
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_packetLoss = loss;
}

void QoSCalculator::refreshCongestion(uint32_t nowUs)
{
    uint64_t acknowledged = 0;
    for (int i = 0; i < m_ackedBytes.getCount(); ++i)
        acknowledged += m_ackedBytes.at(i).m_counts.m_bytes;
    // Bytes still unacknowledged after a resend period count as in flight too long.
    const int32_t period = m_socket->getSocketOption(SocketSettings::OptionResendPeriod);
    const int64_t periodUs = static_cast<int64_t>(period > 0 ? period : 0) * 1000;
    uint64_t outstanding = 0;
    // A bucket ends where the next one starts, so its successor's start tells whether all its
    // bytes are at least one resend period old. The newest bucket has no successor and is left
    // out. Stopping at the first young bucket relies on the ring being ordered oldest first.
    for (int i = 0; i + 1 < m_sentBytes.getCount(); ++i) {
        if (static_cast<int32_t>(nowUs - m_sentBytes.at(i + 1).m_start) < periodUs)
            break;
        outstanding += m_sentBytes.at(i).m_counts.m_bytes;
    }
    // The floor of 1 avoids a division by zero; with 5000 old bytes sent and nothing acknowledged
    // the ratio becomes 5000.
    const float congestion =
        static_cast<float>(static_cast<double>(outstanding) / static_cast<double>(std::max<uint64_t>(acknowledged, 1)));
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_congestion = congestion;
}

// Adds up the buckets that started less than one record period ago and scales the sum to a second:
// 100,000 bytes over a period of 500,000 µs give 200,000 bytes/s. A bucket counts whole or not at
// all. The signed difference keeps ages right when the 32-bit microsecond clock wraps.
uint32_t QoSCalculator::rateOf(const TimeBuckets<ByteCounts>& ring) const
{
    const uint32_t now = time::getMicroseconds32();
    const int32_t period = m_settings.m_bitrateRecordPeriod.value > 0 ? m_settings.m_bitrateRecordPeriod.value : 1;
    uint64_t bytes = 0;
    for (int i = 0; i < ring.getCount(); ++i)
        if (static_cast<int32_t>(now - ring.at(i).m_start) < period)
            bytes += ring.at(i).m_counts.m_bytes;
    return saturated(bytes * 1000000u / static_cast<uint32_t>(period));
}

uint32_t QoSCalculator::getAcknowledgedRate() const
{
    return rateOf(m_ackedBytes);
}

uint32_t QoSCalculator::getReceiveRate() const
{
    return rateOf(m_receivedBytes);
}

void QoSCalculator::addRoundTrip(uint32_t sample)
{
    // Once the buffer is full this slot is the oldest sample: with head 3 and count 16 the write
    // goes to (3 + 16) % 16 = 3, and the head then moves to 4.
    m_roundTrips[(m_roundTripHead + m_roundTripCount) % kRoundTripSamples] = sample;
    if (m_roundTripCount < kRoundTripSamples)
        ++m_roundTripCount;
    else
        m_roundTripHead = (m_roundTripHead + 1) % kRoundTripSamples;
    // The resend period follows every sample, so the record does too.
    refreshRoundTrips();
}

void QoSCalculator::refreshRoundTrips()
{
    if (m_roundTripCount == 0)
        return;
    uint32_t sorted[kRoundTripSamples];
    for (uint32_t i = 0; i < m_roundTripCount; ++i)
        sorted[i] = m_roundTrips[(m_roundTripHead + i) % kRoundTripSamples];
    std::sort(sorted, sorted + m_roundTripCount);
    // For an even count this is the upper of the two middle samples. Samples 10, 20, 30 and 40
    // give a median of 30, and the deviation, the mean distance from it, is (20 + 10 + 0 + 10) / 4
    // = 10.
    const uint32_t median = sorted[m_roundTripCount / 2];
    uint64_t distance = 0;
    for (uint32_t i = 0; i < m_roundTripCount; ++i)
        distance += sorted[i] > median ? sorted[i] - median : median - sorted[i];
    const Socket::QoSRecordLock hold(m_owner);
    m_info.m_minRoundTrip = sorted[0];
    m_info.m_maxRoundTrip = sorted[m_roundTripCount - 1];
    m_info.m_medianRoundTrip = median;
    m_info.m_roundTripDeviation = static_cast<uint32_t>(distance / (m_roundTripCount < 2 ? 1 : m_roundTripCount));
}

// --- Probing ---

void QoSCalculator::setProbeSize(uint32_t size)
{
    const int32_t mtuOption = m_socket->getSocketOption(SocketSettings::OptionMTU);
    const uint32_t mtu = mtuOption > 0 ? static_cast<uint32_t>(mtuOption) : 0u;
    uint32_t probe = std::min(size, mtu);
    // The floor is applied after the MTU limit, so an MTU option of zero or less still yields a
    // 64-byte probe.
    probe = std::max<uint32_t>(probe, kSmallestProbe);
    // A probe never outgrows the packet it is built in.
    probe = std::min<uint32_t>(probe, kProbePacketSize - RDPSocket::kHeadroom);
    m_probeSize = static_cast<uint16_t>(probe);
    KZ_LOG_INFO("Probe size set to %dB\n", static_cast<int>(m_probeSize));
    // evaluate() reads this flag to stop after a new best estimate, because the probe has no room
    // left to grow.
    if (m_probeSize == mtu)
        m_flags = static_cast<uint8_t>(m_flags | FlagAtMTU);
    else
        m_flags = static_cast<uint8_t>(m_flags & ~FlagAtMTU);
}

void QoSCalculator::sendTrain()
{
    // Rearming here gives every train its own timeout, including one started early because all
    // answers were in.
    arm(m_trainInterval);
    ++m_trainsSent;
    m_probes.clear();
    const uint32_t now = time::getMicroseconds32();
    const int32_t wanted = m_settings.m_numProbes.value;
    const uint32_t count = wanted > 0 ? std::min<uint32_t>(static_cast<uint32_t>(wanted), kMostProbes) : 0u;
    const uint16_t headroom = m_socket->getOptionHeadroom();
    for (uint32_t i = 0; i < count; ++i) {
        Probe record;
        record.m_index = static_cast<uint16_t>(i);
        record.m_size = static_cast<uint16_t>(headroom + m_probeSize + kIpUdpHeaders);
        // All records of a train share one send time, so the send gap between neighbours is zero
        // and trainEstimate() sees only the spacing of the answers.
        record.m_sendTime = now;
        m_probes.pushBack(record);
    }
    for (uint32_t i = 0; i < count; ++i) {
        OutgoingPacket& packet = m_probePacket.rebuild(headroom, m_peer, time::getMilliseconds32());
        uint8_t* data = packet.getData();
        const uint32_t room = packet.m_capacity - packet.m_dataStart;
        const uint32_t size = std::min<uint32_t>(m_probeSize, room);
        ByteWriter out(data, static_cast<int>(size), ByteOrder::Little);
        out.u8(KindProbe).u16(static_cast<uint16_t>(i));
        // The filler is zeros up to the probe size.
        std::fill(data + kProbeHeader, data + size, uint8_t{0});
        packet.m_dataEnd = static_cast<uint16_t>(packet.m_dataStart + size);
        m_socket->sendProbe(packet);
    }
    // With a limit of 4 the fourth train ends up here. evaluate() checks the same limit before it
    // computes an estimate, so the first three trains can raise the bandwidth, while the last one
    // still adds round trips and acknowledged bytes.
    if (m_trainsSent >= m_settings.m_maxNumIterations.value)
        m_state = StateLastTrain;
}

uint32_t QoSCalculator::answeredCount() const
{
    uint32_t answered = 0;
    for (int i = 0; i < m_probes.getCount(); ++i)
        answered += m_probes[i].m_answered != 0 ? 1u : 0u;
    return answered;
}

void QoSCalculator::recvProbe(const uint8_t* payload, uint32_t size)
{
    if (size == 0) {
        KZ_LOG_WARNING("Ignoring empty probe packet\n");
        return;
    }
    const uint8_t kind = payload[0] & 3u;
    const uint32_t needed = kind == KindProbe ? kProbeHeader : kShortPayload;
    // Kind 3 skips the length check because it has no layout; it falls through to the default case
    // and is only logged.
    if (kind != 3 && size < needed) {
        KZ_LOG_WARNING("Ignoring probe packet of kind %u cut short (%u of %u bytes)\n", static_cast<unsigned>(kind), size,
                       needed);
        return;
    }
    ByteReader in(payload + 1, static_cast<int>(size - 1), ByteOrder::Little);
    switch (kind) {
    case KindProbe: {
        const uint16_t index = in.u16();
        // Probes are answered from StateWaiting onwards, which includes this side's own probing
        // and the time after it; in StateIdle and StateStarted they are dropped.
        if (m_state >= StateWaiting)
            answer(index);
        break;
    }
    case KindAnswer: {
        const uint16_t index = in.u16();
        if (m_state != StateProbing && m_state != StateLastTrain)
            break;
        // An index outside the current train or a repeated answer is ignored, so a probe adds at
        // most one round trip and its bytes are counted once.
        if (index >= m_probes.getCount() || m_probes[index].m_answered != 0)
            break;
        Probe& probe = m_probes[index];
        probe.m_answered = 1;
        probe.m_answerTime = time::getMicroseconds32();
        // Clock microseconds become whole milliseconds, rounded down: 25,900 µs counts as 25 ms.
        addRoundTrip((probe.m_answerTime - probe.m_sendTime) / 1000u);
        countAcknowledged(probe.m_size, probe.m_sendTime);
        m_flags = static_cast<uint8_t>(m_flags | FlagAnswered);
        // A complete train is evaluated at once instead of waiting for the timer. This must stay
        // the last step, because evaluate() can clear m_probes and leave the reference to the
        // probe dangling.
        if (answeredCount() == static_cast<uint32_t>(m_probes.getCount()))
            evaluate();
        break;
    }
    case KindYourTurn:
        // Recorded in any state: when it arrives during this side's own probing, finish() later
        // reads it to go straight to StateIdle instead of StateAnswering.
        m_flags = static_cast<uint8_t>(m_flags | FlagPeerDone);
        if (m_state == StateWaiting) {
            stop();
            m_state = StateProbing;
            sendTrain();
        } else if (m_state == StateAnswering) {
            m_state = StateIdle;
        }
        break;
    default:
        KZ_LOG_DEBUG("Ignoring probe packet of unknown kind 0x%x\n", static_cast<unsigned>(payload[0]));
        break;
    }
}

// Uses neighbouring probes that were both answered and skips pairs whose answers came back in
// reverse order. The bytes of each pair's first probe are divided by the summed gaps: seven pairs
// of 1000 bytes, 500 µs apart, give 7000 × 1,000,000 / 3500 = 2,000,000 bytes/s. Without a usable
// pair the result is 0; with a zero spread the divisor is 1 and the result may saturate.
uint32_t QoSCalculator::trainEstimate(uint32_t& pairs)
{
    pairs = 0;
    uint64_t bytes = 0;
    int64_t spread = 0;
    for (int i = 0; i + 1 < m_probes.getCount(); ++i) {
        const Probe& a = m_probes[i];
        const Probe& b = m_probes[i + 1];
        if (a.m_answered == 0 || b.m_answered == 0)
            continue;
        const int64_t dispersion = static_cast<int64_t>(static_cast<int32_t>(b.m_answerTime - a.m_answerTime)) -
                                   static_cast<int64_t>(static_cast<int32_t>(b.m_sendTime - a.m_sendTime));
        if (dispersion < 0)
            continue;
        ++pairs;
        bytes += a.m_size;
        spread += dispersion;
    }
    if (pairs > 0)
        m_flags = static_cast<uint8_t>(m_flags | FlagEstimated);
    else
        m_flags = static_cast<uint8_t>(m_flags & ~FlagEstimated);
    return saturated(bytes * 1000000u / static_cast<uint64_t>(std::max<int64_t>(spread, 1)));
}

void QoSCalculator::evaluate()
{
    if (m_trainsSent >= m_settings.m_maxNumIterations.value) {
        finish();
        return;
    }
    uint32_t pairs = 0;
    const uint32_t estimate = trainEstimate(pairs);
    const uint32_t acknowledged = getAcknowledgedRate();
    {
        const Socket::QoSRecordLock hold(m_owner);
        m_info.m_ackedSendRate = acknowledged;
    }
    const uint32_t best = m_info.m_bandwidth;
    // A higher estimate is taken only when it rests on at least as many pairs as the best one.
    // Against a best of 1,000,000 from 5 pairs, 1,200,000 from 4 pairs is not stored but probing
    // goes on, while 800,000 from 5 pairs or fewer ends it.
    if (estimate > best && pairs >= m_bestSamples) {
        {
            const Socket::QoSRecordLock hold(m_owner);
            m_info.m_bandwidth = estimate;
        }
        m_bestSamples = static_cast<uint16_t>(pairs);
        if ((m_flags & FlagAtMTU) != 0) {
            finish();
            return;
        }
    } else if (estimate < best && m_bestSamples >= pairs) {
        finish();
        return;
    }
    // The size is adjusted before the interval, because the interval is worked out from the size
    // the next train will use.
    adjustProbeSize(estimate, acknowledged);
    adjustTrainInterval(estimate, answeredCount());
    sendTrain();
}

void QoSCalculator::adjustProbeSize(uint32_t estimate, uint32_t acknowledgedRate)
{
    const int32_t numProbes = m_settings.m_numProbes.value > 0 ? m_settings.m_numProbes.value : 1;
    const int trains = m_trainsSent > 0 ? m_trainsSent : 1;
    // The step shrinks with each train: the factor is 2 after the first, 1.5 after the second and
    // 1.25 after the third, so 768 bytes could first become 1536 or 384. The cap of 30 keeps the
    // shift within 32 bits.
    const double growth = 1.0 + 1.0 / static_cast<double>(1u << std::min(trains - 1, 30));
    const uint32_t answered = answeredCount();
    if (estimate < acknowledgedRate)
        KZ_LOG_WARNING("Consumed bandwidth %ukBps exceeds available %ukBps\n", acknowledgedRate / 1024u,
                       estimate / 1024u);
    const uint32_t shrunk = static_cast<uint32_t>(m_probeSize / growth);
    if (m_bestSamples > 0) {
        // The size at which a whole train carries nine tenths of one second's estimate: 80,000
        // bytes/s with 8 probes allows about 9000 bytes each, which setProbeSize() then limits
        // further.
        const uint32_t fit = static_cast<uint32_t>(estimate * 0.9 / numProbes);
        if (answered < static_cast<uint32_t>(numProbes) && estimate < acknowledgedRate)
            setProbeSize(fit);
        else if (estimate > acknowledgedRate)
            setProbeSize(estimate < m_info.m_bandwidth ? shrunk
                                                       : std::min(static_cast<uint32_t>(m_probeSize * growth), fit));
    } else if (answered < static_cast<uint32_t>(numProbes * 0.7)) {
        // With no estimate stored yet, the size shrinks only when too few probes came back: for 8
        // probes the threshold is 5.6, cut to 5, so four answers or fewer.
        setProbeSize(shrunk);
    }
}

void QoSCalculator::adjustTrainInterval(uint32_t estimate, uint32_t answered)
{
    if (m_bestSamples > 0) {
        // Without an estimate of its own the last train says nothing about the spacing.
        if (estimate == 0)
            return;
        const int32_t numProbes = std::max(m_settings.m_numProbes.value, 0);
        // The milliseconds the path needs to carry the next train. With 1536-byte probes, 8 of
        // them and 100,000 bytes/s this is 122; a longest round trip of 40 ms then makes the
        // interval 40 + 122 + 100 = 262 ms.
        const uint64_t drain = static_cast<uint64_t>(m_probeSize) * static_cast<uint64_t>(numProbes) * 1000u / estimate;
        m_trainInterval = static_cast<int32_t>(std::min<uint64_t>(m_info.m_maxRoundTrip + drain + 100, 0x7FFFFFFF));
    } else if (answered * 2 < static_cast<uint32_t>(m_probes.getCount())) {
        // Fewer than half the probes answered before any estimate was stored, so the next train
        // gets twice the time, from 500 to 1000 ms for example, capped at the largest int32_t.
        m_trainInterval = m_trainInterval < 0x3FFFFFFF ? m_trainInterval * 2 : 0x7FFFFFFF;
    }
}

void QoSCalculator::finish()
{
    KZ_LOG_INFO("======== QoS calculation finished! ========\n");
    KZ_LOG_INFO("\tbw=%ukBps, %u samples, probesize=%uB\n", m_info.m_bandwidth / 1024u,
                static_cast<unsigned>(m_bestSamples), static_cast<unsigned>(m_probeSize));
    if ((m_flags & FlagProbesFirst) != 0)
        sendYourTurn();
    stop();
    // The unanswered probes must be counted before m_probes is cleared below.
    for (int i = 0; i < m_probes.getCount(); ++i)
        if (m_probes[i].m_answered == 0)
            countLost();
    {
        // The rates are computed before the lock is taken, so it covers just the writes. The block
        // closes before refreshRoundTrips() and refreshLoss(), which take the lock themselves.
        const uint32_t acknowledged = getAcknowledgedRate();
        const uint32_t received = getReceiveRate();
        const Socket::QoSRecordLock hold(m_owner);
        m_info.m_ackedSendRate = acknowledged;
        m_info.m_receiveRate = received;
        m_info.m_reserved[0] = 0;
    }
    refreshRoundTrips();
    refreshLoss();
    m_probes.clear();
    // The state is settled before the socket hears of the outcome through failProbing() or the
    // event.
    m_state = (m_flags & FlagPeerDone) != 0 ? StateIdle : StateAnswering;
    // The flag spans all trains of the connection, so one answer to any of them is enough for the
    // probing to count as finished.
    if ((m_flags & FlagAnswered) == 0) {
        m_socket->failProbing();
        return;
    }
    {
        const Socket::QoSRecordLock hold(m_owner);
        m_info.m_flags |= QoSInfo::kFlagProbed;
    }
    m_socket->postQoSEvent(QoSInfo::EventProbingFinished);
}

// A timeout while probing evaluates the train with the answers it has. In the states not listed
// there is nothing to wait for, so a timeout does nothing.
void QoSCalculator::onTimeout(uint32_t)
{
    switch (m_state) {
    case StateWaiting:
        // The peer's your-turn packet did not come.
        m_state = StateProbing;
        sendTrain();
        break;
    case StateProbing:
        evaluate();
        break;
    case StateLastTrain:
        KZ_LOG_WARNING("QoS calculator timeouted -- forcing finish\n");
        finish();
        break;
    default:
        break;
    }
}

void QoSCalculator::answer(uint16_t index)
{
    sendShort(KindAnswer, index);
}

void QoSCalculator::sendYourTurn()
{
    sendShort(KindYourTurn, 0);
}

void QoSCalculator::sendShort(uint8_t kind, uint16_t index)
{
    // Uses its own buffer, so answering a peer's probe leaves m_probePacket untouched. The kind,
    // index and clock take 1 + 2 + 4 = 7 bytes, which must match kShortPayload, the length
    // recvProbe() demands.
    OutgoingPacket& packet = m_answerPacket.rebuild(kAnswerHeadroom, m_peer, time::getMilliseconds32());
    ByteWriter out(packet.getData(), static_cast<int>(kShortPayload), ByteOrder::Little);
    out.u8(kind).u16(index).u32(time::getMilliseconds32());
    packet.m_dataEnd = static_cast<uint16_t>(packet.m_dataStart + kShortPayload);
    m_socket->sendProbe(packet);
}

void QoSCalculator::arm(int32_t ms)
{
    m_socket->moveIOTimer(*this, ms);
}

void QoSCalculator::stop()
{
    m_socket->stopIOTimer(*this);
}

} // namespace kz::network
