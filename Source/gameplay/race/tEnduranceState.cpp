/*
 * Keeps the results of a run over several legs and compares them with a stored record. A run
 * begins with start or begin; recordLegResult then fills one leg of m_current at a time and
 * advances m_legIndex, which decides how many legs the totals cover. compressToCPResultBuffer
 * packs m_current into a fixed-size buffer through writeRecord and LZMA, and
 * uncompressFromLBBuffer unpacks such a buffer into m_comparison through readRecord. The two
 * record methods must agree byte for byte on the layout. Comparison times are given out only while
 * m_comparisonValid is set.
 */
#include "Source/gameplay/race/tEnduranceState.h"

#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorLZMA.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace endurance_state {

// The compressor's settings for the buffer: the strongest level, and the hint both ways.
constexpr int kCompressLevel = kz::compression::kLevelStrongest;
constexpr int kCompressHint = 127;
// The buffer's size word: the compressed size in bits 0-9, the shift above.
constexpr int kSizeBits = 10;
constexpr uint32_t kSizeMask = (1u << kSizeBits) - 1;
// Differences between checkpoint times are kept to 24 bits because the record stores each in three
// bytes.
constexpr uint32_t kValueMask = 0xFFFFFF;
// The compressed data's property bytes ahead of its 4-byte uncompressed size.
constexpr int kLZMAPropertiesSize = 5;

// Whether the buffer operations can hold this many legs.
bool storableLegCount(int32_t legCount)
{
    // The lower bound matters as much as the upper: the record methods use legCount - 1 as a count
    // and as an array index.
    return legCount >= 1 && legCount <= EnduranceState::kMaxLegs;
}

int32_t clampedSum(int64_t sum)
{
    // Sums are formed in 64 bits and held at the int32_t limits, so an extreme total saturates
    // instead of wrapping to the other sign.
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int64_t legTimeSum(const EnduranceState::ResultSet& results, int32_t legs)
{
    int64_t sum = 0;
    for (int32_t leg = 0; leg < legs; ++leg)
        sum += results.m_legTimes[leg];
    return sum;
}

} // namespace endurance_state

namespace es = endurance_state;

void EnduranceState::clear()
{
    // The event and both result sets stay in memory, but with the leg index at 0 the totals read
    // as 0, and the comparison is no longer used.
    m_active = false;
    m_legIndex = 0;
    m_comparisonValid = false;
}

void EnduranceState::start(uint16_t enduranceTrackId)
{
    EventRecord event;
    // A failed lookup does not stop the run: the blank record has m_present false, so begin skips
    // its leg limit and still activates the run.
    if (!findEvent(enduranceTrackId, event))
        event = EventRecord();
    begin(event);
}

void EnduranceState::begin(const EventRecord& event)
{
    m_legIndex = 0;
    m_current = ResultSet();
    m_comparison = ResultSet();
    m_comparisonValid = false;
    // The result arrays hold kMaxLegs legs, so a longer event must be refused before it becomes
    // m_event. By then the previous run's results are already gone.
    if (event.m_present && event.m_legCount > kMaxLegs) {
        KZ_LOG_WARNING("Endurance event %u has %d legs, more than %d: not started\n", static_cast<unsigned>(event.m_id),
                       event.m_legCount, kMaxLegs);
        m_event = EventRecord();
        m_active = false;
        return;
    }
    m_event = event;
    m_active = true;
}

bool EnduranceState::isFinished() const
{
    return m_event.m_present && m_legIndex == m_event.m_legCount;
}

int32_t EnduranceState::completedLegs() const
{
    // Every sum over legs uses this count as its bound, so the clamp keeps those loops inside the
    // result arrays whatever m_legIndex holds.
    return std::clamp(m_legIndex, 0, kMaxLegs);
}

// ---- Results of the current run ----

void EnduranceState::recordLegResult()
{
    recordLegResult(runningTrack());
}

void EnduranceState::recordLegResult(const Track* track)
{
    // The leg being recorded is the current index, which moves on only at the end. With all
    // kMaxLegs legs filled, a further call changes nothing.
    const int32_t leg = m_legIndex;
    if (leg < 0 || leg >= kMaxLegs) {
        KZ_LOG_WARNING("Endurance leg %d is past the %d legs kept: not recorded\n", leg, kMaxLegs);
        return;
    }
    // Without a track or a local bike the leg is still recorded, with zeros, and the index still
    // advances.
    const Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    m_current.m_legFaults[leg] = static_cast<uint16_t>(bike != nullptr ? bike->getFaults() : 0);
    m_current.m_legTimes[leg] = static_cast<uint32_t>(track != nullptr ? track->getLocalBikeCheckpointTime(0) : 0);
    // Entries beyond the kept count must read as 0, which stands for no time at that checkpoint.
    std::fill(std::begin(m_current.m_checkpointTimes[leg]), std::end(m_current.m_checkpointTimes[leg]), 0);
    // The first and last checkpoints are not counted: a track with 5 has 3 intermediate times, and
    // one with 2 or fewer has none.
    const int32_t intermediate = track != nullptr ? std::max(track->getCheckpoints().getCount() - 2, 0) : 0;
    if (intermediate > kMaxCheckpoints)
        KZ_LOG_WARNING("Endurance leg %d has %d checkpoint times: the first %d are kept\n", leg, intermediate,
                       kMaxCheckpoints);
    const int32_t kept = std::min(intermediate, kMaxCheckpoints);
    m_current.m_checkpointCounts[leg] = static_cast<uint8_t>(kept);
    // A kept count above 0 means the list has at least three checkpoints, so its head exists and
    // can be stepped over.
    if (kept > 0) {
        // The intermediate checkpoints are the list's second to next-to-last.
        const kz::List<Checkpoint*>::Node* node = track->getCheckpoints().getHead()->m_next;
        for (int32_t j = 0; j < kept && node != nullptr; ++j, node = node->m_next)
            m_current.m_checkpointTimes[leg][j] = node->m_value != nullptr ? static_cast<int32_t>(node->m_value->m_splitTime[0]) : 0;
    }
    // Advancing last makes the totals include this leg only once all its values are in place.
    ++m_legIndex;
}

int32_t EnduranceState::getTotalTime() const
{
    return es::clampedSum(es::legTimeSum(m_current, completedLegs()));
}

int32_t EnduranceState::getTotalFaults() const
{
    int32_t sum = 0;
    for (int32_t leg = 0; leg < completedLegs(); ++leg)
        sum += m_current.m_legFaults[leg];
    return sum;
}

int32_t EnduranceState::getLastLegTime() const
{
    const int32_t legs = completedLegs();
    return legs > 0 ? static_cast<int32_t>(m_current.m_legTimes[legs - 1]) : 0;
}

int32_t EnduranceState::getLastLegFaults() const
{
    const int32_t legs = completedLegs();
    return legs > 0 ? m_current.m_legFaults[legs - 1] : 0;
}

// ---- Times at a checkpoint ----

int32_t EnduranceState::getCurrentTime(int32_t checkpointIndex) const
{
    return getCurrentTime(runningTrack(), checkpointIndex);
}

int32_t EnduranceState::getCurrentTime(const Track* track, int32_t checkpointIndex) const
{
    int64_t time = es::legTimeSum(m_current, completedLegs());
    // At the last checkpoint the bike's running time is left out, so the result includes the leg
    // just ridden only if recordLegResult has already stored it. At any other checkpoint the
    // running time is added to the completed legs.
    if (track != nullptr && checkpointIndex != track->getCheckpoints().getCount() - 1)
        time += track->getLocalBikeCheckpointTime(0);
    return es::clampedSum(time);
}

int32_t EnduranceState::getComparisonTime(int32_t checkpointIndex) const
{
    return getComparisonTime(runningTrack(), checkpointIndex);
}

int32_t EnduranceState::getComparisonTime(const Track* track, int32_t checkpointIndex) const
{
    if (!m_comparisonValid)
        return 0;
    // The number of legs comes from the current run, so both sides are compared at the same stage.
    // With comparison legs of 60000 and 70000 completed and a split of 15000, the result is
    // 145000.
    const int64_t completed = es::legTimeSum(m_comparison, completedLegs());
    const bool last = track != nullptr && checkpointIndex == track->getCheckpoints().getCount() - 1;
    // Checkpoint 0 and the last one have no stored split; the completed legs alone give their
    // time.
    if (checkpointIndex == 0 || last)
        return es::clampedSum(completed);
    // A checkpoint outside the running leg's stored times was not passed by the comparison.
    const int32_t entry = checkpointIndex - 1;
    if (m_legIndex < 0 || m_legIndex >= kMaxLegs || entry < 0 || entry >= kMaxCheckpoints)
        return 0;
    const int32_t split = m_comparison.m_checkpointTimes[m_legIndex][entry];
    // A split of 0 means no time was stored, so 0 is returned instead of the completed sum, which
    // would look like a real time.
    return split != 0 ? es::clampedSum(completed + split) : 0;
}

// ---- The leaderboard buffer ----

int32_t EnduranceState::writeRecord(uint8_t (&scratch)[kScratchSize], int32_t legCount, int32_t shift) const
{
    kz::ByteWriter out(scratch, kScratchSize, kz::ByteOrder::Little);
    // The last leg's time and faults are not written: readRecord derives them from the totals
    // handed to it. Its checkpoint count and times are written like those of the others.
    const int32_t stored = legCount - 1;
    for (int32_t leg = 0; leg < legCount; ++leg)
        out.u8(static_cast<uint8_t>(std::min<int32_t>(m_current.m_checkpointCounts[leg], kMaxCheckpoints)));
    for (int32_t leg = 0; leg < stored; ++leg)
        out.u16(static_cast<uint16_t>(m_current.m_legTimes[leg]));
    // With the low 16 bits above, this makes 24 bits per leg time; higher bits are not stored.
    for (int32_t leg = 0; leg < stored; ++leg)
        out.u8(static_cast<uint8_t>(m_current.m_legTimes[leg] >> 16));
    for (int32_t leg = 0; leg < stored; ++leg)
        out.u8(static_cast<uint8_t>(m_current.m_legFaults[leg]));
    for (int32_t leg = 0; leg < stored; ++leg)
        out.u8(static_cast<uint8_t>(m_current.m_legFaults[leg] >> 8));

    // The values once, then byte plane by byte plane. A time is shifted as an unsigned value.
    uint32_t values[kMaxLegs * kMaxCheckpoints];
    int32_t count = 0;
    for (int32_t leg = 0; leg < legCount; ++leg) {
        // Each leg starts its differences from 0, matching the sum that readRecord restarts for
        // each leg.
        uint32_t previous = 0;
        const int32_t checkpoints = std::min<int32_t>(m_current.m_checkpointCounts[leg], kMaxCheckpoints);
        for (int32_t j = 0; j < checkpoints; ++j) {
            const int32_t time = m_current.m_checkpointTimes[leg][j];
            uint32_t value = 0;
            // A missing time is written as 0 and leaves the previous value alone, so the next
            // difference spans the gap. Times 10000, 0 and 25000 at shift 3 become 1250, 0 and
            // 1875.
            if (time != 0) {
                const uint32_t shifted = static_cast<uint32_t>(time) >> shift;
                value = (shifted - previous) & es::kValueMask;
                if (value != 0)
                    previous = shifted;
            }
            values[count++] = value;
        }
    }
    // All low bytes come first, then the middle and the high ones. Small differences leave long
    // runs of zeros in the upper planes, which LZMA packs well.
    for (int32_t plane = 0; plane < 3; ++plane) {
        for (int32_t i = 0; i < count; ++i)
            out.u8(static_cast<uint8_t>(values[i] >> (8 * plane)));
    }
    return out.ok() ? out.position() : 0;
}

void EnduranceState::compressToCPResultBuffer(uint8_t (&buffer)[kBufferSize], int32_t legCount) const
{
    // Clearing first means that every path that stores nothing leaves a size word of 0, which
    // uncompressFromLBBuffer reads as no record.
    std::memset(buffer, 0, sizeof(buffer));
    if (!es::storableLegCount(legCount)) {
        KZ_LOG_WARNING("Endurance record of %d legs refused: 1 to %d legs are kept\n", legCount, kMaxLegs);
        return;
    }
    uint8_t scratch[kScratchSize];
    // Compressed apart, so that a failed shift leaves nothing behind in the buffer.
    uint8_t packed[kMaxCompressedSize];
    kz::compression::CompressorLZMA lzma;
    // Shifts are tried from the finest up, and the first whose data fits is used. Each step drops
    // one more low bit of the checkpoint times; leg times and faults keep their precision.
    for (int32_t shift = 0; shift <= kMaxShift; ++shift) {
        const int32_t length = writeRecord(scratch, legCount, shift);
        const int result = lzma.compressToBuffer(scratch, length, packed, kMaxCompressedSize, es::kCompressLevel,
                                                 es::kCompressHint);
        KZ_LOG_INFO("Endurance Record size %i/%i  shift %d\r\n", result, length, shift);
        if (result < 0)
            continue;
        kz::ByteWriter out(buffer, kBufferSize, kz::ByteOrder::Little);
        // 300 bytes at shift 2 give 300 + 2 * 1024 = 2348. The compressed size must stay below
        // 1024, or it would run into the shift's bits.
        out.u16(static_cast<uint16_t>(static_cast<uint32_t>(result) | static_cast<uint32_t>(shift) << es::kSizeBits));
        out.bytes(packed, result);
        return;
    }
}

void EnduranceState::uncompressFromLBBuffer(int32_t totalTime, int32_t totalFaults, const uint8_t (&buffer)[kBufferSize],
                                            int32_t legCount)
{
    // The old comparison is dropped before anything is checked, so a refused buffer never leaves
    // an earlier record in use.
    m_comparison = ResultSet();
    m_comparisonValid = false;
    kz::ByteReader in(buffer, kBufferSize, kz::ByteOrder::Little);
    const uint32_t word = in.u16();
    const int32_t size = static_cast<int32_t>(word & es::kSizeMask);
    const int32_t shift = static_cast<int32_t>(word >> es::kSizeBits);
    if (size == 0)
        return;
    // The word comes from the buffer, so its parts are checked before use: the size bounds the
    // reads behind the word, the shift the restoring of times, and the leg count the array indices
    // in readRecord.
    if (size > kMaxCompressedSize || shift > kMaxShift || !es::storableLegCount(legCount)) {
        KZ_LOG_WARNING("Endurance record refused: size %d, shift %d, %d legs\n", size, shift, legCount);
        return;
    }
    // The compressed data begins with 5 property bytes and its uncompressed size; the decoder
    // sizes its window by that size, so a size the scratch area cannot take (or an unknown one)
    // is refused before any decoding.
    kz::ByteReader header(buffer + 2, size, kz::ByteOrder::Little);
    header.skip(es::kLZMAPropertiesSize);
    const uint32_t stated = header.u32();
    if (!header.ok() || stated > static_cast<uint32_t>(kScratchSize)) {
        KZ_LOG_WARNING("Endurance record refused: its data states %u bytes, more than %d\n", stated, kScratchSize);
        return;
    }
    KZ_LOG_INFO("uncompressing record size %d \n", size);
    uint8_t scratch[kScratchSize];
    kz::compression::CompressorLZMA lzma;
    const int result = lzma.decompressToBuffer(buffer + 2, size, scratch, kScratchSize, es::kCompressHint);
    KZ_LOG_INFO("uncompressed size %d\n", result);
    if (result < 0)
        return;
    // readRecord fills m_comparison directly and may stop halfway, so its failure must wipe the
    // partial results.
    if (!readRecord(scratch, result, legCount, shift, totalTime, totalFaults)) {
        m_comparison = ResultSet();
        return;
    }
    m_comparisonValid = true;
}

bool EnduranceState::readRecord(const uint8_t* data, int32_t length, int32_t legCount, int32_t shift, int32_t totalTime,
                                int32_t totalFaults)
{
    kz::ByteReader in(data, length, kz::ByteOrder::Little);
    ResultSet& results = m_comparison;
    int32_t count = 0;
    for (int32_t leg = 0; leg < legCount; ++leg) {
        // Limiting each count here also keeps their sum within the values array further down.
        const uint8_t checkpoints = in.u8();
        if (checkpoints > kMaxCheckpoints) {
            KZ_LOG_WARNING("Endurance record refused: leg %d has %u checkpoint times\n", leg, checkpoints);
            return false;
        }
        results.m_checkpointCounts[leg] = checkpoints;
        count += checkpoints;
    }
    const int32_t stored = legCount - 1;
    // Each stored leg takes 5 bytes (three for its time, two for its faults) and each checkpoint
    // time 3. With 3 legs and 10 checkpoint times, 2 * 5 + 10 * 3 = 40 bytes must follow the
    // counts.
    if (!in.need(5LL * stored + 3LL * count)) {
        KZ_LOG_WARNING("Endurance record refused: %d bytes do not hold %d legs and %d checkpoint times\n", length,
                       legCount, count);
        return false;
    }
    for (int32_t leg = 0; leg < stored; ++leg)
        results.m_legTimes[leg] = in.u16();
    for (int32_t leg = 0; leg < stored; ++leg)
        results.m_legTimes[leg] |= static_cast<uint32_t>(in.u8()) << 16;
    for (int32_t leg = 0; leg < stored; ++leg)
        results.m_legFaults[leg] = in.u8();
    for (int32_t leg = 0; leg < stored; ++leg)
        results.m_legFaults[leg] = static_cast<uint16_t>(results.m_legFaults[leg] | in.u8() << 8);
    // The last leg takes what the totals leave (modulo the field widths).
    uint32_t timeSum = 0;
    uint32_t faultSum = 0;
    for (int32_t leg = 0; leg < stored; ++leg) {
        timeSum += results.m_legTimes[leg];
        faultSum += results.m_legFaults[leg];
    }
    // With a total of 200000 and stored legs of 60000 and 70000, the last leg gets 70000. Totals
    // smaller than the stored sum wrap around without being refused.
    results.m_legTimes[stored] = static_cast<uint32_t>(totalTime) - timeSum;
    results.m_legFaults[stored] = static_cast<uint16_t>(static_cast<uint32_t>(totalFaults) - faultSum);

    // The array must start at zero because each plane is merged into it with OR.
    uint32_t values[kMaxLegs * kMaxCheckpoints] = {};
    for (int32_t plane = 0; plane < 3; ++plane) {
        for (int32_t i = 0; i < count; ++i)
            values[i] |= static_cast<uint32_t>(in.u8()) << (8 * plane);
    }
    if (!in.ok())
        return false;
    // Shifting dropped the low bits, so half a step is added to land mid-range: 25005 at shift 3
    // is stored as 3125 and restored as 25000 + 4 = 25004. At shifts 0 and 1 nothing is added.
    const uint32_t half = shift >= 2 ? 1u << (shift - 1) : 0;
    const uint32_t* value = values;
    for (int32_t leg = 0; leg < legCount; ++leg) {
        uint32_t sum = 0;
        for (int32_t j = 0; j < results.m_checkpointCounts[leg]; ++j, ++value) {
            // The sum undoes the differences. A value of 0 leaves it unchanged and yields a time
            // of 0, not a repeat of the previous time.
            sum += *value;
            const uint64_t time = (static_cast<uint64_t>(sum) << shift) + half;
            results.m_checkpointTimes[leg][j] = *value != 0 ? static_cast<int32_t>(static_cast<uint32_t>(time)) : 0;
        }
    }
    return true;
}

// ---- Neighbours ----

const Track* EnduranceState::runningTrack()
{
    // The result is null without a game or a track; the methods that take a track accept that.
    const GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// An unknown event leaves the run without an event record (never finished by its leg count).
bool EnduranceState::findEvent(uint16_t enduranceTrackId, EventRecord& event)
{
    // Resetting first ensures that a failed lookup hands back a record with m_present false,
    // whatever the caller passed in.
    event = EventRecord();
    const GameBase* game = GameBase::getInstance();
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(enduranceTrackId)
                                : nullptr;
    if (info == nullptr)
        return false;
    event.m_present = true;
    event.m_id = enduranceTrackId;
    // One leg per entry in the event's track list; the limit of kMaxLegs is applied later, in
    // begin.
    event.m_legCount = info->trackList.getCount();
    return true;
}
