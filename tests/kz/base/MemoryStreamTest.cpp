/*
 * Exercises a byte stream that keeps one buffer with a read position and a write position, where
 * the unread bytes are those between the two. The tests build small streams, move data or
 * positions, then check both the return value and the state left behind, because a refused call
 * has to leave the stream as it was. Two helpers carry much of the checking: one compares
 * capacity, positions and remaining count in one go, the other copies out the unread bytes without
 * consuming them. Table-driven tests build a fresh stream for each case, so cases do not depend on
 * their order.
 */
#include "kz/base/kzMemoryStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kz::BaseStream;
using kz::MemoryStream;

// Byte i holds seed + i, cut to eight bits, so a byte's value tells where it came from: after
// three bytes of sequence(10) are read, the rest equals sequence(7, 3).
Bytes sequence(int n, int seed = 0) {
    Bytes bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(seed + i);
    }
    return bytes;
}

// Returns a copy, so the result stays usable after a later write replaces the stream's block. Read
// position is left alone, which lets a test call this between other steps. A null pointer from
// getReadBuffer means nothing is unread and becomes an empty vector.
Bytes unread(MemoryStream& stream) {
    int available = 0;
    const unsigned char* data = stream.getReadBuffer(available);
    return data ? Bytes(data, data + available) : Bytes();
}

// The expected state in the order used by the brace lists: {40, 0, 20, 20} is 40 bytes of room,
// nothing read, 20 written, 20 unread. For a consistent stream remaining equals writePosition
// minus readPosition.
struct Shape {
    int capacity;
    int readPosition;
    int writePosition;
    int remaining;
};

void expectShape(MemoryStream& stream, const Shape& shape, const char* what) {
    EXPECT_EQ(stream.getCapacity(), shape.capacity) << what;
    EXPECT_EQ(stream.getReadPosition(), shape.readPosition) << what;
    EXPECT_EQ(stream.getWritePosition(), shape.writePosition) << what;
    EXPECT_EQ(stream.getRemaining(), shape.remaining) << what;
}

} // namespace

TEST(MemoryStream, ConstructorsSetUpTheirBuffers) {
    MemoryStream byDefault;
    EXPECT_TRUE(byDefault.isValid());
    EXPECT_TRUE(byDefault.isGrowable());
    expectShape(byDefault, {16, 0, 0, 0}, "default");

    MemoryStream fixed(100, false, BaseStream::FLAG_BINARY);
    EXPECT_FALSE(fixed.isGrowable());
    EXPECT_TRUE(fixed.isBinary());
    expectShape(fixed, {100, 0, 0, 0}, "fixed");

    // With no capacity and no permission to grow there is no buffer at all, so the stream is
    // invalid and a write reports 0 bytes.
    MemoryStream none(0, false, 0);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.write("a", 1), 0);
    EXPECT_EQ(none.getReadPointer(), nullptr);

    // The stated size of 8 must not be believed when the block is null, otherwise reads would go
    // through a null pointer.
    MemoryStream nullBlock(nullptr, 8, 0);
    EXPECT_FALSE(nullBlock.isValid());
    EXPECT_EQ(nullBlock.getRemaining(), 0);
}

// The growth points: twice (unread + new), at least 16, unread bytes first, read bytes dropped.
TEST(MemoryStream, GrowsToTwiceUnreadPlusNewKeepingUnreadBytesFirst) {
    MemoryStream stream;
    const Bytes first = sequence(20);
    EXPECT_EQ(stream.write(first.data(), 20), 20);
    // The first 16 bytes of room cannot take 20, so the new capacity is 2 * (0 + 20) = 40.
    expectShape(stream, {40, 0, 20, 20}, "after 20");

    unsigned char head[5];
    EXPECT_EQ(stream.read(head, 5), 5);
    const Bytes second = sequence(30, 100);
    EXPECT_EQ(stream.write(second.data(), 30), 30);
    // Only 20 bytes are free for the 30 new ones. The 15 unread bytes move to the front, giving 2
    // * (15 + 30) = 90 and a write position of 45.
    expectShape(stream, {90, 0, 45, 45}, "after reading 5 and writing 30");
    Bytes expected(first.begin() + 5, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(unread(stream), expected);

    MemoryStream empty(0, true, 0);
    EXPECT_EQ(empty.write("abc", 3), 3);
    // Doubling gives only 2 * (0 + 3) = 6, so the minimum of 16 applies.
    expectShape(empty, {16, 0, 3, 3}, "growth from no buffer");
}

TEST(MemoryStream, FixedStreamRefusesWhatDoesNotFitAndChangesNothing) {
    MemoryStream fixed(4, false, 0);
    EXPECT_EQ(fixed.write("abc", 3), 3);
    // One byte is free and two are offered: the write is all or nothing, so not even 'd' is
    // stored.
    EXPECT_EQ(fixed.write("de", 2), 0);
    expectShape(fixed, {4, 0, 3, 3}, "fixed");
    // Filling the buffer to its last byte is allowed.
    EXPECT_EQ(fixed.write("d", 1), 1);
    EXPECT_EQ(fixed.write("", 0), 0);
    EXPECT_EQ(fixed.write(nullptr, 3), 0);
    EXPECT_EQ(fixed.write("x", -1), 0);
    EXPECT_EQ(unread(fixed), (Bytes{'a', 'b', 'c', 'd'}));
}

TEST(MemoryStream, OversizedWriteIsRefusedWithoutTouchingTheSource) {
    MemoryStream stream;
    stream.write("0123456789", 10);
    const char small[4] = "abc";
    // A count that cannot fit any int-sized buffer is refused before a byte is read.
    EXPECT_EQ(stream.write(small, INT_MAX), 0);
    // Adding INT_MAX to the 10 unread bytes would overflow an int, so the size check must reject
    // the count without wrapping round to a small or negative number.
    EXPECT_EQ(stream.getRemaining(), 10);
    EXPECT_EQ(stream.getCapacity(), 16);
}

TEST(MemoryStream, CallerBlockIsReadOnceAndNeverGrows) {
    unsigned char* block = new unsigned char[8];
    std::memcpy(block, "ABCDEFGH", 8);
    {
        // Owned: the stream frees the block (a leak or double free shows under the sanitizer).
        MemoryStream stream(block, 8, 0);
        EXPECT_FALSE(stream.isGrowable());
        // A caller's block counts as fully written from the start, so its write position is
        // already at the end and there is no room.
        EXPECT_EQ(stream.write("x", 1), 0);
        // Zero-filled and larger than the block, so the eight bytes read are followed by a
        // terminator for the string comparison.
        char out[16] = {};
        EXPECT_EQ(stream.read(out, 16), 8);
        EXPECT_STREQ(out, "ABCDEFGH");
        EXPECT_EQ(stream.read(out, 1), 0);
    }

    unsigned char borrowed[3] = {7, 8, 9};
    {
        MemoryStream stream(borrowed, 3, BaseStream::FLAG_NOT_OWNER);
        EXPECT_EQ(unread(stream), (Bytes{7, 8, 9}));
        // Making room moves to an owned block; the borrowed one is left alone.
        EXPECT_TRUE(stream.ensureFree(5));
        EXPECT_NE(stream.getData(), borrowed);
        EXPECT_EQ(stream.write("\x0A", 1), 1);
        EXPECT_EQ(unread(stream), (Bytes{7, 8, 9, 10}));
    }
    // Checked after the stream is destroyed: neither the move to a new block nor the destructor
    // may free or alter borrowed memory.
    EXPECT_EQ(borrowed[0], 7);
}

TEST(MemoryStream, ReadsAreCutToWhatIsAvailable) {
    MemoryStream stream(BaseStream::FLAG_BINARY);
    stream.writeUInt16(3);
    stream.write("abc", 3);
    // A length read from the data that claims more than is there delivers only what is there.
    char name[1000];
    unsigned short claimed = 0;
    stream.readUInt16(claimed);
    EXPECT_EQ(claimed, 3);
    EXPECT_EQ(stream.read(name, 1000), 3);
    EXPECT_EQ(stream.read(name, 1), 0);
    EXPECT_EQ(stream.read(nullptr, 5), 0);
    EXPECT_EQ(stream.read(name, -1), 0);
}

TEST(MemoryStream, ReadPositionStaysInsideTheWrittenData) {
    struct Case {
        int position;
        bool ok;
        int remaining;
    };
    // Valid positions run from 0 up to and including the write position, 10 here. A refused one
    // leaves the position at 3, hence 10 - 3 = 7 remaining.
    const Case cases[] = {{0, true, 10}, {4, true, 6}, {10, true, 0}, {11, false, 7},
                          {-1, false, 7}, {INT_MAX, false, 7}, {INT_MIN, false, 7}};
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.write(sequence(10).data(), 10);
        stream.setReadPosition(3);
        EXPECT_EQ(stream.setReadPosition(c.position), c.ok) << c.position;
        EXPECT_EQ(stream.getRemaining(), c.remaining) << c.position;
    }
}

TEST(MemoryStream, SeekOnEachSide) {
    struct Case {
        bool readSide;
        int offset;
        // 0 counts from the start, 1 from the current position and 2 from the end of the written
        // data; 9 stands for an unknown origin and is refused.
        int origin;
        bool ok;
        // Where the side under test ends up; after a refusal that is its starting point, 3 for
        // reading or 10 for writing. The write side may move between the read position and the
        // capacity: 10 - 7 = 3 and 10 + 6 = 16 pass, 10 - 8 = 2 and 10 + 7 = 17 do not. INT_MAX
        // from the current position must be refused without overflowing.
        int position;
    };
    // 10 bytes written, 3 of them read; room for 16.
    const Case cases[] = {
        {true, -4, 2, true, 6},    {true, 2, 1, true, 5},   {true, 1, 0, true, 1},
        {true, 1, 2, false, 3},    {true, 0, 9, false, 3},  {true, INT_MAX, 1, false, 3},
        {false, -4, 2, true, 6},   {false, 6, 2, true, 16}, {false, 7, 2, false, 10},
        {false, -8, 1, false, 10}, {false, -7, 1, true, 3}, {false, 12, 0, true, 12},
        {false, 0, 9, false, 10},  {false, INT_MAX, 1, false, 10},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.write(sequence(10).data(), 10);
        unsigned char skip[3];
        stream.read(skip, 3);
        if (c.readSide) {
            EXPECT_EQ(stream.seekRead(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
            EXPECT_EQ(stream.getReadPosition(), c.position) << c.offset << "/" << c.origin;
        } else {
            EXPECT_EQ(stream.seekWrite(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
            EXPECT_EQ(stream.getWritePosition(), c.position) << c.offset << "/" << c.origin;
        }
        EXPECT_EQ(stream.getRemaining(), stream.getWritePosition() - stream.getReadPosition());
    }
    // Through the interfaces, `seek` reaches each side's own positioning.
    MemoryStream stream;
    stream.write(sequence(10).data(), 10);
    kz::InputStream& in = stream;
    kz::OutputStream& out = stream;
    // The write side moves first, from 10 to 5, which also moves the end the next seek counts
    // from: 5 - 2 = 3.
    EXPECT_TRUE(out.seek(-5, kz::OutputStream::SEEK_FROM_CURRENT));
    EXPECT_TRUE(in.seek(-2, kz::InputStream::SEEK_FROM_END));
    EXPECT_EQ(stream.getReadPosition(), 3);
    EXPECT_EQ(stream.getWritePosition(), 5);
}

TEST(MemoryStream, WritePositionPastTheDataExposesZeroesNotOldMemory) {
    MemoryStream stream(64, false, 0);
    stream.write("ab", 2);
    EXPECT_TRUE(stream.setWritePosition(6));
    // The four bytes between the old and new write positions were never written, yet must read as
    // zero. Compare the test that fills the block directly: the clearing has to happen before the
    // position is set, since bytes already placed there must survive.
    EXPECT_EQ(unread(stream), (Bytes{'a', 'b', 0, 0, 0, 0}));
}

TEST(MemoryStream, PeekGivesTheNextByteUnsigned) {
    MemoryStream stream;
    stream.write("\xFF\x01", 2);
    int byte = 0;
    EXPECT_TRUE(stream.peek(byte));
    // The byte is widened as unsigned; a signed char would give -1 here.
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(stream.getRemaining(), 2);
    stream.setReadPosition(2);
    EXPECT_FALSE(stream.peek(byte));
}

TEST(MemoryStream, ReadBufferAndPointerShowTheUnreadBytes) {
    MemoryStream stream;
    stream.write("hello", 5);
    unsigned char h = 0;
    stream.readUInt8(h);
    int available = 0;
    const unsigned char* data = stream.getReadBuffer(available);
    // Stops the test on null, because the pointer is dereferenced below.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(available, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "ello");
    EXPECT_EQ(stream.getReadPointer(), data);
    EXPECT_EQ(data, stream.getData() + 1);

    stream.setReadPosition(5);
    // At the end of the data the result is null rather than a pointer past the last byte, and the
    // count is overwritten with 0.
    EXPECT_EQ(stream.getReadBuffer(available), nullptr);
    EXPECT_EQ(available, 0);
}

TEST(MemoryStream, ReadToPassesBytesAndKeepsWhatTheOutputRefused) {
    MemoryStream source;
    source.write("0123456789", 10);
    MemoryStream target(4, false, 0);
    // The request for 100 is cut to the 10 unread bytes, which still exceed the 4 free in the
    // target. The source may advance only by what the output accepted, so it keeps all 10.
    EXPECT_EQ(source.readTo(&target, 100), 0); // a fixed output takes all or nothing
    EXPECT_EQ(source.getRemaining(), 10);
    EXPECT_EQ(source.readTo(&target, 3), 3);
    EXPECT_EQ(unread(target), (Bytes{'0', '1', '2'}));
    EXPECT_EQ(unread(source), (Bytes{'3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(source.readTo(nullptr, 3), 0);
    EXPECT_EQ(source.readTo(&target, -3), 0);

    // Onto itself: the write grows the very block the bytes come from.
    MemoryStream self;
    self.write("abcdefghij", 10);
    // Only 6 of 16 bytes are free, so appending 10 forces a reallocation. A source pointer taken
    // beforehand would dangle unless the write copes with it. Ten bytes are appended and ten
    // consumed, leaving one copy unread.
    EXPECT_EQ(self.readTo(&self, 10), 10);
    EXPECT_EQ(unread(self), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
}

TEST(MemoryStream, FlushAndResetEmptyTheStreamButKeepTheBuffer) {
    for (bool useReset : {false, true}) {
        MemoryStream stream;
        stream.write("abcdef", 6);
        unsigned char skip[2];
        stream.read(skip, 2);
        const unsigned char* block = stream.getData();
        if (useReset) {
            stream.reset();
        } else {
            stream.flush();
        }
        expectShape(stream, {16, 0, 0, 0}, useReset ? "reset" : "flush");
        // The same address shows that emptying only rewinds the positions, so the next write needs
        // no allocation.
        EXPECT_EQ(stream.getData(), block);
        EXPECT_TRUE(stream.isValid());
        EXPECT_EQ(stream.getFreeSpace(), 16);
    }
}

TEST(MemoryStream, ReserveCompactAndEnsureFreeReshapeTheBuffer) {
    struct Case {
        const char* name;
        // Returns true when the call behaved as expected, so cases that expect a refusal negate
        // the result.
        bool (*apply)(MemoryStream&);
        // Shrinking with reserve cuts the positions to the new capacity: 6 keeps bytes 3 to 5
        // unread, 2 pulls both positions to 2. Compacting leaves exactly the 7 unread bytes.
        // Asking for 6 free bytes changes nothing, as 16 - 10 = 6 are there already, while asking
        // for 20 moves the unread bytes to the front of a 30-byte buffer.
        Shape shape;
        Bytes unread;
    };
    // Each case starts from 10 bytes written and 3 read in a 16-byte buffer.
    const Case cases[] = {
        {"reserve larger", [](MemoryStream& s) { return s.reserve(32); }, {32, 3, 10, 7},
         sequence(7, 3)},
        {"reserve below the data", [](MemoryStream& s) { return s.reserve(6); }, {6, 3, 6, 3},
         sequence(3, 3)},
        {"reserve below the read position", [](MemoryStream& s) { return s.reserve(2); },
         {2, 2, 2, 0}, {}},
        {"reserve negative", [](MemoryStream& s) { return !s.reserve(-1); }, {16, 3, 10, 7},
         sequence(7, 3)},
        {"compact", [](MemoryStream& s) { s.compact(); return true; }, {7, 0, 7, 7},
         sequence(7, 3)},
        {"ensureFree within room", [](MemoryStream& s) { return s.ensureFree(6); },
         {16, 3, 10, 7}, sequence(7, 3)},
        {"ensureFree beyond room", [](MemoryStream& s) { return s.ensureFree(20); },
         {30, 0, 7, 7}, sequence(7, 3)},
        {"ensureFree too large", [](MemoryStream& s) { return !s.ensureFree(INT_MAX); },
         {16, 3, 10, 7}, sequence(7, 3)},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.write(sequence(10).data(), 10);
        unsigned char skip[3];
        stream.read(skip, 3);
        EXPECT_TRUE(c.apply(stream)) << c.name;
        expectShape(stream, c.shape, c.name);
        EXPECT_EQ(unread(stream), c.unread) << c.name;
    }

    MemoryStream drained;
    drained.write("ab", 2);
    drained.setReadPosition(2);
    // With nothing unread, compacting drops the capacity to 0; the stream must still be able to
    // grow again from there.
    drained.compact();
    EXPECT_EQ(drained.getCapacity(), 0);
    EXPECT_EQ(drained.write("xyz", 3), 3);
    EXPECT_EQ(unread(drained), (Bytes{'x', 'y', 'z'}));
}

TEST(MemoryStream, ChecksumShiftsEachByteByItsIndexModulo24) {
    struct Case {
        const char* name;
        Bytes bytes;
        // How many bytes are consumed before the sum is taken.
        int read;
        // Bytes are combined by exclusive or after shifting. For 25 ones, indexes 0 to 23 set the
        // bits of 0x00FFFFFF, then index 24 shifts by 0 and clears bit 0 again, giving 0x00FFFFFE.
        // 0xFF shifted by 23 gives 0x7F800000.
        unsigned sum;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0u},
        {"three bytes", {1, 2, 3}, 0, 1u ^ (2u << 1) ^ (3u << 2)},
        {"index 24 wraps to no shift", Bytes(25, 1), 0, 0x00FFFFFEu},
        {"high byte at index 23", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0xFF}, 0, 0x7F800000u},
        // The sum always starts at the buffer's start and covers as many bytes as are unread.
        {"counts from the buffer start", {5, 6, 7}, 2, 5u},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.write(c.bytes.data(), static_cast<int>(c.bytes.size()));
        stream.setReadPosition(c.read);
        EXPECT_EQ(stream.checksum(), c.sum) << c.name;
    }
}

TEST(MemoryStream, FillingTheBlockDirectlyThenSettingTheLength) {
    MemoryStream block(16384, false, 0);
    const Bytes payload = sequence(100);
    std::memcpy(block.getData(), payload.data(), payload.size());
    // Writing through getData does not move the write position, so the bytes become readable only
    // with this call, which must not clear them.
    EXPECT_TRUE(block.setWritePosition(100));
    EXPECT_EQ(block.getSize(), 100);
    EXPECT_EQ(unread(block), payload);
    // One past the capacity is refused; a fixed stream does not grow to fit a position.
    EXPECT_FALSE(block.setWritePosition(16385));
}

// The stored form of a hash key: hash u32, name length u16, name bytes.
TEST(MemoryStream, HashKeyStoredFormRoundTripsInBothByteOrders) {
    for (bool swap : {false, true}) {
        MemoryStream stream(BaseStream::FLAG_BINARY);
        stream.setByteSwap(swap);
        stream.writeUInt32(0xCAFEF00Du).writeUInt16(5);
        stream.write("wheel", 5);
        // 4 + 2 + 5 bytes: binary mode stores the numbers at their plain width with no separators.
        ASSERT_EQ(stream.getRemaining(), 11);
        // Swapping reverses the bytes inside each number only; the name goes through the raw write
        // and is the same either way.
        const Bytes expected = swap ? Bytes{0xCA, 0xFE, 0xF0, 0x0D, 0x00, 0x05, 'w', 'h', 'e',
                                            'e', 'l'}
                                    : Bytes{0x0D, 0xF0, 0xFE, 0xCA, 0x05, 0x00, 'w', 'h', 'e',
                                            'e', 'l'};
        EXPECT_EQ(unread(stream), expected);

        unsigned hash = 0;
        unsigned short length = 0;
        char name[8] = {};
        stream.readUInt32(hash).readUInt16(length);
        // The length comes from the stream's own data, so it is checked against the unread count
        // before being used to read the name.
        ASSERT_LE(length, stream.getRemaining());
        EXPECT_EQ(stream.read(name, length), 5);
        EXPECT_EQ(hash, 0xCAFEF00Du);
        EXPECT_STREQ(name, "wheel");
    }
}
