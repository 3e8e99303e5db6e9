// The endurance run's results: the leaderboard buffer's layout, the time shift and its search, the
// reader's refusals, the run's legs and the times at a checkpoint read from the running track.

#include "Source/gameplay/race/tEnduranceState.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace endurance_state_test {

using Access = EnduranceStateTestAccess;
using zvtest::countInLog;
using zvtest::LogCapture;

struct Buffer {
    uint8_t bytes[EnduranceState::kBufferSize] = {};
};

uint32_t sizeWord(const Buffer& buffer)
{
    return static_cast<uint32_t>(buffer.bytes[0] | buffer.bytes[1] << 8);
}

// A buffer of uncompressed data the test writes by hand, with this shift in the size word.
Buffer packRaw(const std::vector<uint8_t>& data, uint32_t shift)
{
    Buffer buffer;
    kz::compression::CompressorLZMA lzma;
    const int size = lzma.compressToBuffer(data.data(), static_cast<int>(data.size()), buffer.bytes + 2,
                                           EnduranceState::kMaxCompressedSize, 255, 127);
    EXPECT_GT(size, 0);
    const uint32_t word = static_cast<uint32_t>(size) | shift << 10;
    buffer.bytes[0] = static_cast<uint8_t>(word);
    buffer.bytes[1] = static_cast<uint8_t>(word >> 8);
    return buffer;
}

// The uncompressed data of a buffer.
std::vector<uint8_t> unpackRaw(const Buffer& buffer)
{
    std::vector<uint8_t> data(EnduranceState::kScratchSize);
    kz::compression::CompressorLZMA lzma;
    const int size = lzma.decompressToBuffer(buffer.bytes + 2, static_cast<int>(sizeWord(buffer) & 0x3FF), data.data(),
                                             static_cast<int>(data.size()), 127);
    data.resize(static_cast<size_t>(std::max(size, 0)));
    return data;
}

// Leg `leg` of the state's current run.
void setLeg(EnduranceState& state, int32_t leg, uint16_t faults, uint32_t time, const std::vector<int32_t>& checkpoints)
{
    EnduranceState::ResultSet& run = Access::current(state);
    run.m_legFaults[leg] = faults;
    run.m_legTimes[leg] = time;
    run.m_checkpointCounts[leg] = static_cast<uint8_t>(checkpoints.size());
    for (size_t j = 0; j < checkpoints.size(); ++j)
        run.m_checkpointTimes[leg][j] = checkpoints[j];
}

std::vector<int32_t> checkpointTimes(const EnduranceState::ResultSet& results, int32_t leg)
{
    return std::vector<int32_t>(results.m_checkpointTimes[leg], results.m_checkpointTimes[leg] + results.m_checkpointCounts[leg]);
}

bool isZero(const EnduranceState::ResultSet& results)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&results);
    return std::all_of(bytes, bytes + sizeof(results), [](uint8_t b) { return b == 0; });
}

// The packed buffer read back with the run's own totals into a second state.
EnduranceState roundTrip(const EnduranceState& run, const Buffer& buffer, int32_t legCount)
{
    EnduranceState reader;
    LogCapture quiet;
    reader.uncompressFromLBBuffer(run.getTotalTime(), run.getTotalFaults(), buffer.bytes, legCount);
    return reader;
}

// A run of three legs packs into the documented table at shift 0, zeros behind the data, and reads
// back leg by leg; the last leg's time and faults come from the totals.
TEST(EnduranceBuffer, PacksTheTableAndReadsTheRunBack)
{
    EnduranceState run;
    Access::begin(run, 3);
    setLeg(run, 0, 0x0102, 0x012345, {1000, 2500});
    setLeg(run, 1, 7, 0xABCDEF, {});
    setLeg(run, 2, 3, 5000, {400});
    Access::setLegIndex(run, 3);
    Buffer buffer;
    {
        LogCapture log;
        run.compressToCPResultBuffer(buffer.bytes, 3);
        EXPECT_EQ(countInLog(log.finish(), "Endurance Record size "), 1);
    }
    const uint32_t word = sizeWord(buffer);
    const uint32_t size = word & 0x3FF;
    EXPECT_EQ(word >> 10, 0u);
    ASSERT_GT(size, 9u);
    for (uint32_t at = 2 + size; at < sizeof(buffer.bytes); ++at)
        ASSERT_EQ(buffer.bytes[at], 0) << at;
    const std::vector<uint8_t> expected = {
        2, 0, 1,                   // checkpoint counts
        0x45, 0x23, 0xEF, 0xCD,    // leg times 0 and 1, bits 0-15
        0x01, 0xAB,                // bits 16-23
        0x02, 0x07, 0x01, 0x00,    // fault low bytes, then high bytes
        0xE8, 0xDC, 0x90,          // values 1000, 1500 (the step), 400: byte 0
        0x03, 0x05, 0x01,          // byte 1
        0x00, 0x00, 0x00,          // byte 2
    };
    EXPECT_EQ(unpackRaw(buffer), expected);

    EnduranceState reader;
    {
        LogCapture log;
        reader.uncompressFromLBBuffer(run.getTotalTime(), run.getTotalFaults(), buffer.bytes, 3);
        zvtest::expectInOrder(log.finish(), {"uncompressing record size ", "uncompressed size 22\n"});
    }
    ASSERT_TRUE(reader.hasComparison());
    const EnduranceState::ResultSet& back = Access::comparison(reader);
    for (int32_t leg = 0; leg < 3; ++leg) {
        EXPECT_EQ(back.m_legTimes[leg], Access::current(run).m_legTimes[leg]) << leg;
        EXPECT_EQ(back.m_legFaults[leg], Access::current(run).m_legFaults[leg]) << leg;
        EXPECT_EQ(checkpointTimes(back, leg), checkpointTimes(Access::current(run), leg)) << leg;
    }
}

// One leg: only its checkpoint count stands before the values; its time and faults are the totals.
TEST(EnduranceBuffer, OneLegStoresItsCountAndValuesOnly)
{
    EnduranceState run;
    setLeg(run, 0, 4, 12345, {700, 900});
    Buffer buffer;
    {
        LogCapture quiet;
        run.compressToCPResultBuffer(buffer.bytes, 1);
    }
    EXPECT_EQ(unpackRaw(buffer), (std::vector<uint8_t>{2, 0xBC, 0xC8, 0x02, 0x00, 0x00, 0x00}));
    EnduranceState reader;
    LogCapture quiet;
    reader.uncompressFromLBBuffer(20000, 9, buffer.bytes, 1);
    ASSERT_TRUE(reader.hasComparison());
    EXPECT_EQ(Access::comparison(reader).m_legTimes[0], 20000u);
    EXPECT_EQ(Access::comparison(reader).m_legFaults[0], 9);
    EXPECT_EQ(checkpointTimes(Access::comparison(reader), 0), (std::vector<int32_t>{700, 900}));
}

// A checkpoint whose shifted time equals the previous passed one stores 0 and reads back as not
// passed; the next step counts from the last stored time. A leg time past 24 bits loses its upper
// bits (the last leg takes them back from the totals).
TEST(EnduranceBuffer, EqualTimesReadAsNotPassedAndLegTimesKeep24Bits)
{
    EnduranceState run;
    setLeg(run, 0, 1, 16777216 + 777, {1000, 1000, 1500, 0, 1600});
    setLeg(run, 1, 2, 100, {});
    Access::setLegIndex(run, 2);
    Buffer buffer;
    {
        LogCapture quiet;
        run.compressToCPResultBuffer(buffer.bytes, 2);
    }
    const std::vector<uint8_t> data = unpackRaw(buffer);
    ASSERT_EQ(data.size(), 6u * 2 - 5 + 3 * 5);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 7, data.begin() + 12), (std::vector<uint8_t>{0xE8, 0, 0xF4, 0, 100}));
    const EnduranceState reader = roundTrip(run, buffer, 2);
    ASSERT_TRUE(reader.hasComparison());
    EXPECT_EQ(checkpointTimes(Access::comparison(reader), 0), (std::vector<int32_t>{1000, 0, 1500, 0, 1600}));
    EXPECT_EQ(Access::comparison(reader).m_legTimes[0], 777u);
    EXPECT_EQ(Access::comparison(reader).m_legTimes[1], 16777216u + 100);
}

// The reader's shift: exact at 0, (sum << 1) at 1, and from 2 on half a step more.
TEST(EnduranceBuffer, ShiftedValuesReadBackWithHalfAStepFromShiftTwo)
{
    // One leg of three checkpoints with the values 5, 0 (not passed) and 3.
    const std::vector<uint8_t> data = {3, 5, 0, 3, 0, 0, 0, 0, 0, 0};
    struct Case {
        uint32_t shift;
        std::vector<int32_t> times;
    };
    const Case cases[] = {
        {0, {5, 0, 8}},
        {1, {10, 0, 16}},
        {2, {22, 0, 34}},
        {7, {5 * 128 + 64, 0, 8 * 128 + 64}},
        {24, {(5 << 24) + (1 << 23), 0, (8 << 24) + (1 << 23)}},
    };
    for (const Case& c : cases) {
        const Buffer buffer = packRaw(data, c.shift);
        EnduranceState reader;
        LogCapture quiet;
        reader.uncompressFromLBBuffer(0, 0, buffer.bytes, 1);
        ASSERT_TRUE(reader.hasComparison()) << c.shift;
        EXPECT_EQ(checkpointTimes(Access::comparison(reader), 0), c.times) << c.shift;
    }
}

// A run of 24 legs with 20 scattered checkpoint times each does not compress at shift 0: the
// search logs each shift tried, stops at the first that fits, and the times read back within half
// a step. Checkpoint times spread over all 32 bits fit at no shift: the buffer stays all zero.
TEST(EnduranceBuffer, ShiftSearchStopsAtTheFirstFitOrLeavesTheBufferZero)
{
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    EnduranceState run;
    for (int32_t leg = 0; leg < EnduranceState::kMaxLegs; ++leg) {
        std::vector<int32_t> times;
        int32_t time = 0;
        for (int32_t j = 0; j < EnduranceState::kMaxCheckpoints; ++j)
            times.push_back(time += static_cast<int32_t>((1u << 20) + next() % (1u << 20)));
        setLeg(run, leg, static_cast<uint16_t>(next()), next() & 0xFFFFFF, times);
    }
    Access::setLegIndex(run, EnduranceState::kMaxLegs);
    Buffer buffer;
    std::string log;
    {
        LogCapture capture;
        run.compressToCPResultBuffer(buffer.bytes, EnduranceState::kMaxLegs);
        log = capture.finish();
    }
    const uint32_t shift = sizeWord(buffer) >> 10;
    ASSERT_GT(shift, 0u);
    ASSERT_LE(shift, 24u);
    // Every shift below the one chosen was tried and did not fit.
    EXPECT_EQ(countInLog(log, "Endurance Record size "), static_cast<int>(shift) + 1);
    EXPECT_EQ(countInLog(log, "Endurance Record size -"), static_cast<int>(shift));
    EXPECT_EQ(countInLog(log, "/1579  shift " + std::to_string(shift) + "\r\n"), 1);
    const EnduranceState reader = roundTrip(run, buffer, EnduranceState::kMaxLegs);
    ASSERT_TRUE(reader.hasComparison());
    const int64_t half = (1 << shift) / 2;
    for (int32_t leg = 0; leg < EnduranceState::kMaxLegs; ++leg) {
        EXPECT_EQ(Access::comparison(reader).m_legTimes[leg], Access::current(run).m_legTimes[leg]) << leg;
        const std::vector<int32_t> back = checkpointTimes(Access::comparison(reader), leg);
        const std::vector<int32_t> sent = checkpointTimes(Access::current(run), leg);
        ASSERT_EQ(back.size(), sent.size());
        for (size_t j = 0; j < sent.size(); ++j)
            EXPECT_LE(std::llabs(static_cast<int64_t>(back[j]) - sent[j]), half) << leg << " " << j;
    }

    for (int32_t leg = 0; leg < EnduranceState::kMaxLegs; ++leg) {
        for (int32_t j = 0; j < EnduranceState::kMaxCheckpoints; ++j)
            Access::current(run).m_checkpointTimes[leg][j] = static_cast<int32_t>(next() << 8 | 1);
    }
    std::fill(std::begin(buffer.bytes), std::end(buffer.bytes), 0xAA);
    {
        LogCapture capture;
        run.compressToCPResultBuffer(buffer.bytes, EnduranceState::kMaxLegs);
        log = capture.finish();
    }
    EXPECT_EQ(countInLog(log, "Endurance Record size -"), 25);
    EXPECT_TRUE(std::all_of(std::begin(buffer.bytes), std::end(buffer.bytes), [](uint8_t b) { return b == 0; }));
}

// Buffers the packer cannot have written leave no comparison (one loaded before is gone), with a
// warning where the buffer claims results; the buffer is read in place at the end of its memory.
TEST(EnduranceBuffer, RefusedBuffersLeaveNoComparison)
{
    EnduranceState run;
    setLeg(run, 0, 1, 30000, {100, 200});
    setLeg(run, 1, 2, 40000, {300});
    Access::setLegIndex(run, 2);
    Buffer valid;
    {
        LogCapture quiet;
        run.compressToCPResultBuffer(valid.bytes, 2);
    }
    const uint32_t size = sizeWord(valid) & 0x3FF;
    auto withWord = [&valid](uint32_t word) {
        Buffer buffer = valid;
        buffer.bytes[0] = static_cast<uint8_t>(word);
        buffer.bytes[1] = static_cast<uint8_t>(word >> 8);
        return buffer;
    };
    // Whether the refusal is logged as a warning: data that does not decompress may also be
    // refused by its counts.
    enum Warning { Silent, Warns, Either };
    struct Case {
        const char* name;
        Buffer buffer;
        int32_t legCount;
        Warning warning;
    };
    std::vector<Case> cases = {
        {"all zero", Buffer(), 2, Silent},
        {"size 0", withWord(0u | 3u << 10), 2, Silent},
        {"size 431", withWord(431u), 2, Warns},
        {"shift 25", withWord(size | 25u << 10), 2, Warns},
        {"0 legs", valid, 0, Warns},
        {"25 legs", valid, 25, Warns},
        {"a count of 21", packRaw({21, 0, 0, 0, 0, 0, 0, 0}, 0), 1, Warns},
        // Two legs of 3 checkpoints need 5 + 18 bytes behind the counts.
        {"counts past the data", packRaw({3, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0), 2, Warns},
        {"fewer bytes than legs", packRaw({3}, 0), 2, Warns},
        {"cut compressed data", withWord(size - 4), 2, Either},
    };
    // The compressed data's own size field (behind its 5 property bytes) past the scratch area,
    // or unknown, with a window of the same size in the properties: refused before the decoder
    // reserves the window.
    for (const uint32_t stated : {2089u, 0xC8000000u, 0xFFFFFFFFu}) {
        Buffer buffer = valid;
        for (int i = 0; i < 4; ++i) {
            buffer.bytes[2 + 1 + i] = static_cast<uint8_t>(stated >> (8 * i));
            buffer.bytes[2 + 5 + i] = static_cast<uint8_t>(stated >> (8 * i));
        }
        cases.push_back({"a stated size past the scratch area", buffer, 2, Warns});
    }
    Buffer garbage = valid;
    for (uint32_t at = 2 + 5 + 4; at < 2 + size; ++at)
        garbage.bytes[at] ^= 0x5A;
    cases.push_back({"scrambled compressed data", garbage, 2, Either});

    for (const Case& c : cases) {
        EnduranceState reader;
        Access::setLegIndex(reader, 1);
        {
            LogCapture quiet;
            reader.uncompressFromLBBuffer(70000, 3, valid.bytes, 2);
        }
        ASSERT_TRUE(reader.hasComparison()) << c.name;
        ASSERT_EQ(reader.getComparisonTime(1), 30000 + 300) << c.name;
        const auto exact = std::make_unique<Buffer>(c.buffer);
        LogCapture log;
        reader.uncompressFromLBBuffer(70000, 3, exact->bytes, c.legCount);
        const std::string text = log.finish();
        EXPECT_FALSE(reader.hasComparison()) << c.name;
        EXPECT_TRUE(isZero(Access::comparison(reader))) << c.name;
        EXPECT_EQ(reader.getComparisonTime(0), 0) << c.name;
        EXPECT_EQ(reader.getComparisonTime(1), 0) << c.name;
        if (c.warning != Either) {
            EXPECT_EQ(countInLog(text, "Endurance record refused"), c.warning == Warns ? 1 : 0) << c.name << "\n" << text;
        }
    }
}

// The packer refuses leg counts outside the storage: the buffer is all zero and a warning says so.
TEST(EnduranceBuffer, PackerRefusesLegCountsOutsideTheStorage)
{
    EnduranceState run;
    setLeg(run, 0, 1, 1000, {10});
    for (const int32_t legs : {0, -1, 25, 1000}) {
        Buffer buffer;
        std::fill(std::begin(buffer.bytes), std::end(buffer.bytes), 0xAA);
        LogCapture log;
        run.compressToCPResultBuffer(buffer.bytes, legs);
        EXPECT_EQ(countInLog(log.finish(), "Endurance record of " + std::to_string(legs) + " legs refused"), 1);
        EXPECT_TRUE(std::all_of(std::begin(buffer.bytes), std::end(buffer.bytes), [](uint8_t b) { return b == 0; })) << legs;
    }
}

// Starting an event zeroes both runs and the comparison; an event of more than 24 legs stays
// inactive; a run of the event's legs is finished, and no leg past the storage is recorded. Without
// the event's record the run goes on and is never finished by its count.
TEST(EnduranceRun, StartFinishAndTheLegLimit)
{
    EnduranceState state;
    setLeg(state, 3, 9, 9999, {1});
    Access::setLegIndex(state, 4);
    {
        LogCapture log;
        Access::begin(state, 25, 77);
        EXPECT_EQ(countInLog(log.finish(), "Endurance event 77 has 25 legs"), 1);
    }
    EXPECT_FALSE(state.isActive());
    EXPECT_FALSE(state.getEvent().m_present);
    EXPECT_EQ(Access::legIndex(state), 0);
    EXPECT_TRUE(isZero(Access::current(state)));

    Access::begin(state, 24);
    EXPECT_TRUE(state.isActive());
    EXPECT_FALSE(state.isFinished());
    LogCapture log;
    for (int32_t leg = 0; leg < 24; ++leg) {
        EXPECT_FALSE(state.isFinished()) << leg;
        state.recordLegResult();
    }
    EXPECT_TRUE(state.isFinished());
    state.recordLegResult();
    EXPECT_EQ(countInLog(log.finish(), "Endurance leg 24 is past the 24 legs kept"), 1);
    EXPECT_EQ(Access::legIndex(state), 24);

    state.start(3);
    EXPECT_TRUE(state.isActive());
    EXPECT_FALSE(state.getEvent().m_present);
    state.recordLegResult();
    EXPECT_FALSE(state.isFinished());

    state.clear();
    EXPECT_FALSE(state.isActive());
    EXPECT_EQ(Access::legIndex(state), 0);
}

// A track with a start, two intermediate checkpoints and the finish on lane 0, the game's endurance
// state, and local bike 0 at the start.
class EnduranceTrack : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_game->game->m_pEnduranceState = &m_endurance;
        addCheckpoint(-10.0f, 0.0f);
        addCheckpoint(1.5f, 20.0f);
        addCheckpoint(3.0f, 40.0f);
        addCheckpoint(60.0f, 200.0f);
        m_bike = &localBike(0, 0);
        m_bike->setCheckpoint(node(0));
    }
    void TearDown() override
    {
        m_game->game->m_pEnduranceState = nullptr;
        BikeTrackFixture::TearDown();
    }
    // The bike's head goes from one line position to the other at the race tick given; each pass
    // writes its split (the tick's milliseconds and 16).
    void ride(uint32_t tick, float from, float to)
    {
        TrackTestAccess::setRaceTicks(*m_track, tick);
        BikeTestAccess::setHeadLine(*m_bike, from, to);
        LogCapture quiet;
        m_bike->checkCheckpoints();
    }
    uint32_t bikeEnduranceTime(int32_t index)
    {
        uint32_t time = 7;
        EXPECT_TRUE(BikeTestAccess::enduranceCurrentTime(*m_bike, index, time));
        return time;
    }

    EnduranceState m_endurance;
    Bike* m_bike = nullptr;
};

// A leg ridden on the track: the running time adds the bike's split except at the finish; the
// recorded leg holds the finish split, the faults and the two intermediate splits of lane 0; the
// bike's pass reads the running time only during an endurance event.
TEST_F(EnduranceTrack, RidingALegRecordsItAndGivesTheRunningTime)
{
    uint32_t time = 7;
    EXPECT_FALSE(BikeTestAccess::enduranceCurrentTime(*m_bike, 1, time));
    EXPECT_EQ(time, 0u);
    Access::begin(m_endurance, 2);
    m_bike->setFaults(3);
    ride(600, 10, 30);
    ASSERT_EQ(m_bike->getCheckpoint(), node(1));
    EXPECT_EQ(m_endurance.getCurrentTime(1), 10016);
    EXPECT_EQ(bikeEnduranceTime(1), 10016u);
    ride(1200, 30, 210);
    ASSERT_EQ(m_bike->getCheckpoint(), node(3));
    ASSERT_EQ(m_track->getLocalBikeCheckpointTime(0), 20016);
    // At the finish only the completed legs count.
    EXPECT_EQ(m_endurance.getCurrentTime(3), 0);
    EXPECT_EQ(m_endurance.getCurrentTime(2), 20016);

    m_endurance.recordLegResult();
    EXPECT_EQ(Access::legIndex(m_endurance), 1);
    EXPECT_EQ(m_endurance.getLastLegTime(), 20016);
    EXPECT_EQ(m_endurance.getLastLegFaults(), 3);
    EXPECT_EQ(Access::current(m_endurance).m_checkpointCounts[0], 2);
    EXPECT_EQ(checkpointTimes(Access::current(m_endurance), 0), (std::vector<int32_t>{10016, 20016}));
    EXPECT_EQ(m_endurance.getTotalTime(), 20016);
    EXPECT_EQ(m_endurance.getCurrentTime(1), 40032);
    EXPECT_EQ(m_endurance.getCurrentTime(3), 20016);
    EXPECT_EQ(bikeEnduranceTime(3), 20016u);
    m_endurance.clear();
    EXPECT_FALSE(BikeTestAccess::enduranceCurrentTime(*m_bike, 1, time));
}

// The comparison time of the running leg: the comparison's completed legs at the start and the
// finish, plus its split at an intermediate checkpoint it passed, else 0; 0 without a comparison.
TEST_F(EnduranceTrack, ComparisonTimeOfTheRunningLeg)
{
    EnduranceState other;
    setLeg(other, 0, 1, 50000, {20000, 30000});
    setLeg(other, 1, 2, 60000, {15000, 0});
    Access::setLegIndex(other, 2);
    Buffer buffer;
    {
        LogCapture quiet;
        other.compressToCPResultBuffer(buffer.bytes, 2);
    }
    Access::begin(m_endurance, 2);
    EXPECT_EQ(m_endurance.getComparisonTime(0), 0);
    {
        LogCapture quiet;
        m_endurance.uncompressFromLBBuffer(110000, 3, buffer.bytes, 2);
    }
    ASSERT_TRUE(m_endurance.hasComparison());
    struct Case {
        int32_t legIndex;
        int32_t checkpoint;
        int32_t time;
    };
    const Case cases[] = {
        {0, 0, 0},     {0, 1, 20000},     {0, 2, 30000},     {0, 3, 0},
        {1, 0, 50000}, {1, 1, 65000},     {1, 2, 0},         {1, 3, 50000},
        {1, 21, 0},    {2, 0, 110000},    {2, 1, 0},         {1, -4, 0},
    };
    for (const Case& c : cases) {
        Access::setLegIndex(m_endurance, c.legIndex);
        EXPECT_EQ(m_endurance.getComparisonTime(c.checkpoint), c.time) << c.legIndex << " " << c.checkpoint;
    }
}

// A track of more intermediate checkpoints than a leg keeps records the first 20 (logged); a track
// of fewer than two checkpoints has none.
TEST_F(EnduranceTrack, LegKeepsTheFirstTwentyCheckpointTimes)
{
    for (int32_t extra = 0; extra < 19; ++extra)
        addCheckpoint(70.0f + static_cast<float>(extra), 220.0f + static_cast<float>(extra));
    int32_t index = 0;
    for (kz::List<Checkpoint*>::Node* it = node(0); it != nullptr; it = it->m_next)
        it->m_value->m_splitTime[0] = static_cast<uint32_t>(1000 * ++index);
    ASSERT_EQ(m_track->getCheckpoints().getCount(), 23);
    Access::begin(m_endurance, 2);
    LogCapture log;
    m_endurance.recordLegResult();
    EXPECT_EQ(countInLog(log.finish(), "Endurance leg 0 has 21 checkpoint times: the first 20 are kept"), 1);
    EXPECT_EQ(Access::current(m_endurance).m_checkpointCounts[0], 20);
    const std::vector<int32_t> times = checkpointTimes(Access::current(m_endurance), 0);
    EXPECT_EQ(times.front(), 2000);
    EXPECT_EQ(times.back(), 21000);
}

} // namespace endurance_state_test
