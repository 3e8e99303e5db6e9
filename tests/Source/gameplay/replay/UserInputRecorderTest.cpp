// The input recorder: the reduction of the riding controls to levels and tick words, the records
// it writes and reads back (and the ones it refuses), and its race tick over a real control mapper
// fed by scripted pads.

#include "Source/gameplay/replay/tUserInputRecorder.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tPlaybackListener.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tProgram.h"
#include "kz/base/kzByteReader.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/input/kzXboxPads.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "platform/pad/padState.h"
#include "platform/window/winMessages.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/BikeModelFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace user_input_recorder_test {

using Levels = UserInputRecorder::Levels;
using zvtest::LogCapture;

// Turns a map into the control source the reductions read from. A control missing from the map
// reads 0, so a case names just the controls it moves, and controlsOf({}) is a pad at rest with
// every button up.
UserInputRecorder::ControlSource controlsOf(const std::map<uint32_t, int32_t>& values)
{
    // The map is captured by value because callers mostly pass a temporary: the returned function
    // must keep working after that temporary is gone.
    return [values](uint32_t control) {
        const auto it = values.find(control);
        return it == values.end() ? 0 : it->second;
    };
}

// The words the race's input reduces to while neither stick moves nor a pedal is pressed.
constexpr uint32_t kNeutralWord = 3u | 3u << 3 | 3u << 15 | 3u << 18;

// ---- Reduction ----

TEST(InputReduction, ThrottleAndBrakeLevelsByThresholdAndButton)
{
    // Each threshold appears with both of its neighbours, since a level starts one above it:
    // throttle steps up past 30, 90, 140, 180, 210, 235 and 250, brake past 30, 150 and 250. So
    // 150 gives throttle 3 and brake 1, while 151 gives throttle 3 and brake 2.
    const struct {
        int32_t value;
        uint16_t buttons;
        int32_t throttle;
        int32_t brake;
    } cases[] = {
        {0, 0, 0, 0},       {30, 0, 0, 0},      {31, 0, 1, 1},       {90, 0, 1, 1},      {91, 0, 2, 1},
        {140, 0, 2, 1},     {141, 0, 3, 1},     {150, 0, 3, 1},      {151, 0, 3, 2},     {180, 0, 3, 2},
        {181, 0, 4, 2},     {210, 0, 4, 2},     {211, 0, 5, 2},      {235, 0, 5, 2},     {236, 0, 6, 2},
        {250, 0, 6, 2},     {251, 0, 7, 3},     {255, 0, 7, 3},
        // Only the low byte counts.
        {0x1FF, 0, 7, 3},   {0x100, 0, 0, 0},   {-1, 0, 7, 3},
        // Button 0x1000 forces full throttle, 0x4000 full brake.
        {0, 0x1000, 7, 0},  {0, 0x4000, 0, 3},  {100, 0x5000, 7, 3},
    };
    // Both reductions get the same value and buttons, so a row also shows that the button forcing
    // one pedal leaves the other alone: value 0 with 0x1000 is throttle 7 and brake 0.
    for (const auto& c : cases) {
        EXPECT_EQ(UserInputRecorder::throttleLevel(c.value, c.buttons), c.throttle) << c.value << " " << c.buttons;
        EXPECT_EQ(UserInputRecorder::brakeLevel(c.value, c.buttons), c.brake) << c.value << " " << c.buttons;
    }
}

// The order of the steps decides the result. The corner (127, 127) is about 180 long; brought back
// to length 127 each axis is about 90, which is level 2. Taking the levels first would give 3 on
// both axes, more than a round stick can reach.
TEST(InputReduction, SticksAreScaledOntoTheCircleBeforeTheDeadZoneAndTheLevel)
{
    const int32_t lean = UserInputRecorder::kLeanDeadZone;
    const int32_t look = UserInputRecorder::kLookDeadZone;
    // The rows fit a level step of 32: 31 is level 0, 32 is 1, 64 and 95 are 2, 100 is 3. An
    // unraised -128 would come to -4, outside the -3 to 3 that a tick word's field can hold. The
    // two dead zones part at 32, which leans one step but does not yet look.
    const struct {
        const char* what;
        int32_t x, y, deadZone;
        int32_t levelX, levelY;
    } cases[] = {
        {"full diagonal", 127, 127, lean, 2, 2},
        {"full negative diagonal", -128, -128, lean, -2, -2},
        {"full axis", 127, 0, lean, 3, 0},
        {"full negative axis, raised to -127", -128, 0, lean, -3, 0},
        {"full axis down", 0, -128, lean, 0, -3},
        {"on the circle is not scaled", 100, 0, lean, 3, 0},
        {"just outside the circle", 95, -95, lean, 2, -2},
        {"lean below one step", 31, -31, lean, 0, 0},
        {"lean one step", 32, -32, lean, 1, -1},
        {"look one step is in its dead zone", 32, -32, look, 0, 0},
        {"look past its dead zone", 33, -33, look, 1, -1},
        {"two steps", 64, 95, lean, 2, 2},
    };
    for (const auto& c : cases) {
        // 99 is no possible level. Several rows expect 0, so starting from 0 would hide an output
        // that was never written.
        int32_t x = 99;
        int32_t y = 99;
        UserInputRecorder::stickLevels(c.x, c.y, c.deadZone, x, y);
        EXPECT_EQ(x, c.levelX) << c.what;
        EXPECT_EQ(y, c.levelY) << c.what;
    }
}

// A direction button replaces its axis whatever the stick says, and the buttons are applied in the
// order left, right, back, fore, with the later one winning. With all four held (0x000F) the
// result is therefore right and fore, (127, -127).
TEST(InputReduction, LeanButtonsOverrideTheStickInTheirOrder)
{
    // In the first row -300 / 256 must give -1. An arithmetic shift by 8 would round down to -2,
    // so the division cannot be swapped for one.
    const struct {
        uint16_t buttons;
        int32_t c16, c17;
        int32_t x, y;
    } cases[] = {
        {0, -300, 511, -1, 1},            // divided by 256 towards zero
        {0x0004, 32767, 0, -127, 0},      // left
        {0x0008, -32768, 0, 127, 0},      // right
        {0x000C, 0, 0, 127, 0},           // right comes after left
        {0x0001, 0, -32768, 0, 127},      // back
        {0x0002, 0, 32767, 0, -127},      // fore
        {0x0003, 0, 0, 0, -127},          // fore comes after back
        {0x000F, 5000, 5000, 127, -127},
    };
    for (const auto& c : cases) {
        int32_t x = 0;
        int32_t y = 0;
        UserInputRecorder::leanStick(c.c16, c.c17, c.buttons, x, y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << std::hex << c.buttons;
    }
    // The full diagonal of the buttons is scaled like the stick's.
    const Levels levels = UserInputRecorder::reduceControls(controlsOf({}), 0x0008 | 0x0001);
    // Buttons 0x0008 and 0x0001 make the stick (127, 127). Passing it through the same circle
    // scaling gives level 2 on each axis, so a player on the buttons leans no further diagonally
    // than one on the stick.
    EXPECT_EQ(std::make_pair(levels.leanX, levels.leanY), std::make_pair(2, 2));
}

// The bits do not follow the order of the control numbers, so the table is written out pair by
// pair. Changing a pair would change which control a button bit stands for in the words of
// existing records.
TEST(InputReduction, ButtonWordHasABitPerRidingControl)
{
    const std::pair<uint32_t, uint16_t> table[] = {
        {24, 0x0001}, {25, 0x0002}, {22, 0x0004}, {23, 0x0008}, {9, 0x0010},  {8, 0x0020},  {14, 0x0040},
        {15, 0x0080}, {10, 0x0100}, {11, 0x0200}, {7, 0x1000},  {6, 0x2000},  {5, 0x4000},  {4, 0x8000},
    };
    for (const auto& [control, bit] : table) {
        EXPECT_EQ(UserInputRecorder::buttonWord(controlsOf({{control, 1}})), bit) << control;
        // A control counts as held when its value is not zero; a test for greater than zero would
        // lose this negative one.
        EXPECT_EQ(UserInputRecorder::buttonWord(controlsOf({{control, -5}})), bit) << control;
    }
    // Every control at once: 0x0400 and 0x0800 stay clear.
    std::map<uint32_t, int32_t> all;
    // The loop also switches on controls that own no bit, such as the sticks 16 and 17. They must
    // add nothing: the 14 bits of the table together are 0xF3FF.
    for (uint32_t control = 0; control < UserInputRecorder::kRidingControlCount; ++control)
        all[control] = 1;
    EXPECT_EQ(UserInputRecorder::buttonWord(controlsOf(all)), 0xF3FF);
}

// From bit 0 up, a word holds lean x and lean y (3 bits each), throttle (3), brake (2), buttons
// 0x8000 and 0x2000, two unused bits, look x and look y (3 each), then four more buttons in bits
// 21 to 24. Stick levels are stored plus 3, so that -3 to 3 becomes 0 to 6.
TEST(InputReduction, TickWordFieldByField)
{
    // Because of the offset of 3, a stick row is the neutral word plus or minus the level at its
    // field: lean y 2 is stored as 5, which is 2 << 3 above neutral. Pedals rest at 0, so their
    // levels are simply or-ed in. The last row, 0x5C3F, holds exactly the buttons that a word has
    // no bit for.
    const struct {
        const char* what;
        Levels levels;
        uint16_t held;
        uint32_t word;
    } rows[] = {
        {"neutral", {}, 0, kNeutralWord},
        {"lean x -3", {0, 0, -3, 0, 0, 0}, 0, kNeutralWord - 3},
        {"lean x 3", {0, 0, 3, 0, 0, 0}, 0, kNeutralWord + 3},
        {"lean y 2", {0, 0, 0, 2, 0, 0}, 0, kNeutralWord + (2u << 3)},
        {"lean y -3", {0, 0, 0, -3, 0, 0}, 0, kNeutralWord - (3u << 3)},
        {"throttle 7", {7, 0, 0, 0, 0, 0}, 0, kNeutralWord | 7u << 6},
        {"brake 3", {0, 3, 0, 0, 0, 0}, 0, kNeutralWord | 3u << 9},
        {"look x -1", {0, 0, 0, 0, -1, 0}, 0, kNeutralWord - (1u << 15)},
        {"look y 3", {0, 0, 0, 0, 0, 3}, 0, kNeutralWord + (3u << 18)},
        {"button 0x8000", {}, 0x8000, kNeutralWord | 1u << 11},
        {"button 0x2000", {}, 0x2000, kNeutralWord | 1u << 12},
        {"button 0x0080", {}, 0x0080, kNeutralWord | 1u << 21},
        {"button 0x0100", {}, 0x0100, kNeutralWord | 1u << 22},
        {"button 0x0200", {}, 0x0200, kNeutralWord | 1u << 23},
        {"button 0x0040", {}, 0x0040, kNeutralWord | 1u << 24},
        {"the other buttons are not kept", {}, 0x5C3F, kNeutralWord},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UserInputRecorder::packTickWord(row.levels, row.held), row.word) << row.what;
        Levels levels;
        uint16_t held = 0;
        // Unpacks the word from the table rather than the one just packed, so packing and
        // unpacking cannot be wrong in the same way and still agree.
        UserInputRecorder::unpackTickWord(row.word, levels, held);
        EXPECT_EQ(levels, row.levels) << row.what;
        EXPECT_EQ(held, row.held & UserInputRecorder::kRecordedButtons) << row.what;
    }
    // Only the six recorded buttons survive a word.
    Levels levels;
    uint16_t held = 0;
    // 0xFE006000 sets bits 13, 14 and 25 to 31, which belong to no field. Unpacking must ignore
    // them instead of turning them into buttons.
    UserInputRecorder::unpackTickWord(UserInputRecorder::packTickWord({}, 0xFFFF) | 0xFE006000u, levels, held);
    EXPECT_EQ(held, 0x8000 | 0x2000 | 0x0080 | 0x0100 | 0x0200 | 0x0040);
}

// ---- Records ----

// The recorder with its tick words writable and the track's input calls kept.
class RecorderProbe : public UserInputRecorder {
public:
    explicit RecorderProbe(kz::event::EventOperator* events) : UserInputRecorder(0, events) {}
    using UserInputRecorder::setRecordLength;
    using UserInputRecorder::ticks;

    // One call of feed() as the recorder made it: whose input it is, the buttons down on this
    // tick, those that count as newly pressed, and the reduced levels.
    struct Fed {
        int32_t controller;
        uint16_t held;
        uint16_t pressed;
        Levels levels;
    };
    // Grows by one entry for each controller fed in a tick. RecorderTick::step() returns pointers
    // into it, and a later push_back may move the entries, so such a pointer is good only until
    // the next step.
    std::vector<Fed> fed;

    // Fills the slots from 0 and sets the length to match; slots behind the new length keep what
    // they had. There is no bounds check here, so a caller must stay within kMaxTicks words.
    void setWords(const std::vector<uint32_t>& words)
    {
        std::copy(words.begin(), words.end(), ticks());
        setRecordLength(static_cast<int32_t>(words.size()));
    }
    // Reads slots by count and not by the record length, so a test can still look at the words
    // after a refusal has set the length to 0.
    std::vector<uint32_t> words(int32_t count) const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(getTickWord(i));
        return out;
    }

protected:
    // Notes the call and then passes it on to the real feed(). Without the second step the track's
    // bike would get no input, and the tests that look at the bike's idle ticks would fail.
    void feed(Track& track, int32_t controller, uint16_t held, uint16_t pressed, const Levels& levels) override
    {
        fed.push_back({controller, held, pressed, levels});
        UserInputRecorder::feed(track, controller, held, pressed, levels);
    }
};

// Little-endian bytes written by hand, beside the recorder's writer.
struct Bytes {
    // Each method returns the object itself, so a record can be written as one chain whose order
    // is the order of the bytes.
    std::vector<uint8_t> data;
    Bytes& u8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    // The low byte goes first, and u32 builds on this: version 260, which is 0x104, becomes 04 01
    // 00 00.
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    // The cast keeps the two's complement bits, so -1 becomes four FF bytes. The cases with a
    // negative count or length depend on that.
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // Writes the gear record in its stored order: rider items, rider colour pairs, bike parts,
    // bike part colour pairs, each value as 16 bits. That comes to 198 bytes, the gear size the
    // recorder logs.
    Bytes& gear(const BikeGear& g)
    {
        for (uint16_t v : g.riderItems)
            u16(v);
        for (const auto& pair : g.riderColors)
            u16(pair[0]).u16(pair[1]);
        for (uint16_t v : g.bikeParts)
            u16(v);
        for (const auto& pair : g.bikePartColors)
            u16(pair[0]).u16(pair[1]);
        return *this;
    }
    Bytes& zeros(int n)
    {
        data.insert(data.end(), static_cast<size_t>(n), 0);
        return *this;
    }
    // One run is five bytes, the word and then how often it repeats. The count is a single byte,
    // hence the limit of 255 for a run.
    Bytes& run(uint32_t word, uint8_t length) { return u32(word).u8(length); }
};

// A record of the current layout: header without adjustments, bike 4 with an empty gear record.
Bytes recordHead(int32_t version, int32_t length)
{
    // The head is 218 bytes: version, multiplayer kind, number of adjustments and bike type id (4
    // bytes each), the 198 bytes of gear and the record length. Adjustment pairs, 8 bytes each,
    // would stand between their count and the bike type id.
    Bytes b;
    b.i32(version).i32(0).i32(0).i32(4).gear(BikeGear()).i32(length);
    return b;
}

// Gives the record tests a recorder without a track, together with ways to go round its own
// writer: raw bytes can be compressed for it to read, and what it compressed can be decoded
// without its reader.
class InputRecords : public testing::Test {
protected:
    // The engine's encoder over raw record bytes, into the recorder's compressed buffer.
    void loadCompressed(const std::vector<uint8_t>& raw)
    {
        kz::compression::CompressorLZMA lzma;
        const int size = lzma.compressToBuffer(raw.data(), static_cast<int>(raw.size()), m_recorder.getCompressed(),
                                               UserInputRecorder::kCompressedCapacity, 255, 127);
        // A failed ASSERT leaves just this helper, not the test that called it, and the compressed
        // size then stays as it was.
        ASSERT_GT(size, 0);
        m_recorder.setCompressedSize(size);
    }
    std::vector<uint8_t> decodedRecord() const
    {
        // The output has the size of the recorder's scratch. A decode that fails with a negative
        // size is turned into an empty vector, which makes the comparison fail instead of asking
        // resize for an enormous length.
        std::vector<uint8_t> out(UserInputRecorder::kScratchSize);
        kz::compression::CompressorLZMA lzma;
        const int size = lzma.decompressToBuffer(m_recorder.getCompressed(), m_recorder.getCompressedSize(), out.data(),
                                                 static_cast<int>(out.size()), 127);
        out.resize(static_cast<size_t>(std::max(size, 0)));
        return out;
    }
    std::vector<uint8_t> scratch() const
    {
        // The raw record as compressRecord() built it before the LZMA step, so the layout can be
        // checked apart from the compression.
        return {m_recorder.getScratch(), m_recorder.getScratch() + m_recorder.getScratchSize()};
    }
    // A known word in every slot, so that a change anywhere shows.
    void fillPattern()
    {
        // The multiplier is odd, so modulo 2^32 each slot gets a different word. A word copied
        // into the wrong slot is noticed as well as one overwritten.
        for (int32_t i = 0; i < UserInputRecorder::kMaxTicks; ++i)
            m_recorder.ticks()[i] = static_cast<uint32_t>(i) * 2654435761u;
    }
    bool patternIntact() const
    {
        for (int32_t i = 0; i < UserInputRecorder::kMaxTicks; ++i)
            if (m_recorder.getTickWord(i) != static_cast<uint32_t>(i) * 2654435761u)
                return false;
        return true;
    }

    // Declared before the recorder, which keeps its address: members are built in this order and
    // destroyed in the reverse one.
    kz::event::EventManager m_events;
    RecorderProbe m_recorder{&m_events};
};

TEST_F(InputRecords, RunsOfAtMost255BehindTheHeader)
{
    LogCapture log;
    // 300 equal words are more than one run can count, so they must be split into 255 and 45.
    m_recorder.setWords(std::vector<uint32_t>(300, 0x01ABCDEFu));
    ASSERT_TRUE(m_recorder.compressRecord());
    Bytes expected = recordHead(260, 300);
    // Without a track the bike type id and the gear record are empty.
    std::memset(expected.data.data() + 12, 0, 4);
    // The two runs add 10 bytes to the 218 of the head, which is the 228 in the last log line
    // expected below.
    expected.run(0x01ABCDEFu, 255).run(0x01ABCDEFu, 45);
    EXPECT_EQ(scratch(), expected.data);
    EXPECT_EQ(decodedRecord(), expected.data);
    zvtest::expectInOrder(log.finish(), {"comp headersize 12\n", "gear size = 198\n", "RLE pack start, recordLength 300\n",
                                         "RLE end\n", "/228/1418\r\n"});
}

TEST_F(InputRecords, TickAdjustmentsGrowTheHeader)
{
    LogCapture quiet;
    m_recorder.setWords({5, 5, 6});
    // Adjustments are kept by tick, so three calls leave two entries: the 9 given last for tick
    // 100 and the 7 for tick 200.
    m_recorder.addTickAdjustment(100, 5);
    m_recorder.addTickAdjustment(200, 7);
    m_recorder.addTickAdjustment(100, 9); // replaces the first
    ASSERT_TRUE(m_recorder.compressRecord());
    const std::vector<uint8_t> record = scratch();
    // 234 is the head of 218 bytes with two pairs of 8 bytes. The 10 after it are two runs, the
    // word 5 twice and the word 6 once.
    ASSERT_EQ(record.size(), 234u + 10u);
    kz::ByteReader in(record.data(), static_cast<int>(record.size()));
    EXPECT_EQ(in.i32(), 260);
    in.i32();
    ASSERT_EQ(in.i32(), 2);
    // Collected in a map so that the test does not depend on the order in which the recorder
    // writes the pairs.
    std::map<int32_t, int32_t> pairs;
    for (int i = 0; i < 2; ++i) {
        const int32_t tick = in.i32();
        pairs[tick] = in.i32();
    }
    EXPECT_EQ(pairs, (std::map<int32_t, int32_t>{{100, 9}, {200, 7}}));
    // Skips the bike type id (4 bytes) and the gear record (198), which puts the reader at the
    // record length.
    in.skip(202);
    EXPECT_EQ(in.i32(), 3);
    EXPECT_EQ(in.position(), 234);
    // The logged header size counts the three leading numbers and the pairs: 12 + 2 * 8 = 28.
    // Without adjustments it is 12.
    EXPECT_NE(quiet.finish().find("comp headersize 28\n"), std::string::npos);
}

TEST_F(InputRecords, CompressedRecordReadsBackWordForWord)
{
    LogCapture quiet;
    std::mt19937 random(11);
    std::vector<uint32_t> words;
    // Runs are 1 to 400 words long, so some fit one stored run and others must be split at 255.
    // The mask keeps bits 0 to 24 and with them the two unused bits 13 and 14: a record stores
    // words whole, not field by field.
    while (words.size() < 5000) {
        const uint32_t word = random() & 0x01FFFFFFu;
        words.insert(words.end(), 1 + random() % 400, word);
    }
    // The last run may go past 5000, so the surplus is cut off.
    words.resize(5000);
    m_recorder.setWords(words);
    ASSERT_TRUE(m_recorder.compressRecord());
    const int32_t size = m_recorder.getCompressedSize();
    // Words and length are wiped first, so the match below can come only from the decoded record
    // and not from what setWords() left behind.
    std::fill_n(m_recorder.ticks(), 5000, 0u);
    m_recorder.setRecordLength(0);
    ASSERT_TRUE(m_recorder.decompressRecord());
    EXPECT_EQ(m_recorder.getRecordLength(), 5000);
    EXPECT_EQ(m_recorder.getCompressedSize(), size);
    EXPECT_EQ(m_recorder.words(5000), words);
    EXPECT_NE(quiet.finish().find("decomp headersize 12\n"), std::string::npos);
}

TEST_F(InputRecords, BadRecordsAreRefusedWithoutTouchingTheWords)
{
    const auto garbage = [] {
        std::vector<uint8_t> bytes(200);
        std::mt19937 random(3);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    }();
    // The cases go from the outside in: compressed size, LZMA header, record header, then runs. In
    // "n reaching into the fixed fields" the data is 220 bytes, enough for a head without pairs
    // (218) but not for one pair more (226). In "pairs ending early" the runs give 5 of the 10
    // ticks promised.
    const struct {
        const char* what;
        // Raw record bytes to compress, or compressed bytes as they are.
        std::vector<uint8_t> bytes;
        bool compress;
        int32_t size; // -1: the bytes' size
    } cases[] = {
        {"size 0", {}, false, 0},
        {"size past the buffer", {}, false, 9000},
        {"LZMA garbage", garbage, false, -1},
        {"LZMA claiming more than the scratch", Bytes().u8(0x5D).u32(0x10000).u32(111601).zeros(40).data, false, -1},
        {"LZMA claiming nothing", Bytes().u8(0x5D).u32(0x10000).u32(0).zeros(40).data, false, -1},
        {"LZMA asking for a 4 GiB dictionary", Bytes().u8(0x5D).u32(0xFFFFFFFF).u32(300).zeros(40).data, false, -1},
        {"LZMA header cut short", Bytes().u8(0x5D).u32(0x10000).data, false, -1},
        {"version 258", recordHead(258, 1).run(7, 1).data, true, -1},
        {"shorter than the header", Bytes().i32(260).i32(0).data, true, -1},
        {"n past the data", Bytes().i32(260).i32(0).i32(20000).zeros(300).data, true, -1},
        {"n negative", Bytes().i32(260).i32(0).i32(-1).zeros(300).data, true, -1},
        {"n reaching into the fixed fields", Bytes().i32(260).i32(0).i32(1).i32(0).i32(0).zeros(200).data, true, -1},
        {"L above 111600", recordHead(260, 111601).run(7, 255).data, true, -1},
        {"L negative", recordHead(260, -1).run(7, 1).data, true, -1},
        {"pairs ending early", recordHead(260, 10).run(7, 5).data, true, -1},
        {"a pair cut short", recordHead(260, 10).run(7, 5).u32(8).data, true, -1},
        {"no pairs at all", recordHead(260, 1).data, true, -1},
    };
    for (const auto& c : cases) {
        fillPattern();
        // A length left from an earlier record, so that the 0 expected below shows the refusal
        // resetting it.
        m_recorder.setRecordLength(77);
        if (c.compress) {
            loadCompressed(c.bytes);
        } else {
            std::copy(c.bytes.begin(), c.bytes.end(), m_recorder.getCompressed());
            // An explicit size may disagree with the bytes: 0 and 9000 are tested without placing
            // any, since the size alone has to be enough for a refusal.
            m_recorder.setCompressedSize(c.size >= 0 ? c.size : static_cast<int32_t>(c.bytes.size()));
        }
        LogCapture log;
        EXPECT_FALSE(m_recorder.decompressRecord()) << c.what;
        EXPECT_EQ(m_recorder.getCompressedSize(), 0) << c.what;
        EXPECT_EQ(m_recorder.getRecordLength(), 0) << c.what;
        // Holds even for the record whose first run is good and whose second is missing. The runs
        // must therefore be checked to the end before the first word is written; decoding straight
        // into the tick words would leave half a replay there.
        EXPECT_TRUE(patternIntact()) << c.what;
        EXPECT_EQ(zvtest::countInLog(log.finish(), "Replay record refused: "), 1) << c.what;
    }
}

TEST_F(InputRecords, RunsOfZeroAddNothingAndLongRunsStopAtTheLength)
{
    // In the second case three 1s leave room for a single word, so the run of 255 gives one 2 and
    // the run of 9s is not used. Runs beyond the length are no reason to refuse a record, while
    // too few are.
    const struct {
        const char* what;
        Bytes record;
        std::vector<uint32_t> words;
    } cases[] = {
        {"a run of 0", recordHead(260, 3).run(1, 0).run(2, 3), {2, 2, 2}},
        {"a run past the length", recordHead(260, 4).run(1, 3).run(2, 255).run(9, 9), {1, 1, 1, 2}},
        {"an empty record", recordHead(260, 0), {}},
        {"the older header version", recordHead(259, 2).run(5, 2), {5, 5}},
    };
    for (const auto& c : cases) {
        LogCapture quiet;
        fillPattern();
        loadCompressed(c.record.data);
        ASSERT_TRUE(m_recorder.decompressRecord()) << c.what;
        const int32_t length = static_cast<int32_t>(c.words.size());
        EXPECT_EQ(m_recorder.getRecordLength(), length) << c.what;
        EXPECT_EQ(m_recorder.words(length), c.words) << c.what;
        // The slot just behind the record must still hold the pattern. This catches a long run
        // that writes on past the length.
        EXPECT_EQ(m_recorder.getTickWord(length), static_cast<uint32_t>(length) * 2654435761u) << c.what;
    }
}

// Fixed seeds: 30 minutes that change every tick, or alternate between two words, do not fit the
// scratch; many short runs of random words fit the scratch but not the LZMA buffer; 3 minutes that
// change every 10 ticks fit.
TEST_F(InputRecords, RecordsThatDoNotFitAreRefusedWholeNotCut)
{
    std::mt19937 random(20261214);
    // Each level is drawn in a statement of its own, which fixes the order of the draws and so the
    // words a seed gives. The levels stay in the ranges a word can hold, for example random() % 7
    // - 3 for -3 to 3; packTickWord() drops the button bits it does not keep.
    const auto randomWord = [&random] {
        Levels levels;
        levels.throttle = static_cast<int32_t>(random() % 8);
        levels.brake = static_cast<int32_t>(random() % 4);
        levels.leanX = static_cast<int32_t>(random() % 7) - 3;
        levels.leanY = static_cast<int32_t>(random() % 7) - 3;
        levels.lookX = static_cast<int32_t>(random() % 7) - 3;
        levels.lookY = static_cast<int32_t>(random() % 7) - 3;
        return UserInputRecorder::packTickWord(levels, static_cast<uint16_t>(random()));
    };
    const auto changingEvery = [&randomWord](int32_t ticks, int32_t step) {
        std::vector<uint32_t> words;
        // randomWord() is called once for each insert, so its word fills a whole step and makes a
        // run. The resize cuts a last step that goes past the wanted number of ticks.
        while (static_cast<int32_t>(words.size()) < ticks)
            words.insert(words.end(), static_cast<size_t>(step), randomWord());
        words.resize(static_cast<size_t>(ticks));
        return words;
    };
    // These words repeat in a pattern LZMA would shrink well, but each run is one tick long and
    // costs five bytes. The 540000 bytes of runs are already too much for the scratch before LZMA
    // is reached.
    std::vector<uint32_t> alternating(108000);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 != 0 ? 0x00ABCDEFu : kNeutralWord;

    // At five bytes a run, 20000 changing words take 100218 bytes with the head and still fit the
    // scratch, so it is the compressed buffer that refuses them. The 10800 ticks changing every 10
    // make 1080 runs or so, about 5600 bytes.
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        bool fits;
    } cases[] = {
        {"30 minutes of random levels every tick", changingEvery(108000, 1), false},
        {"30 minutes alternating two words", alternating, false},
        {"20000 random words: the runs fit, LZMA does not", changingEvery(20000, 1), false},
        {"3 minutes changing every 10 ticks", changingEvery(10800, 10), true},
    };
    for (const auto& c : cases) {
        // A record from before, which a refused one must not leave behind as valid.
        m_recorder.setCompressedSize(100);
        m_recorder.setWords(c.words);
        const int32_t length = static_cast<int32_t>(c.words.size());
        LogCapture log;
        EXPECT_EQ(m_recorder.compressRecord(), c.fits) << c.what;
        const std::string text = log.finish();
        // Checked for both outcomes: a failed compressRecord() must leave the ridden words and
        // their length as they were.
        EXPECT_EQ(m_recorder.words(length), c.words) << c.what;
        EXPECT_EQ(m_recorder.getRecordLength(), length) << c.what;
        if (!c.fits) {
            EXPECT_EQ(m_recorder.getCompressedSize(), 0) << c.what;
            EXPECT_NE(text.find("Replay of " + std::to_string(length) + " ticks does not fit\n"), std::string::npos)
                << c.what;
            EXPECT_EQ(text.find("Record size"), std::string::npos) << c.what;
            continue;
        }
        ASSERT_GT(m_recorder.getCompressedSize(), 0) << c.what;
        LogCapture quiet;
        std::fill_n(m_recorder.ticks(), length, 0u);
        ASSERT_TRUE(m_recorder.decompressRecord()) << c.what;
        EXPECT_EQ(m_recorder.words(length), c.words) << c.what;
    }
}

// ---- Replay set-up ----

// The catalogue's bike 4 is usable, bike 5 is not; the track's first local bike takes the replay's.
class ReplaySetup : public BikeCatalogueFixture {
protected:
    void SetUp() override
    {
        BikeCatalogueFixture::SetUp();
        // The recorder reaches the bikes through the game's current track, so the track is put
        // there before a test sets up a replay, and taken away again before the base fixture tears
        // down.
        GameBase::getInstance()->m_pTrack = m_track.get();
        LogCapture quiet;
        m_bike = m_track->addLocalBike(0);
        m_bike->setBikeSettings(4, BikeGear());
    }
    void TearDown() override
    {
        GameBase::getInstance()->m_pTrack = nullptr;
        BikeCatalogueFixture::TearDown();
    }
    // The record's bytes where a decompressed record would be.
    bool place(const Bytes& record)
    {
        // Puts uncompressed bytes into the scratch, where setupReplayVariables() and
        // getRecordBikeId() look for them. Tests with an older or damaged record ignore the answer
        // of parseRecord() and check what those two make of the bytes.
        std::copy(record.data.begin(), record.data.end(), m_recorder.getScratch());
        return m_recorder.parseRecord(static_cast<int32_t>(record.data.size()));
    }
    // One value in each of the four gear arrays, each made of two different bytes. Swapped bytes,
    // a missing array or arrays in the wrong order all give gear that compares unequal.
    static BikeGear someGear()
    {
        BikeGear gear;
        gear.riderItems[0] = 0x1234;
        gear.riderColors[11][1] = 0xBEEF;
        gear.bikeParts[20] = 0x0F0E;
        gear.bikePartColors[3][0] = 0x8001;
        return gear;
    }

    kz::event::EventManager m_events;
    RecorderProbe m_recorder{&m_events};
    Bike* m_bike = nullptr;
};

TEST_F(ReplaySetup, BothLayoutsGiveTheFirstBikeItsTypeAndGear)
{
    const BikeGear gear = someGear();
    {
        // The older layout: the bike type id first, then the gear record.
        LogCapture log;
        // A leftover from an earlier replay. The older layout has no adjustments, so setting it up
        // must clear this one; otherwise it would move the clock of a replay it does not belong
        // to.
        m_recorder.addTickAdjustment(3, 3);
        place(Bytes().i32(4).gear(gear));
        // The bike is first given another type and empty gear, so that type 4 and the gear found
        // afterwards must have come from the record.
        m_bike->setBikeSettings(5, BikeGear());
        ASSERT_TRUE(m_recorder.setupReplayVariables());
        EXPECT_EQ(m_bike->getBikeId(), 4);
        EXPECT_EQ(m_bike->getBikeGear(), gear);
        EXPECT_EQ(m_recorder.getMultiplayerKind(), 0);
        EXPECT_TRUE(m_recorder.getTickAdjustments().isEmpty());
        zvtest::expectInOrder(log.finish(), {"Try setup replay variables (mode 0)\n", "using bike 4 for replay\n"});
    }
    {
        LogCapture quiet;
        // The first number tells the layouts apart: 4 above was a bike type id, 260 here is a
        // version. Then come multiplayer kind 1, two pairs (4 ticks at tick 60, 111600 at tick
        // 900), the bike, its gear, the length and one run.
        ASSERT_TRUE(place(Bytes().i32(260).i32(1).i32(2).i32(60).i32(4).i32(900).i32(111600).i32(4).gear(gear).i32(1).run(kNeutralWord, 1)));
        m_bike->setBikeSettings(5, BikeGear());
        ASSERT_TRUE(m_recorder.setupReplayVariables());
        EXPECT_EQ(m_bike->getBikeId(), 4);
        EXPECT_EQ(m_bike->getBikeGear(), gear);
        EXPECT_EQ(m_recorder.getMultiplayerKind(), 1);
        EXPECT_EQ(m_recorder.getTickAdjustment(60), 4);
        EXPECT_EQ(m_recorder.getTickAdjustment(900), 111600);
        // A tick without an adjustment answers 0, so the caller can add the result without asking
        // first.
        EXPECT_EQ(m_recorder.getTickAdjustment(61), 0);
    }
}

// The bike type a record names, as a race ridden by the record starts with it: -1 for a record
// too short for its head.
TEST_F(ReplaySetup, TheRecordNamesTheBikeItWasRiddenWith)
{
    // Type 77 is returned although the catalogue does not have it: getRecordBikeId() just reads,
    // and setupReplayVariables() is what checks the type. The two damaged records claim more than
    // their bytes hold; 3000 pairs alone would need 24000.
    const struct {
        const char* what;
        Bytes record;
        int32_t bike;
    } cases[] = {
        {"the older layout", Bytes().i32(4).gear(BikeGear()), 4},
        {"the current layout", Bytes().i32(260).i32(1).i32(1).i32(60).i32(4).i32(77).gear(BikeGear()).i32(0), 77},
        {"cut in its gear", Bytes().i32(260).i32(0).i32(0).i32(4).zeros(20), -1},
        {"adjustments past the data", Bytes().i32(260).i32(0).i32(3000).i32(4).gear(BikeGear()).i32(0), -1},
    };
    for (const auto& c : cases) {
        LogCapture quiet;
        place(c.record);
        EXPECT_EQ(m_recorder.getRecordBikeId(), c.bike) << c.what;
    }
}

TEST_F(ReplaySetup, UnknownBikesAndClockMovingAdjustmentsAreRefused)
{
    // The count n is given apart from the pairs, so a case can claim 30000 adjustments and store
    // none.
    const auto current = [](int32_t n, std::vector<std::pair<int32_t, int32_t>> pairs, int32_t bike) {
        Bytes b;
        b.i32(260).i32(0).i32(n);
        for (const auto& [tick, ticks] : pairs)
            b.i32(tick).i32(ticks);
        b.i32(bike).gear(BikeGear()).i32(0);
        return b;
    };
    // The cases with bad adjustments name the usable bike 4, so the bike type cannot be what gets
    // them refused.
    const struct {
        const char* what;
        Bytes record;
        const char* line;
    } cases[] = {
        {"an unknown bike type", current(0, {}, 77), "Replay bike type 77 is unknown\n"},
        {"a bike type without a usable configuration", current(0, {}, 5), "Replay bike type 5 is unknown\n"},
        {"an old record with an unknown bike", Bytes().i32(200).gear(BikeGear()), "Replay bike type 200 is unknown\n"},
        {"a negative bike type", current(0, {}, -4), "Replay bike type -4 is unknown\n"},
        {"an adjustment of 200000 ticks", current(1, {{50, 200000}}, 4), "out of range"},
        {"an adjustment at tick 200000", current(1, {{200000, 5}}, 4), "out of range"},
        {"a negative adjustment", current(1, {{50, -5}}, 4), "out of range"},
        {"n past the data", current(30000, {}, 4), "run past the record"},
        {"an old record cut short", Bytes().i32(4).zeros(100), "too short"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        place(c.record);
        // The bike starts with gear that none of the records carry. If a refused record had been
        // applied even in part, the comparisons below would show it.
        m_bike->setBikeSettings(4, someGear());
        // Must be gone after the refusal too: a refused replay may not leave the previous one's
        // clock adjustments in force.
        m_recorder.addTickAdjustment(1, 1);
        EXPECT_FALSE(m_recorder.setupReplayVariables()) << c.what;
        EXPECT_EQ(m_bike->getBikeId(), 4) << c.what;
        EXPECT_EQ(m_bike->getBikeGear(), someGear()) << c.what;
        EXPECT_TRUE(m_recorder.getTickAdjustments().isEmpty()) << c.what;
        const std::string text = log.finish();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("using bike 4"), std::string::npos) << c.what;
    }
}

// A record written by the recorder names the first local bike's type and carries its gear value by
// value, as the engine's decoder reads it.
TEST_F(ReplaySetup, RecordMatchesTheLayoutByteForByte)
{
    LogCapture quiet;
    m_bike->setBikeSettings(4, someGear());
    m_recorder.setWords({kNeutralWord, kNeutralWord, 0x01000007u, kNeutralWord});
    m_recorder.startRecording();
    // The words are set again after startRecording(), so the record compressed below does not
    // depend on what a start does to the words or the length.
    m_recorder.setWords({kNeutralWord, kNeutralWord, 0x01000007u, kNeutralWord});
    m_recorder.addTickAdjustment(50, 3);
    ASSERT_TRUE(m_recorder.compressRecord());
    Bytes expected;
    expected.i32(260).i32(0).i32(1).i32(50).i32(3).i32(4).gear(someGear()).i32(4);
    // The neutral word returns after one other word and gets a run of its own: equal words are
    // joined only while they follow each other.
    expected.run(kNeutralWord, 2).run(0x01000007u, 1).run(kNeutralWord, 1);
    std::vector<uint8_t> decoded(UserInputRecorder::kScratchSize);
    kz::compression::CompressorLZMA lzma;
    const int size = lzma.decompressToBuffer(m_recorder.getCompressed(), m_recorder.getCompressedSize(), decoded.data(),
                                             static_cast<int>(decoded.size()), 127);
    ASSERT_GT(size, 0);
    decoded.resize(static_cast<size_t>(size));
    EXPECT_EQ(decoded, expected.data);
    // The record sets its own bike up again.
    m_bike->setBikeSettings(5, BikeGear());
    // The order matters: decompressRecord() fills the scratch with the record, and
    // setupReplayVariables() takes the bike, gear and adjustments from there.
    ASSERT_TRUE(m_recorder.decompressRecord());
    ASSERT_TRUE(m_recorder.setupReplayVariables());
    EXPECT_EQ(m_bike->getBikeId(), 4);
    EXPECT_EQ(m_bike->getBikeGear(), someGear());
    EXPECT_EQ(m_recorder.getTickAdjustment(50), 3);
}

// ---- The race tick ----

class PlaybackCounter : public IPlaybackListener {
public:
    void onPlaybackStarted() override { ++started; }
    void onPlaybackFinished() override { ++finished; }
    void onPlaybackInput(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override
    {
        inputs.push_back({a, b, c, d, e, f});
    }
    int started = 0;
    int finished = 0;
    std::vector<std::vector<int32_t>> inputs;
};

namespace pad = platform::pad;

// Scripted pad 0 through the pad provider and a real control mapper, a track whose bike number 0
// rides on controller 0, and the recorder listing the pads as its input users.
class RecorderTick : public testing::Test {
protected:
    // The scripted pads replace the real source before the provider is added, and the first update
    // runs with pad 0 set, so that its device is listed. The bindings need that device's id and
    // therefore come after the search for it.
    void SetUp() override
    {
        m_game.adopt(m_track);
        m_previousSource = pad::setPadSource(&m_pads);
        kz::event::resetXboxPads();
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
        ASSERT_TRUE(m_events.addProvider(new kz::event::XboxEventProvider()));
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        m_previousMapper = kz::controls::GameControlMapper::getGlobal();
        kz::controls::GameControlMapper::setGlobal(&m_mapper);
        m_pads.setState(0, pad::PadState());
        kz::event::setPollAllXboxPads(true);
        m_events.update();
        const kz::event::DeviceInfo* device = nullptr;
        for (const kz::event::DeviceInfo* d : m_events.getDevices())
            if (d->getClass() == kz::event::DeviceInfo::ClassGamepad && d->getUser() == 0)
                device = d;
        ASSERT_NE(device, nullptr);
        // Riding controls: 4 bail out (A), 6 respawn (Y), 8 restart (X), 15 (B); throttle and brake
        // on the triggers, the lean stick on the left stick.
        const std::pair<uint32_t, uint32_t> bindings[] = {{4, 10}, {6, 7},   {8, 8},   {15, 9},
                                                          {21, 27}, {20, 26}, {16, 22}, {17, 23}};
        for (const auto& [game, control] : bindings)
            m_mapper.bind(game, device->getId(), control);
        LogCapture quiet;
        m_bike = m_track.addLocalBike(0);
        m_bike->setBikeNumber(0);
        TrackTestAccess::allowBikeInput(m_track);
        m_recorder.addPlaybackListener(m_listener);
        // Added a second time on purpose: the tests expect one call for each start, finish and
        // input, so a listener registered twice must still be told once.
        m_recorder.addPlaybackListener(m_listener);
    }
    void TearDown() override
    {
        // The global mapper is put back before m_mapper is destroyed with the fixture, and the
        // providers are deleted while the scripted pads are still the source they read.
        kz::controls::GameControlMapper::setGlobal(m_previousMapper);
        m_events.deleteProviders();
        pad::setPadSource(m_previousSource);
        kz::event::resetXboxPads();
    }

    static pad::PadState padState(uint16_t buttons, uint8_t leftTrigger = 0, uint8_t rightTrigger = 0, int16_t lx = 0,
                                  int16_t ly = 0)
    {
        // Counts on through all tests, so each state made here has a packet number of its own and
        // is not mistaken for the one before it.
        static uint32_t packet = 0;
        pad::PadState state;
        state.packetNumber = ++packet;
        state.buttons = buttons;
        state.leftTrigger = leftTrigger;
        state.rightTrigger = rightTrigger;
        state.thumbLX = lx;
        state.thumbLY = ly;
        return state;
    }
    // One race tick at the track's tick counter with the pad in the state; the counter moves on.
    const RecorderProbe::Fed* step(const pad::PadState& state)
    {
        // The order is that of a race: the new pad state, the event update that carries it to the
        // mapper, the recorder's tick, then the counter. As the counter moves last, the first step
        // after start() uses slot 0. The result is null when the tick fed nothing for controller
        // 0.
        m_pads.setState(0, state);
        m_events.update();
        const size_t before = m_recorder.fed.size();
        m_recorder.tick();
        TrackTestAccess::setRaceTicks(m_track, m_track.getRaceTicks() + 1);
        // The provider lists four pads; pad 0's input is the one the test drives.
        for (size_t i = before; i < m_recorder.fed.size(); ++i)
            if (m_recorder.fed[i].controller == 0)
                return &m_recorder.fed[i];
        return nullptr;
    }
    void start(bool playback)
    {
        LogCapture quiet;
        // Recording writes and playback reads at the track's race tick, so the counter has to be 0
        // before either starts, or the words would be off from slot 0.
        TrackTestAccess::setRaceTicks(m_track, 0);
        m_recorder.fed.clear();
        if (playback)
            m_recorder.startPlayback();
        else
            m_recorder.startRecording();
    }

    pad::ScriptedPadSource m_pads;
    pad::PadSource* m_previousSource = nullptr;
    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    kz::controls::GameControlMapper* m_previousMapper = nullptr;
    // The track asks its game (the program's logic clock, ...); it goes before the game.
    zvtest::StartedGame m_game;
    Track m_track{m_game.game->worldContext()};
    RecorderProbe m_recorder{&m_events};
    PlaybackCounter m_listener;
    Bike* m_bike = nullptr;
};

TEST_F(RecorderTick, LivePadInputIsReducedRecordedAndFedToTheBike)
{
    start(false);
    EXPECT_EQ(m_recorder.getInputUserCount(), 4);
    // Any value but 0 will do. Input that reaches the bike sets it back to 0, which is how the
    // test sees that the track passed it on.
    m_bike->m_idleTicks = 7;
    // Left trigger 200 lies between the brake thresholds 150 and 250, giving brake 2. Right
    // trigger 255 is throttle 7, and 32767 / 256 = 127 is lean 3.
    const RecorderProbe::Fed* fed = step(padState(0, 200, 255, 32767, 0));
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed->controller, 0);
    const Levels riding{7, 2, 3, 0, 0, 0};
    EXPECT_EQ(fed->levels, riding);
    EXPECT_EQ(m_recorder.getTickWord(0), UserInputRecorder::packTickWord(riding, 0));
    // The track handed the values to the bike of controller 0.
    EXPECT_EQ(m_bike->m_idleTicks, 0);

    fed = step(padState(0, 0, 100, -32768, 32767));
    ASSERT_NE(fed, nullptr);
    const Levels leaning{2, 0, -2, 2, 0, 0}; // the stick's corner lies on the circle
    EXPECT_EQ(fed->levels, leaning);
    EXPECT_EQ(m_recorder.getTickWord(1), UserInputRecorder::packTickWord(leaning, 0));

    // Idle: nothing is fed and nothing recorded.
    m_recorder.clear();
    // Slot 2 is the one this tick would have written. Comparing it before and after shows that an
    // idle recorder leaves the words alone even under full throttle.
    const uint32_t before = m_recorder.getTickWord(2);
    EXPECT_EQ(step(padState(0, 0, 255)), nullptr);
    EXPECT_EQ(m_recorder.getTickWord(2), before);
}

TEST_F(RecorderTick, ButtonsHeldAtAStartOrSuppressedGiveNoPressUntilReleased)
{
    using pad::button::A;
    using pad::button::B;
    using pad::button::X;
    using pad::button::Y;
    // A (0x8000), Y (0x2000) and B (0x0080) held as recording starts: only B is a press.
    m_pads.setState(0, padState(A | Y | B));
    // The buttons must already have reached the mapper when start() runs, since the start looks at
    // what is held at that moment.
    m_events.update();
    start(false);
    const RecorderProbe::Fed* fed = step(padState(A | Y | B));
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed->held, 0xA080);
    // At a start 0x8000 and 0x2000 count as held already, so a bail out or respawn button still
    // down from before does not fire on the first tick. The other buttons have no such rule.
    EXPECT_EQ(fed->pressed, 0x0080);
    fed = step(padState(0));
    EXPECT_EQ(fed->held, 0);
    fed = step(padState(A | Y));
    EXPECT_EQ(fed->pressed, 0xA000);

    // Resuming the game suppresses respawn and restart while they are held.
    step(padState(Y | X));
    m_recorder.suppressButtons(0x2000);
    m_recorder.suppressButtons(0x0020);
    // A suppressed button reads as up until it is really released, and each button is tracked
    // alone: X works again from the third row while Y, never let go, stays hidden until the fourth
    // row has released it.
    const std::tuple<uint16_t, uint16_t, uint16_t> ticks[] = {
        // pad, held, pressed
        {Y | X, 0, 0},
        {Y, 0, 0},           // X released: its suppression ends
        {Y | X, 0x0020, 0x0020},
        {X, 0x0020, 0},      // Y released
        {Y | X, 0x2020, 0x2000},
    };
    for (const auto& [buttons, held, pressed] : ticks) {
        // Read before the step, because step() moves the counter on and the word lies at the old
        // value.
        const int32_t tick = static_cast<int32_t>(m_track.getRaceTicks());
        fed = step(padState(buttons));
        ASSERT_NE(fed, nullptr);
        EXPECT_EQ(fed->held, held) << std::hex << buttons;
        EXPECT_EQ(fed->pressed, pressed) << std::hex << buttons;
        uint16_t recorded = 0;
        Levels levels;
        UserInputRecorder::unpackTickWord(m_recorder.getTickWord(tick), levels, recorded);
        // The word must agree with what was fed, or the replay would press a button the rider
        // never got. In the last row 0x2020 is held but 0x2000 recorded, as a word has no bit for
        // 0x0020.
        EXPECT_EQ(recorded, held & UserInputRecorder::kRecordedButtons) << std::hex << buttons;
    }
}

// While a replay plays, the game's camera looks around with controller 0's lean stick (riding
// controls 16 and 17) as the control mapper reads it; outside playback the stick steers the bike
// and the camera reads nothing.
TEST_F(RecorderTick, TheReplayCameraLooksWithControllerZerosStickOnlyInPlayback)
{
    // The camera asks the game's recorder whether a replay is playing, so the one under test is
    // put there. It is taken out at the end because the fixture destroys it.
    m_game.game->m_pUserInputRecorder = &m_recorder;
    GameCameraController camera;
    m_pads.setState(0, padState(0, 0, 0, 20000, -12000));
    m_events.update();
    int32_t sideways = 0;
    int32_t upwards = 0;
    start(false);
    EXPECT_FALSE(camera.replayLookControls(sideways, upwards)) << "recording";
    start(true);
    ASSERT_TRUE(camera.replayLookControls(sideways, upwards));
    EXPECT_EQ(sideways, m_mapper.getValue(0, GameCameraController::kReplayLookSidewaysControl));
    EXPECT_EQ(upwards, m_mapper.getValue(0, GameCameraController::kReplayLookUpwardsControl));
    EXPECT_GT(sideways, 7849) << "right of the look's dead zone";
    EXPECT_NE(upwards, 0);
    m_pads.setState(0, padState(0));
    m_events.update();
    ASSERT_TRUE(camera.replayLookControls(sideways, upwards));
    EXPECT_EQ(sideways, 0);
    EXPECT_EQ(upwards, 0);
    m_recorder.clear();
    EXPECT_FALSE(camera.replayLookControls(sideways, upwards)) << "idle";
    m_game.game->m_pUserInputRecorder = nullptr;
}

TEST_F(RecorderTick, PlaybackReplacesThePadAndEndsOnTheTickEqualToItsLength)
{
    const Levels first{5, 1, -2, 3, 1, -1};
    const Levels second{0, 3, 0, 0, 0, 0};
    m_recorder.setWords({UserInputRecorder::packTickWord(first, 0x8000 | 0x0040),
                         UserInputRecorder::packTickWord(second, 0xFFFF), kNeutralWord});
    start(true);
    EXPECT_EQ(m_listener.started, 1);
    // In playback resuming the game suppresses nothing.
    m_recorder.suppressButtons(0x2000);
    // The live pad is pushed to its limits on each tick, so that any of its input leaking into the
    // playback would change the levels or buttons compared below.
    const pad::PadState live = padState(pad::button::A, 255, 255, 32767, 32767);
    const RecorderProbe::Fed* fed = step(live);
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed->levels, first);
    EXPECT_EQ(fed->held, 0x8040);
    EXPECT_EQ(fed->pressed, 0x0040); // 0x8000 counts as held at the start
    fed = step(live);
    EXPECT_EQ(fed->levels, second);
    EXPECT_EQ(fed->held, UserInputRecorder::kRecordedButtons);
    step(live);
    // The first four numbers are throttle, brake, lean x and lean y. The last two are not the look
    // levels: the first tick looks (1, -1) but reports 1, 0, and the second looks (0, 0) but
    // reports 1, 1.
    EXPECT_EQ(m_listener.inputs, (std::vector<std::vector<int32_t>>{{5, 1, -2, 3, 1, 0}, {0, 3, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(m_listener.finished, 0);
    EXPECT_TRUE(m_recorder.isPlayingBack());

    // Tick 3 = the length: playback ends, once, and nothing more is fed.
    EXPECT_EQ(step(live), nullptr);
    EXPECT_EQ(m_listener.finished, 1);
    EXPECT_EQ(m_recorder.getMode(), UserInputRecorder::ModeIdle);
    EXPECT_EQ(step(live), nullptr);
    EXPECT_EQ(m_listener.finished, 1);
    EXPECT_EQ(m_listener.inputs.size(), 3u);
}

// The race tick drives the game's recorder, and the track's resets start and stop it.
TEST_F(RecorderTick, TheRaceTickAndTheTrackDriveTheGamesRecorder)
{
    GameBase* game = m_game.game;
    game->m_pUserInputRecorder = &m_recorder;
    {
        GameProcessor processor(m_track);
        LogCapture quiet;
        processor.init();
        m_track.setState(Track::StateStarted);
        quiet.finish();
        start(false);
        m_pads.setState(0, padState(0, 0, 255));
        m_events.update();
        LogCapture quietTick;
        processor.runTickLogic();
        quietTick.finish();
        // One race tick feeds each of the four listed pads once, in controller order. Only pad 0
        // is pressed, so entry 1 has throttle 0.
        ASSERT_EQ(m_recorder.fed.size(), 4u);
        EXPECT_EQ(m_recorder.fed[0].controller, 0);
        EXPECT_EQ(m_recorder.fed[0].levels.throttle, 7);
        EXPECT_EQ(m_recorder.fed[1].levels.throttle, 0);
        // The processor dies at the end of this block while the track lives on, so the track must
        // not keep it as a crash listener.
        m_track.removeCrashListener(&processor);
    }
    // A replay reset plays back and adds the ticks its recording added at the start; a plain reset
    // stops the recorder; a reset that starts recording records.
    TrackTestAccess::makeSceneObjectTable(m_track, 4096.0f);
    // Stored for tick 0, the race tick at which a reset to the start begins, so the replay reset
    // below finds it and starts the race at tick 5.
    m_recorder.addTickAdjustment(0, 5);
    const struct {
        uint32_t flags;
        int32_t mode;
        uint32_t raceTicks;
    } resets[] = {
        {Track::ResetReplay, UserInputRecorder::ModePlayback, 5},
        {0, UserInputRecorder::ModeIdle, 0},
        {Track::ResetStartRecording, UserInputRecorder::ModeRecording, 0},
    };
    // The multiplayer subsystem counts the ticks added, as the networked clock follows them.
    kz::mp::MultiplayerSubSystem multiplayer;
    kz::mp::MultiplayerSubSystem* before = kz::mp::MultiplayerSubSystem::getInstance();
    kz::mp::MultiplayerSubSystem::setInstance(&multiplayer);
    for (const auto& r : resets) {
        LogCapture log;
        m_track.reset(r.flags, nullptr);
        EXPECT_EQ(m_recorder.getMode(), r.mode) << r.flags;
        EXPECT_EQ(m_track.getRaceTicks(), r.raceTicks) << r.flags;
        // Compares two yes or no answers: the log line must be there after the replay reset and
        // must be missing after the other two.
        EXPECT_EQ(log.finish().find("Adjusting tick counter by 5 ticks\n") != std::string::npos, r.raceTicks == 5) << r.flags;
    }
    kz::mp::MultiplayerSubSystem::setInstance(before);
    // The three resets together add 5, so the ticks come from the replay reset alone.
    EXPECT_EQ(multiplayer.getTickTotal(), 5);
    EXPECT_EQ(m_listener.started, 1);
    game->m_pUserInputRecorder = nullptr;
}

// In a network race a checkpoint reset catches the recording up with real time: the ticks by which
// the program's logic clock is behind are added to the race ticks, stored for the replay and
// stepped onto the clock. A playback reads its ticks at the race tick and adds nothing.
TEST_F(RecorderTick, ANetworkCheckpointResetCatchesTheRecordingUpWithTheLogicClock)
{
    GameBase* game = m_game.game;
    game->m_pUserInputRecorder = &m_recorder;
    Program program;
    // Takes the program away from the game when the test ends, including when an ASSERT leaves it
    // early. It is declared after the program and so is destroyed before it, which keeps the game
    // from pointing at a dead one.
    struct Given {
        GameBase* game;
        Given(GameBase* g, Program& p) : game(g) { game->m_pProgram = &p; }
        ~Given() { game->m_pProgram = nullptr; }
    } given(game, program);
    program.getMainLoop().enter();
    TrackTestAccess::makeSceneObjectTable(m_track, 4096.0f);
    {
        LogCapture quiet;
        m_track.reset(Track::ResetStartRecording, nullptr);
    }
    ASSERT_TRUE(m_recorder.isRecording());
    TrackTestAccess::setGameType(m_track, Track::GameTypeGlobalMultiplayer);
    {
        LogCapture quiet;
        // Stepping the clock by -6 puts it six ticks behind real time, as if the race had stalled,
        // without the test having to wait.
        program.stepLogicTime(-6);
    }
    const uint32_t before = m_track.getRaceTicks();
    LogCapture log;
    m_track.reset(Track::ResetCheckpoint, nullptr);
    const std::string text = log.finish();
    // Real time moves on while the test runs: six ticks, or seven on a slow machine.
    const int32_t added = static_cast<int32_t>(m_track.getRaceTicks() - before);
    EXPECT_TRUE(added == 6 || added == 7) << added;
    EXPECT_NE(text.find("Adjusting tick counter by " + std::to_string(added) + " ticks\n"), std::string::npos) << text;
    // Stored under the race tick at which the reset happened, before the ticks were added. That is
    // the tick a playback will be at when it has to make the same jump.
    EXPECT_EQ(m_recorder.getTickAdjustment(static_cast<int32_t>(before)), added);
    // The same number of ticks was stepped onto the clock. Otherwise the next checkpoint reset
    // would add them a second time.
    EXPECT_EQ(program.logicTicksBehind(), 0);

    // Playing back: nothing to catch up.
    m_recorder.setWords({kNeutralWord, kNeutralWord, kNeutralWord});
    start(true);
    ASSERT_TRUE(m_recorder.isPlayingBack());
    {
        LogCapture quiet;
        // The clock is put behind again, so the 0 ticks logged below come from the playback rule
        // and not from a clock that had nothing to catch up.
        program.stepLogicTime(-6);
    }
    LogCapture playbackLog;
    m_track.reset(Track::ResetCheckpoint, nullptr);
    const std::string playbackText = playbackLog.finish();
    EXPECT_NE(playbackText.find("Adjusting tick counter by 0 ticks\n"), std::string::npos) << playbackText;
    EXPECT_EQ(m_track.getRaceTicks(), 0u);
    game->m_pUserInputRecorder = nullptr;
}

} // namespace user_input_recorder_test
