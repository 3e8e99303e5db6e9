/*
 * Estimates how far a client's clock is from the server's by exchanging small packets over a
 * socket, driven by recvSync and a single timer. The server announces itself until the peer sends
 * an identifier, then answers each identifier with its clock. The client keeps its latest requests
 * in a ring and prefers the offset measured with the shortest round trip. When the round trips
 * agree, or enough requests were made, it stores that offset in the socket's QoS record and tells
 * the server it is done. setSocket must precede a start, because it resets everything and nothing
 * is sent or timed without a socket.
 */
#include "kz/network/kzTimeSynchronizer.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/network/kzPacketBuffer.h"
#include "kz/network/kzRDPSocket.h"

#include <cmath>

namespace kz::network {

TimeSynchronizer::TimeSynchronizer() : system::SoftwareTimer(TypeInactive) {}

TimeSynchronizer::~TimeSynchronizer()
{
    stop();
}

uint32_t TimeSynchronizer::nowMs() const
{
    // The unsigned sum wraps, so a negative skew subtracts. nowUs applies the same skew times
    // 1000, which keeps the two clocks in step.
    return time::getMilliseconds32() + static_cast<uint32_t>(m_clockSkew);
}

uint32_t TimeSynchronizer::nowUs() const
{
    return time::getMicroseconds32() + static_cast<uint32_t>(m_clockSkew) * 1000u;
}

void TimeSynchronizer::setSocket(RDPSocket* socket)
{
    // Must come first: it stops the timer on the old socket, and it clears m_socket, which would
    // lose the new one.
    reset();
    m_socket = socket;
}

void TimeSynchronizer::reset()
{
    stop();
    m_head = 0;
    m_write = 0;
    m_count = 0;
    for (Sample& sample : m_samples)
        sample = Sample();
    m_state = StateIdle;
    m_flags = 0;
    m_requestCounter = 0;
    m_bestOffset = 0;
    m_smallestRoundTrip = kNoRoundTrip;
    m_socket = nullptr;
}

void TimeSynchronizer::startServer(uint32_t delayMs)
{
    m_flags = static_cast<uint8_t>(m_flags | FlagServer);
    if (delayMs == 0) {
        startSync();
        return;
    }
    // Until the timer fires, recvSync drops whatever arrives.
    m_state = StateStartPending;
    arm(static_cast<int32_t>(delayMs));
}

void TimeSynchronizer::startSync()
{
    if (m_state == StateSampling) {
        KZ_LOG_WARNING("Tried to restart synchronization -- already started\n");
        return;
    }
    KZ_LOG_INFO("[%s]: Starting time synchronization\n", roleName());
    if (isServer()) {
        m_state = StateAnnouncing;
        announce();
    } else {
        m_state = StateSampling;
        sendRequest();
    }
}

void TimeSynchronizer::announce()
{
    send(TypeAnnounce, nullptr, 0);
    arm(kAnnouncePeriodMs);
    // On the server the counter limits the announcements; on the client it supplies the request
    // identifiers.
    ++m_requestCounter;
}

void TimeSynchronizer::sendRequest()
{
    // In a full ring m_write stands on the oldest sample, so the head steps past it before it is
    // overwritten.
    if (m_count == kSamples)
        m_head = (m_head + 1) % kSamples;
    else
        ++m_count;
    Sample& sample = m_samples[m_write];
    sample.m_id = m_requestCounter;
    sample.m_answered = 0;
    sample.m_roundTrip = 0;
    sample.m_offset = 0;
    sample.m_sendTime = nowUs();
    m_write = (m_write + 1) % kSamples;
    ++m_requestCounter;
    // Summed in 64 bits and then clamped, so a huge round trip cannot turn into a negative wait.
    const int64_t wait = static_cast<int64_t>(m_socket != nullptr ? m_socket->getQoSInfo().m_maxRoundTrip : 0u) +
                         kRequestMarginMs;
    arm(static_cast<int32_t>(wait < 0 ? 0 : wait > 0x7FFFFFFF ? 0x7FFFFFFF : wait));
    send(TypeRequest, &sample.m_id, 1);
}

void TimeSynchronizer::reply(uint8_t id)
{
    uint8_t fields[5];
    // Identifier 7 at clock 1000 goes out as 07 E8 03 00 00. Replies share the request's type; the
    // receiver's role tells them apart.
    ByteWriter(fields, static_cast<int>(sizeof(fields)), ByteOrder::Little).u8(id).u32(nowMs());
    send(TypeRequest, fields, sizeof(fields));
}

void TimeSynchronizer::send(uint8_t type, const uint8_t* fields, uint32_t length)
{
    if (m_socket == nullptr)
        return;
    PacketBuffer<kPacketSize> buffer;
    OutgoingPacket& packet =
        buffer.rebuild(m_socket->getOptionHeadroom(), m_socket->getRemoteAddress(), time::getMilliseconds32());
    packet.append(&type, 1);
    if (length > 0)
        packet.append(fields, length);
    m_socket->sendSyncPacket(packet);
}

void TimeSynchronizer::finish()
{
    if (!isServer() && m_socket != nullptr) {
        send(TypeDone, nullptr, 0);
        // The lock ends with this block, before the timer is stopped and the event posted; the
        // offset is in place by then.
        const Socket::QoSRecordLock hold(*m_socket);
        m_socket->getQoSInfo().m_clockOffset = m_bestOffset;
    }
    stop();
    m_state = StateFinished;
    if (m_socket != nullptr)
        m_socket->postQoSEvent(QoSInfo::EventClockSynchronized);
}

// Returns the slot in m_samples, not the age that getSample takes, or -1 when the identifier has
// left the ring.
int TimeSynchronizer::findSample(uint8_t id) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint32_t at = (m_head + i) % kSamples;
        if (m_samples[at].m_id == id)
            return static_cast<int>(at);
    }
    return -1;
}

void TimeSynchronizer::recvSync(const uint8_t* payload, uint32_t size)
{
    if (m_socket == nullptr) {
        KZ_LOG_ERROR("Socket not set when packet received\n");
        return;
    }
    if (size == 0) {
        KZ_LOG_WARNING("[%s]: Ignoring empty synchronization packet\n", roleName());
        return;
    }
    ByteReader in(payload, static_cast<int>(size), ByteOrder::Little);
    const uint8_t type = in.u8();
    switch (m_state) {
    case StateIdle:
        if (type == TypeAnnounce && !isServer())
            startSync();
        else
            KZ_LOG_WARNING("[%s]: Received type %u packet when sync not started\n", roleName(),
                           static_cast<unsigned>(type));
        return;
    case StateAnnouncing: {
        // Whatever the peer sent, it has heard us: its identifier is answered.
        if (in.remaining() < 1) {
            KZ_LOG_WARNING("[%s]: Ignoring type %u packet without a request identifier\n", roleName(),
                           static_cast<unsigned>(type));
            return;
        }
        reply(in.u8());
        m_state = StateSampling;
        // Replaces the announcement timer. Later requests do not extend it, so the server finishes
        // at this deadline even if no done packet comes.
        arm(kServerWaitMs);
        return;
    }
    case StateSampling:
        break;
    default:
        return;
    }
    if (type == TypeDone) {
        if (isServer())
            finish();
        return;
    }
    if (type != TypeRequest)
        return;
    if (isServer()) {
        if (in.remaining() < 1) {
            KZ_LOG_WARNING("[server]: Ignoring request without an identifier\n");
            return;
        }
        reply(in.u8());
        return;
    }
    if (in.remaining() < 5) {
        KZ_LOG_WARNING("[client]: Ignoring reply cut short (%d of 5 bytes)\n", in.remaining());
        return;
    }
    const uint8_t id = in.u8();
    const uint32_t serverClock = in.u32();
    const int at = findSample(id);
    // Turns away duplicates and replies whose sample has been overwritten; a second copy would
    // otherwise evaluate again and send an extra request.
    if (at < 0 || m_samples[at].m_answered != 0) {
        KZ_LOG_DEBUG("[client]: Ignoring reply %u: no open request of that id\n", static_cast<unsigned>(id));
        return;
    }
    Sample& sample = m_samples[at];
    // Unsigned subtraction stays right when the microsecond clock wraps between sending and
    // receiving.
    const uint32_t roundTrip = (nowUs() - sample.m_sendTime) / 1000u;
    sample.m_answered = 1;
    sample.m_roundTrip = static_cast<uint16_t>(roundTrip < 0xFFFFu ? roundTrip : 0xFFFFu);
    // Takes the reply's trip as half the round trip. With server clock 5000, round trip 40 and
    // local time 4900, the offset is 5000 + 20 - 4900 = 120 ms; a server behind gives a negative
    // one.
    sample.m_offset = static_cast<int32_t>(serverClock + sample.m_roundTrip / 2u - nowMs());
    KZ_LOG_INFO("[client]: Estimated network time %dms (rtt=%d, offset=%d, id=%u)\n", static_cast<int32_t>(serverClock),
                static_cast<int>(sample.m_roundTrip), sample.m_offset, static_cast<unsigned>(id));
    // A late reply to an older request only fills in its sample; moving on here too would put a
    // second request in flight beside the newest.
    if (id == static_cast<uint8_t>(m_requestCounter - 1))
        evaluate();
}

void TimeSynchronizer::evaluate()
{
    // Nothing is calculated until the ring is full. The request limit ends the exchange only once
    // a result exists, so a client that got no answers keeps asking.
    const bool agreed = m_count == kSamples && calculateOffset();
    if ((m_flags & FlagResult) != 0 && (agreed || m_requestCounter >= kMostRequests))
        finish();
    else
        sendRequest();
}

bool TimeSynchronizer::calculateOffset()
{
    KZ_LOG_INFO("Calculating offset...\n");
    double sum = 0.0;
    double squares = 0.0;
    uint32_t answered = 0;
    int32_t smallest = kNoRoundTrip;
    int32_t offset = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Sample& sample = getSample(i);
        if (sample.m_answered == 0)
            continue;
        KZ_LOG_INFO("\tincluding sync %u with rtt/offset=%dms/%dms\n", i, static_cast<int>(sample.m_roundTrip),
                    sample.m_offset);
        sum += sample.m_roundTrip;
        // Sums of values and squares give the variance in one pass: round trips 40, 50 and 60 have
        // mean 50, variance 2566.7 - 2500 = 66.7 and deviation about 8.2 ms.
        squares += static_cast<double>(sample.m_roundTrip) * sample.m_roundTrip;
        ++answered;
        if (sample.m_roundTrip < smallest) {
            smallest = sample.m_roundTrip;
            offset = sample.m_offset;
        }
    }
    const double mean = answered > 0 ? sum / answered : 0.0;
    const double variance = answered > 0 ? squares / answered - mean * mean : 0.0;
    // Rounding can leave the variance slightly below zero, where the square root would be NaN.
    const double deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
    KZ_LOG_INFO("Calculated offset %dms with [minrtt=%ums, stdev=%.1fms, samples=%u]\n", offset,
                static_cast<unsigned>(smallest), deviation, answered);
    // The best sample is kept across calls, so it still counts after leaving the ring. With no
    // answers smallest stays at kNoRoundTrip and no result is flagged.
    if (smallest < m_smallestRoundTrip) {
        m_smallestRoundTrip = smallest;
        m_bestOffset = offset;
        m_flags = static_cast<uint8_t>(m_flags | FlagResult);
    }
    // One unanswered request in the ring is enough to deny agreement, however close the others
    // are.
    return deviation < kMostDeviationMs && answered == m_count;
}

void TimeSynchronizer::onTimeout(uint32_t)
{
    switch (m_state) {
    case StateStartPending:
        startSync();
        break;
    case StateAnnouncing:
        if (m_requestCounter < kMostAnnouncements)
            announce();
        else
            finish();
        break;
    case StateSampling:
        if (isServer()) {
            finish();
        } else {
            // A reply that comes later is still taken.
            if (m_count > 0)
                m_samples[(m_write + kSamples - 1) % kSamples].m_answered = 0;
            evaluate();
        }
        break;
    default:
        break;
    }
}

void TimeSynchronizer::arm(int32_t ms)
{
    if (m_socket != nullptr)
        m_socket->moveIOTimer(*this, ms);
}

void TimeSynchronizer::stop()
{
    if (m_socket != nullptr)
        m_socket->stopIOTimer(*this);
}

} // namespace kz::network
