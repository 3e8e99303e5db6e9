/*
 * Records a run as one-byte changes in line distance and height, and turns it into a compact ghost
 * and back into positions. During the run, channels collect samples and mark where checkpoints
 * were passed, so a restart can drop the samples after the last mark. createRecord then thins them
 * to a few control points per checkpoint interval and packRecordToLB writes those;
 * unpackRecordFromLB rebuilds an approximate record for getGhostPosition to interpolate. The blob
 * stores no point counts, so both sides must derive the same budget from the same checkpoints.
 */
#include "Source/gameplay/replay/tBikeMovementRecorder.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>
#include <cmath>

namespace {

using Record = BikeMovementRecord;
using Interval = BikeMovementRecord::Interval;
using Point = BikeMovementRecord::Point;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

// The stored form multiplies by these instead of dividing, so that both sides decode alike.
constexpr float kInv127 = 0.007874016f;
constexpr float kInv255 = 0.003921569f;
// Undoes the 127.5 scale of heightByte: byte 255 becomes about 2, and after subtracting 1 the full
// range upwards.
constexpr float kInv127_5 = 0.007843138f;

// Height of a checkpoint gate: the y of its object; 0 without one.
float checkpointHeight(const Checkpoint* checkpoint)
{
    return checkpoint != nullptr && checkpoint->m_object != nullptr ? checkpoint->m_object->getPosition().y : 0.0f;
}

// Copies the linked list into an array for access by index, in list order. The pointers are
// borrowed and stay valid only as long as the track's checkpoints do.
std::vector<const Checkpoint*> checkpointArray(const kz::List<Checkpoint*>& checkpoints)
{
    std::vector<const Checkpoint*> out;
    out.reserve(static_cast<size_t>(checkpoints.getCount()));
    for (const auto* node = checkpoints.getHead(); node != nullptr; node = node->m_next)
        out.push_back(node->m_value);
    return out;
}

// An index outside the list gives null, which linePointOf and checkpointHeight both turn into 0.
const Checkpoint* at(const std::vector<const Checkpoint*>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)] : nullptr;
}

// The line must be a valid index of the checkpoint's per-line array; it is not checked here.
int32_t linePointOf(const Checkpoint* checkpoint, int line)
{
    return checkpoint != nullptr ? checkpoint->m_linePoint[line] : 0;
}

// One coordinate's change towards current, in 1/127 within one unit. A position that is not a
// number (a bike whose physics failed) counts as no change.
int8_t quantiseChange(float current, float last)
{
    if (!std::isfinite(current))
        return 0;
    // A larger step is cut to one unit. addSample measures the next change from the rebuilt
    // position, so the rest is caught up in later samples.
    const float change = std::clamp(current - last, -1.0f, 1.0f);
    // The cast drops the fraction, so 0.5 becomes 63 rather than 64, and the result stays within
    // -127 to 127.
    return static_cast<int8_t>(static_cast<int>(change * 127.0f));
}

// Range of the height coding of an interval: the checkpoints' height difference with room around.
float heightRange(const Interval& interval)
{
    // Heights of 10 and 50 give 40 + 25 = 65, while equal heights give the minimum of 50. Packing
    // and unpacking must get the same range, so it depends on the checkpoint heights alone.
    return std::max(std::fabs(interval.m_startLineHeight - interval.m_endLineHeight) + 25.0f, 50.0f);
}

// The straight line between the checkpoint heights at distance byte b.
float lineHeightAt(const Interval& interval, int b)
{
    // Takes the coded byte instead of the true distance because the byte is all the reader has;
    // both sides then measure heights from the same line.
    const float t = static_cast<float>(b) * kInv255;
    return interval.m_startLineHeight + t * (interval.m_endLineHeight - interval.m_startLineHeight);
}

// Places a distance within its interval as a byte, rounding down. In an interval of 200, a point
// 50 past the start becomes 64, which the reader turns back into about 50.2.
uint8_t distanceByte(float distance, const Interval& interval)
{
    const float span = interval.m_endDistance - interval.m_startDistance;
    // Two checkpoints passed in one tick: nothing to place within the interval.
    if (span == 0.0f)
        return 0;
    const float b = (distance - interval.m_startDistance) * 256.0f / span;
    // Written as a negation so that a value that is not a number also ends here instead of
    // reaching the cast.
    if (!(b > 0.0f))
        return 0;
    return b >= 255.0f ? 255 : static_cast<uint8_t>(b);
}

// Codes a height relative to the line: 0 is a full range below it, 127 about on it, 255 a full
// range above. Heights farther away are cut to the range.
uint8_t heightByte(float height, float line, float range)
{
    float v = (height - line) / range;
    // The clamp would let a value that is not a number through, and converting that to an integer
    // is undefined.
    if (std::isnan(v))
        v = 0.0f;
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<uint8_t>(static_cast<int>((v + 1.0f) * 127.5f));
}

// Inverse of heightByte, to within one step of range / 127.5. With a range of 50, a point 25 above
// the line is stored as 191 and comes back as about 24.9.
float decodeHeight(uint8_t byte, float line, float range)
{
    return line + (static_cast<float>(byte) * kInv127_5 - 1.0f) * range;
}

// Point idx of interval k's sequence (0 the start, 1..p the control points, p + 1 the end),
// continuing into the neighbouring intervals and ending at the record's first and last point.
Vec2 sequencePoint(const Record& record, int k, int idx)
{
    const int last = static_cast<int>(record.m_intervals.size()) - 1;
    // The end of one interval is the start of the next and counts once, so crossing a border
    // shifts the index by the number of points plus one. Index -1, with three points in the
    // previous interval, becomes 3, its last control point.
    while (idx < 0 && k > 0) {
        --k;
        idx += static_cast<int>(record.m_intervals[static_cast<size_t>(k)].m_points.size()) + 1;
    }
    // The same shift forwards: with three points here, index 5 becomes 1, the first control point
    // of the next interval.
    while (k < last && idx > static_cast<int>(record.m_intervals[static_cast<size_t>(k)].m_points.size()) + 1) {
        idx -= static_cast<int>(record.m_intervals[static_cast<size_t>(k)].m_points.size()) + 1;
        ++k;
    }
    const Interval& interval = record.m_intervals[static_cast<size_t>(k)];
    const int p = static_cast<int>(interval.m_points.size());
    if (idx <= 0) {
        // A later interval starts at the height where the previous one ended, not at the gate's
        // height, so the curve has no jump at a checkpoint. Only the first interval has no such
        // height and uses the gate's.
        const float height = k > 0 ? record.m_intervals[static_cast<size_t>(k - 1)].m_endHeight : interval.m_startLineHeight;
        return Vec2(interval.m_startDistance, height);
    }
    if (idx > p)
        return Vec2(interval.m_endDistance, interval.m_endHeight);
    const Point& point = interval.m_points[static_cast<size_t>(idx - 1)];
    return Vec2(point.distance, point.height);
}

// Gives p1 at f = 0 and p2 at f = 1; the outer points only shape the slope, so neighbouring
// segments join smoothly. Evenly spaced values 0, 1, 2, 3 give 1.5 at f = 0.5.
float catmullRom(float p0, float p1, float p2, float p3, float f)
{
    return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * f * f * f);
}

} // namespace

// ---- BikeRecordChannel ----

BikeMovementRecorder::BikeRecordChannel::BikeRecordChannel() : m_samples(new int8_t[2 * kMaxSamples]())
{
    // -1 means not passed, since 0 is a valid mark: a checkpoint passed before the first sample.
    std::fill(std::begin(m_checkpointSample), std::end(m_checkpointSample), -1);
}

// Starts a new run on the existing buffer. Old samples and old marks are not wiped; the sample
// count and the last checkpoint decide which of them count.
void BikeMovementRecorder::BikeRecordChannel::begin(int32_t startIndex, float startHeight)
{
    m_startDistance = m_lastDistance = 0.0f;
    m_startHeight = m_lastHeight = startHeight;
    m_lastCheckpoint = -1;
    m_sampleCount = 0;
    m_passedCount = 0;
    m_fullLogged = false;
    m_indexLogged = false;
    // Has to come last: it stores the count and position reset above as the first point to rewind
    // to, and it relies on the last checkpoint being -1 to clear the marks before the start index.
    passedCheckpoint(startIndex);
}

void BikeMovementRecorder::BikeRecordChannel::addSample(float distance, float height)
{
    // A full buffer drops the sample and leaves the rebuilt position alone. The warning appears
    // once per run.
    if (m_sampleCount >= kMaxSamples) {
        if (!m_fullLogged)
            KZ_LOG_WARNING("ghost samples full after %d, the rest of the run is not recorded\n", kMaxSamples);
        m_fullLogged = true;
        return;
    }
    const int8_t d = quantiseChange(distance, m_lastDistance);
    const int8_t h = quantiseChange(height, m_lastHeight);
    m_samples[2 * m_sampleCount] = d;
    m_samples[2 * m_sampleCount + 1] = h;
    // Advances by the stored step, not to the true position, so rounding errors do not add up. A
    // move of 0.5 is stored as 63 / 127, about 0.496, and the missing 0.004 is part of the next
    // change.
    m_lastDistance += static_cast<float>(d) * kInv127;
    m_lastHeight += static_cast<float>(h) * kInv127;
    ++m_sampleCount;
}

void BikeMovementRecorder::BikeRecordChannel::passedCheckpoint(int32_t checkpointIndex)
{
    if (checkpointIndex < 0 || checkpointIndex >= kMaxCheckpoints) {
        if (!m_indexLogged)
            KZ_LOG_WARNING("ghost record keeps %d checkpoints, pass of %d ignored\n", kMaxCheckpoints, checkpointIndex);
        m_indexLogged = true;
        return;
    }
    // Clears marks that an older run may have left between the two checkpoints; otherwise
    // createRecord would take them as passed. Going from 2 to 5 clears 3 and 4.
    for (int32_t skipped = m_lastCheckpoint + 1; skipped < checkpointIndex; ++skipped) {
        m_checkpointSample[skipped] = -1;
        KZ_LOG_INFO("!!!!! This probably never happens?\n");
    }
    // Passing the same checkpoint again after a rewind refreshes its mark but is not counted
    // twice.
    if (checkpointIndex > m_lastCheckpoint)
        ++m_passedCount;
    // The mark is the number of samples taken so far, which is also the index of the first sample
    // after the pass.
    m_checkpointSample[checkpointIndex] = m_sampleCount;
    m_lastCheckpoint = checkpointIndex;
    // These are the rebuilt values, so after a rewind they still equal the sum of the samples that
    // are kept.
    m_checkpointDistance = m_lastDistance;
    m_checkpointHeight = m_lastHeight;
}

// Drops the samples taken since the last passed checkpoint by lowering the count, and restores the
// position they started from, so that the next change is measured from there. Without a passed
// checkpoint it does nothing.
void BikeMovementRecorder::BikeRecordChannel::rewind()
{
    if (m_lastCheckpoint < 0)
        return;
    m_sampleCount = std::clamp(m_checkpointSample[m_lastCheckpoint], 0, kMaxSamples);
    m_lastDistance = m_checkpointDistance;
    m_lastHeight = m_checkpointHeight;
}

// ---- BikeMovementRecorder ----

void BikeMovementRecorder::start(const Track& track)
{
    // Local bikes beyond the available channels are not recorded.
    m_channelCount = std::min<uint32_t>(track.getLocalBikeCount(), kChannels);
    const auto* first = track.getCheckpoints().getHead();
    const Checkpoint* start = first != nullptr ? first->m_value : nullptr;
    const int32_t startIndex = start != nullptr ? start->m_index : 0;
    // Each channel starts at line distance 0 and at the first gate's height, the same values that
    // a decoded ghost starts with.
    for (uint32_t i = 0; i < m_channelCount; ++i)
        m_channels[i].begin(startIndex, checkpointHeight(start));
    m_recording = true;
}

// Adds one sample per bike. createRecord converts sample counts to time at 60 a second, so this
// has to be called once per tick at that rate.
void BikeMovementRecorder::sample(const Track& track)
{
    if (!m_recording)
        return;
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        Bike* bike = track.getLocalBike(i);
        if (bike == nullptr)
            continue;
        m_channels[i].addSample(bike->getLineDistance(), bike->getBikeBodyPosition().y);
    }
}

void BikeMovementRecorder::passedCheckpoint(int32_t drivingLine, int32_t checkpointIndex)
{
    if (m_recording && checkpointIndex > 0 && drivingLine == 0)
        m_channels[0].passedCheckpoint(checkpointIndex);
}

// With skip set the samples since the last checkpoint stay in the recording.
void BikeMovementRecorder::rewindToCheckpoint(bool skip)
{
    if (!skip && m_recording)
        m_channels[0].rewind();
}

// ---- BikeMovementDataPacker ----

int BikeMovementDataPacker::headerSize(int checkpointCount)
{
    // The start and the finish have no stored time: one is 0 and the other comes with the run.
    const int words = std::max(checkpointCount - 2, 0);
    // Rounded up to a multiple of eight: five checkpoints need three words, 12 bytes, and take 16.
    return (4 * words + 7) / 8 * 8;
}

// Shares the available control points among the intervals in proportion to their length in line
// points. Writer and reader both run it, and the blob does not say how many points an interval
// has, so any change to the arithmetic or the rounding makes stored blobs decode wrongly.
void BikeMovementDataPacker::controlPointBudget(const int32_t* lineIndices, int passed, int freeBytes, uint8_t* counts)
{
    const int intervals = passed - 1;
    if (intervals <= 0)
        return;
    // Each interval needs one byte for its end height and each control point two. With 100 free
    // bytes and 4 intervals, 96 / 2 = 48 points remain.
    const int total = std::max((freeBytes - intervals) / 2, 0);
    // A checkpoint that lies before the previous one on the line adds no weight.
    std::vector<int64_t> weights(static_cast<size_t>(intervals));
    int64_t weightSum = 0;
    for (int k = 0; k < intervals; ++k) {
        weights[static_cast<size_t>(k)] = std::max<int64_t>(int64_t(lineIndices[k + 1]) - lineIndices[k], 0);
        weightSum += weights[static_cast<size_t>(k)];
    }
    std::vector<float> shares(static_cast<size_t>(intervals), 0.0f);
    // If no interval has any length, all shares stay 0 and only the end heights are stored.
    if (weightSum > 0) {
        const float inverse = 1.0f / static_cast<float>(weightSum);
        int taken = 0;
        for (size_t k = 0; k < shares.size(); ++k) {
            shares[k] = static_cast<float>(weights[k]) * static_cast<float>(total) * inverse;
            taken += static_cast<int>(shares[k]);
        }
        // Hands out the points lost by rounding down, one per round. Ten points over three equal
        // intervals are 3.33 each, nine in whole numbers; the tenth goes to the first interval,
        // giving 4, 3, 3.
        for (int remaining = total - taken; remaining > 0; --remaining) {
            // The largest fraction is rounded up; the earlier interval wins a tie.
            int best = -1;
            float bestGap = 0.0f;
            for (int k = 0; k < intervals; ++k) {
                const float share = shares[static_cast<size_t>(k)];
                const float gap = std::ceil(share) - share;
                // A gap of 0 marks a whole share, including one raised in an earlier round, so no
                // interval is raised twice.
                if (gap != 0.0f && (best < 0 || gap < bestGap)) {
                    best = k;
                    bestGap = gap;
                }
            }
            if (best >= 0)
                shares[static_cast<size_t>(best)] = std::ceil(shares[static_cast<size_t>(best)]);
        }
    }
    for (int k = 0; k < intervals; ++k)
        counts[k] = static_cast<uint8_t>(std::floor(shares[static_cast<size_t>(k)]));
}

// Turns a channel's samples into intervals between passed checkpoints, each with its budgeted
// control points. The record is cleared first, so an invalid channel leaves it empty, as does a
// run with fewer than two passed checkpoints.
void BikeMovementDataPacker::createRecord(BikeMovementRecord& out, const BikeMovementRecorder& recorder, int channel,
                                          const CheckpointList& checkpoints)
{
    out.m_intervals.clear();
    const int checkpointCount = checkpoints.getCount();
    KZ_LOG_INFO("create ghost record, cps %d\n", checkpointCount);
    if (channel < 0 || channel >= BikeMovementRecorder::kChannels)
        return;
    const BikeMovementRecorder::BikeRecordChannel& source = recorder.getChannel(channel);
    KZ_LOG_INFO("--intervals %d\n", source.m_passedCount - 1);

    // The passed checkpoints by entry index; entries past the last pass belong to an older run.
    std::vector<int> passed;
    const int lastEntry = std::min(source.m_lastCheckpoint, BikeMovementRecorder::kMaxCheckpoints - 1);
    for (int e = 0; e <= lastEntry; ++e)
        if (source.m_checkpointSample[e] != -1)
            passed.push_back(e);
    KZ_LOG_INFO("--stripped cps %d\n", static_cast<int>(passed.size()));
    const int header = headerSize(checkpointCount);
    KZ_LOG_INFO("--date usage %d, free %d\n", header, kBlobSize - header);
    const int intervals = std::max(static_cast<int>(passed.size()) - 1, 0);

    const std::vector<const Checkpoint*> list = checkpointArray(checkpoints);
    std::vector<int32_t> lineIndices(passed.size());
    for (size_t k = 0; k < passed.size(); ++k)
        lineIndices[k] = linePointOf(at(list, passed[k]), 0);
    std::vector<uint8_t> counts(static_cast<size_t>(intervals));
    controlPointBudget(lineIndices.data(), static_cast<int>(passed.size()), std::max(kBlobSize - header, 0), counts.data());
    KZ_LOG_INFO("--control points %d\n", intervals);

    out.m_intervals.resize(static_cast<size_t>(intervals));
    const int32_t available = std::clamp(source.m_sampleCount, 0, BikeMovementRecorder::kMaxSamples);
    // These three run on through all intervals, so each begins where the last one ended. The sums
    // are kept as integers and converted only when read, which avoids accumulating float error.
    int32_t u = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    auto distanceNow = [&] { return static_cast<float>(dx) * kInv127 + source.m_startDistance; };
    auto heightNow = [&] { return static_cast<float>(dy) * kInv127 + source.m_startHeight; };
    for (int k = 0; k < intervals; ++k) {
        const int from = passed[static_cast<size_t>(k)];
        const int to = passed[static_cast<size_t>(k) + 1];
        // Number of samples between the two passes. Marks in the wrong order count as an empty
        // interval.
        const int64_t span = std::max<int64_t>(int64_t(source.m_checkpointSample[to]) - source.m_checkpointSample[from], 0);
        KZ_LOG_INFO("cp1 %x\n", to);
        Interval& interval = out.m_intervals[static_cast<size_t>(k)];
        interval.m_startLineHeight = checkpointHeight(at(list, from));
        interval.m_endLineHeight = checkpointHeight(at(list, to));
        // Sixty samples make a second: sample 90 is at 1500 ms.
        interval.m_startTime = u * 1000 / 60;
        interval.m_startDistance = distanceNow();
        const int p = counts[static_cast<size_t>(k)];
        interval.m_points.resize(static_cast<size_t>(p));
        const int32_t begin = u;
        for (int j = 0; j <= p; ++j) {
            // Spaces the control points evenly in samples, and so in time, which is how
            // getGhostLinePoint reads them. With three points and 100 samples they fall after 25,
            // 50 and 75; the extra last round runs on to 100 for the interval's end.
            const int64_t used = (j + 1) * span / (p + 1);
            while (u - begin < used && u < available) {
                dx += source.m_samples[2 * u];
                dy += source.m_samples[2 * u + 1];
                ++u;
            }
            if (j < p)
                interval.m_points[static_cast<size_t>(j)] = Point{distanceNow(), heightNow()};
        }
        interval.m_endDistance = distanceNow();
        interval.m_endHeight = heightNow();
        interval.m_endTime = u * 1000 / 60;
    }
}

// Writes, for each interval, a distance byte and a height byte per control point and then one byte
// for the end height. The end distance is not stored, because the reader takes it from the driving
// line. The header's bytes are left as they are, and checkpointCount must be the count the reader
// will see, as it sets where the data begins.
void BikeMovementDataPacker::packRecordToLB(uint8_t* buffer, int checkpointCount, const BikeMovementRecord& record)
{
    const int header = headerSize(checkpointCount);
    KZ_LOG_INFO("packRecordToLB %d\n", checkpointCount);
    KZ_LOG_INFO("dataPtr %d\n", header);
    if (buffer == nullptr || header >= kBlobSize)
        return;
    kz::ByteWriter out(buffer + kBlobOffset + header, kBlobSize - header);
    for (const Interval& interval : record.m_intervals) {
        const float range = heightRange(interval);
        for (const Point& point : interval.m_points) {
            const uint8_t b = distanceByte(point.distance, interval);
            out.u8(b).u8(heightByte(point.height, lineHeightAt(interval, b), range));
        }
        out.u8(heightByte(interval.m_endHeight, interval.m_endLineHeight, range));
    }
    if (!out.ok())
        KZ_LOG_WARNING("ghost record does not fit its %d bytes, cut short\n", kBlobSize - header);
}

// Rebuilds a record from the blob, the track's checkpoints and the finish time. Distances are
// measured on the line the ghost rides. Returns false for a blob of the wrong size or an invalid
// line, and true with an empty record when there are no checkpoints.
bool BikeMovementDataPacker::unpackRecordFromLB(BikeMovementRecord& out, int32_t finishTimeMs, const uint8_t* blob,
                                                int blobSize, const CheckpointList& checkpoints, const DrivingLine& line,
                                                int lineIndex)
{
    out.m_intervals.clear();
    const int checkpointCount = checkpoints.getCount();
    KZ_LOG_INFO("unpack ghost record, cp %d\n", checkpointCount);
    if (checkpointCount == 0)
        return true;
    const int header = headerSize(checkpointCount);
    if (blob == nullptr || blobSize != kBlobSize || header > kBlobSize || lineIndex < 0 ||
        lineIndex >= Checkpoint::kLines) {
        KZ_LOG_ERROR("ghost blob of %d bytes for %d checkpoints on line %d refused\n", blobSize, checkpointCount,
                     lineIndex);
        return false;
    }
    const std::vector<const Checkpoint*> list = checkpointArray(checkpoints);
    // The passed checkpoints: the start, every one with a time, and the finish with the run's.
    std::vector<const Checkpoint*> passed{list[0]};
    std::vector<int32_t> times{0};
    kz::ByteReader words(blob, header);
    for (int j = 1; j < checkpointCount; ++j) {
        // The finish takes the run's time without reading a word, so exactly the words that
        // headerSize allows for are read: with five checkpoints, three words and then the finish
        // time.
        const int32_t time = j == checkpointCount - 1 ? finishTimeMs : static_cast<int32_t>(words.u32());
        // A time of 0 means the checkpoint was not passed; leaving it out joins the stretches on
        // both sides into one interval.
        if (time != 0) {
            passed.push_back(list[static_cast<size_t>(j)]);
            times.push_back(time);
        }
    }
    const int intervals = static_cast<int>(passed.size()) - 1;
    KZ_LOG_INFO("--stripped cps %d\n", static_cast<int>(passed.size()));
    KZ_LOG_INFO("--intervals  %d\n", intervals);
    KZ_LOG_INFO("--data usage  %d, free %d\n", header, kBlobSize - header);
    // The budget weighs the intervals on line 0 whatever line the ghost rides, as the writer did.
    std::vector<int32_t> budgetIndices(passed.size());
    for (size_t k = 0; k < passed.size(); ++k)
        budgetIndices[k] = linePointOf(passed[k], 0);
    std::vector<uint8_t> counts(static_cast<size_t>(std::max(intervals, 0)));
    controlPointBudget(budgetIndices.data(), static_cast<int>(passed.size()), kBlobSize - header, counts.data());
    KZ_LOG_INFO("--control points %d\n", intervals);

    out.m_intervals.resize(counts.size());
    kz::ByteReader data(blob + header, kBlobSize - header);
    // Line distance summed from the start checkpoint, which getGhostPosition uses as its origin.
    float running = 0.0f;
    for (int k = 0; k < intervals; ++k) {
        Interval& interval = out.m_intervals[static_cast<size_t>(k)];
        interval.m_startDistance = running;
        running += line.getDistanceBetween(linePointOf(passed[static_cast<size_t>(k)], lineIndex),
                                           linePointOf(passed[static_cast<size_t>(k) + 1], lineIndex));
        interval.m_endDistance = running;
        interval.m_startLineHeight = checkpointHeight(passed[static_cast<size_t>(k)]);
        interval.m_endLineHeight = checkpointHeight(passed[static_cast<size_t>(k) + 1]);
        interval.m_startTime = k == 0 ? 0 : times[static_cast<size_t>(k)];
        interval.m_endTime = times[static_cast<size_t>(k) + 1];
        const float range = heightRange(interval);
        interval.m_points.resize(counts[static_cast<size_t>(k)]);
        for (Point& point : interval.m_points) {
            // The reading order must mirror packRecordToLB: distance byte, then height byte, with
            // the end height after the last point.
            const uint8_t b = data.u8();
            const uint8_t h = data.u8();
            point.distance = interval.m_startDistance + (interval.m_endDistance - interval.m_startDistance) * b * kInv255;
            point.height = decodeHeight(h, lineHeightAt(interval, b), range);
        }
        interval.m_endHeight = decodeHeight(data.u8(), interval.m_endLineHeight, range);
    }
    return true;
}

// Line distance and height at a time, as x and y. Times up to 0 give the start and times from the
// last end onwards give the finish; between them the curve through the control points is
// evaluated.
kz::Vector2<float> BikeMovementDataPacker::getGhostLinePoint(const BikeMovementRecord& record, int32_t timeMs)
{
    const std::vector<Interval>& intervals = record.m_intervals;
    if (intervals.empty())
        return Vec2();
    if (timeMs <= 0)
        return Vec2(intervals.front().m_startDistance, intervals.front().m_startLineHeight);
    const Interval& last = intervals.back();
    const int64_t t = timeMs;
    if (t >= last.m_endTime)
        return Vec2(last.m_endDistance, last.m_endHeight);
    for (size_t k = 0; k < intervals.size(); ++k) {
        const Interval& interval = intervals[k];
        const int64_t start = interval.m_startTime;
        const int64_t span = int64_t(interval.m_endTime) - start;
        // Times come from outside: only an interval of positive span that holds t is evaluated.
        if (span <= 0 || t < start || t >= interval.m_endTime)
            continue;
        // Splits the interval into points + 1 equal parts of time. With three points, 2000 ms and
        // 700 ms elapsed, c is 2800, so s is 1 and f is 0.4: between the first and the second
        // control point. The product is 64-bit because it can exceed 32 bits.
        const int64_t c = (static_cast<int64_t>(interval.m_points.size()) + 1) * (t - start);
        const int s = static_cast<int>(c / span);
        const float f = static_cast<float>(c % span) / static_cast<float>(span);
        const int ki = static_cast<int>(k);
        // The indices may reach past either end of the interval; sequencePoint then takes the
        // neighbour's points, which keeps the curve smooth across checkpoints.
        const Vec2 p0 = sequencePoint(record, ki, s - 1);
        const Vec2 p1 = sequencePoint(record, ki, s);
        const Vec2 p2 = sequencePoint(record, ki, s + 1);
        const Vec2 p3 = sequencePoint(record, ki, s + 2);
        return Vec2(catmullRom(p0.x, p1.x, p2.x, p3.x, f), catmullRom(p0.y, p1.y, p2.y, p3.y, f));
    }
    // Reached when the stored times leave t in no usable interval.
    return Vec2(last.m_endDistance, last.m_endHeight);
}

// Puts the interpolated line distance on the driving line, counted from the first checkpoint's
// point on that line. The line gives a ground position whose y is the world's z; the height comes
// from the record. An empty record, a line without samples or an invalid index gives a default
// vector.
kz::Vector3<float> BikeMovementDataPacker::getGhostPosition(const BikeMovementRecord& record, int32_t timeMs,
                                                            const CheckpointList& checkpoints, const DrivingLine* line,
                                                            int lineIndex)
{
    if (record.m_intervals.empty() || line == nullptr || line->getSampleCount() == 0 || checkpoints.isEmpty() ||
        lineIndex < 0 || lineIndex >= Checkpoint::kLines)
        return Vec3();
    const Vec2 along = getGhostLinePoint(record, timeMs);
    const Vec2 ground = line->getPositionAtDistance(along.x, linePointOf(checkpoints.getHead()->m_value, lineIndex));
    return Vec3(ground.x, along.y, ground.y);
}

// Takes the checkpoints and the line from the track, using one index for both so that they belong
// together.
kz::Vector3<float> BikeMovementDataPacker::getGhostPosition(const BikeMovementRecord& record, int32_t timeMs,
                                                            const Track& track, int lineIndex)
{
    return getGhostPosition(record, timeMs, track.getCheckpoints(), track.getDrivingLines().getLine(lineIndex),
                            lineIndex);
}
