/*
 * Checks the storage classes from the bottom up: Buffer with its growth rules, ByteStream with its
 * read position and error flag, and BitStream, which packs values without byte alignment. The
 * streams write into a Buffer, and a reader is made over the writer's buffer, so most round trips
 * need no copy. Reads past the end are the recurring theme: they must leave the caller's variables
 * alone where nothing was delivered and raise an error that stays set. The expected sizes pin down
 * exact growth steps, so a change of growth policy shows up here.
 */
#include "ViroriDeze/Core/BitStream.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include "tests/support/SdkSession.h"

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;

using namespace vxtest;

namespace {

using BufferTest = zvtest::SingleThreadedSdkTest;

// Counts lines, not occurrences: a line that holds the text twice still counts once.
std::size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    std::size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST_F(BufferTest, WritePastTheContentGrowsByDoublingAndKeepsTheGap)
{
    Buffer buffer(4);
    const qByte bytes[4] = {1, 2, 3, 4};
    // Four bytes at offset 10 need 14. Doubling goes 4, 8, 16, so the storage is 16 while the
    // content ends at 14 and includes the gap before the written bytes.
    EXPECT_TRUE(buffer.Write(bytes, 4, 10));
    EXPECT_EQ(buffer.GetSize(), 16u);
    EXPECT_EQ(buffer.GetContentSize(), 14u);
    EXPECT_EQ(buffer.GetData()[13], 4);

    Buffer empty;
    EXPECT_TRUE(empty.Write(bytes, 3));
    EXPECT_EQ(empty.GetSize(), 4u);
    // A write of no bytes succeeds but does not stretch the content to its offset.
    EXPECT_TRUE(empty.Write(bytes, 0, 100));
    EXPECT_EQ(empty.GetContentSize(), 3u);
}

TEST_F(BufferTest, ReadOutsideTheContentSignalsAndCopiesNothing)
{
    Buffer buffer(8);
    const qByte bytes[3] = {7, 8, 9};
    buffer.Write(bytes, 3);
    qByte out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Two bytes from offset 2 would end at 4, past the content of 3, though still within the
    // storage of 8. The content is the limit, and the read is refused whole: not even the one
    // available byte is copied.
    EXPECT_FALSE(buffer.Read(out, 2, 2));
    EXPECT_EQ(SystemError::GetCode(), 0xE0000019u);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_TRUE(buffer.Read(out, 2, 1));
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
}

TEST_F(BufferTest, ElementAccessGrowsByHalfAndCopiesKeepTheirOwnStorage)
{
    Buffer buffer(4);
    *buffer.ElementAt(20) = 5;
    // Index 20 makes the content 21 bytes long. The storage becomes 30, which is 20 and half of it
    // again, unlike the doubling of Write.
    EXPECT_EQ(buffer.GetSize(), 30u);
    EXPECT_EQ(buffer.GetContentSize(), 21u);

    // The copy constructor keeps the storage size of 30, whereas the assignment below sizes the
    // target to the content, 21. Both duplicate the bytes, so changing the copy leaves the
    // original at 5.
    Buffer copy(buffer);
    EXPECT_EQ(copy.GetSize(), 30u);
    EXPECT_EQ(ContentOf(copy), ContentOf(buffer));
    *copy.ElementAt(20) = 6;
    EXPECT_EQ(*buffer.ElementAt(20), 5);

    Buffer small(2);
    small = buffer;
    EXPECT_EQ(small.GetSize(), 21u);
    EXPECT_EQ(ContentOf(small), ContentOf(buffer));
}

TEST_F(BufferTest, StorageMovesFromThePoolToTheHeapAbove1024Bytes)
{
    FixedSizeMemoryPool* pool = Buffer::GetStoragePool();
    ASSERT_NE(pool, nullptr);
    ByteStream stream;
    Buffer* buffer = stream.GetBuffer();
    EXPECT_EQ(buffer->GetSize(), 1024u);
    EXPECT_TRUE(pool->IsInHeadChunk(buffer->GetData()));
    // One byte more than the pool block holds. The storage doubles to 2048, which the pool cannot
    // provide, so the data pointer changes and an earlier GetData() result must not be kept.
    const std::vector<qByte> bytes(1025, 0x5A);
    EXPECT_TRUE(stream.Append(bytes.data(), 1, 1025));
    EXPECT_EQ(buffer->GetSize(), 2048u);
    EXPECT_FALSE(pool->IsInHeadChunk(buffer->GetData()));
    EXPECT_EQ(ContentOf(*buffer), bytes);
}

TEST_F(BufferTest, HexadecimalText)
{
    struct Case {
        const char* text;
        std::vector<qByte> bytes;
    };
    // Conversion is all or nothing: "1122 3" starts with two good pairs, yet the space makes the
    // whole result empty. Only a left-over last digit is tolerated.
    const Case cases[] = {
        {"", {}},
        {"00ff7A", {0x00, 0xFF, 0x7A}},
        {"0A1", {0x0A}},           // an odd last digit is ignored
        {"0G11", {}},              // not hexadecimal: nothing
        {"1122 3", {}},
    };
    for (const Case& c : cases) {
        Buffer buffer(1);
        buffer.SetFromHex(c.text);
        EXPECT_EQ(ContentOf(buffer), c.bytes) << c.text;
    }
    Buffer buffer;
    buffer.SetFromHex("00ff7a");
    // The two text forms differ in case: Buffer gives upper-case digits, ByteArray lower-case
    // ones.
    EXPECT_STREQ(buffer.ToHex().CStr(), "00FF7A");
    const qByte key[] = {0xAB, 0x01};
    EXPECT_STREQ(ByteArray(key, 2).ToString().CStr(), "ab01");
    EXPECT_STREQ(ByteArray().ToString().CStr(), "");
}

TEST_F(BufferTest, ExtractionPastTheEndDeliversWhatIsLeftAndSetsTheErrorFlag)
{
    ByteStream stream;
    stream.AppendUInt32(0x44332211);
    stream.AppendUInt16(0x6655);
    qUnsignedInt32 first = 0;
    EXPECT_TRUE(stream.Extract(&first, 4, 1));
    EXPECT_EQ(first, 0x44332211u);
    qByte out[4] = {0, 0, 0xEE, 0xEE};
    // Four bytes are asked for and two are left. The low byte of 0x6655 comes first, so out
    // receives 0x55 and 0x66, its tail keeps 0xEE, and the position stops at the end, 6.
    EXPECT_FALSE(stream.Extract(out, 1, 4));
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[1], 0x66);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(stream.GetReadPosition(), 6u);
    EXPECT_TRUE(stream.HasError());
    qByte one = 0x77;
    EXPECT_FALSE(stream.Extract(&one, 1, 1));
    EXPECT_EQ(one, 0x77);

    // The typed forms must not touch their target on failure, so the starting values are ones that
    // a stray zero would change.
    bool flag = true;
    qUnsignedInt64 wide = 9;
    EXPECT_TRUE(stream.ExtractBool(flag).HasError());
    EXPECT_TRUE(flag);
    EXPECT_FALSE(stream.ExtractUInt64(wide));
    EXPECT_EQ(wide, 9u);
    // Position 7 lies beyond the 6 bytes and is refused. Going back to 0 is allowed but does not
    // clear the error, so a reader may check once after a series of reads.
    EXPECT_FALSE(stream.Seek(7));
    EXPECT_TRUE(stream.Seek(0));
    EXPECT_TRUE(stream.HasError()); // the flag stays
}

TEST_F(BufferTest, AppendFormsAndBooleansReadBack)
{
    ByteStream stream;
    stream.AppendBool(true);
    stream.AppendBool(false);
    stream.AppendByte(0x80);
    Buffer extra(4);
    const qByte bytes[2] = {1, 2};
    extra.Write(bytes, 2);
    stream.AppendBuffer(extra);
    EXPECT_EQ(ContentOf(*stream.GetBuffer()), (std::vector<qByte>{1, 0, 0x80, 1, 2}));

    Buffer* received = stream.GetBuffer();
    // The reader shares the buffer instead of copying it: one reference is the writer's, the other
    // its own.
    ByteStream reader(received);
    EXPECT_EQ(received->GetRefCount(), 2);
    bool a = false;
    bool b = true;
    bool c = false;
    // The third byte is 0x80, not 1: any non-zero byte reads as true.
    reader.ExtractBool(a).ExtractBool(b).ExtractBool(c);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_FALSE(reader.HasError());
}

TEST_F(BufferTest, UnderrunsAreLoggedFiveTimesThenEvery500th)
{
    ByteStream stream;
    // Drops what was logged so far, so that the loop sees only its own lines.
    m_log.take();
    qByte byte = 0;
    std::vector<std::size_t> loggedAt;
    for (int i = 1; i <= 1000; ++i) {
        stream.Extract(&byte, 1, 1);
        // The log is emptied on each pass, so a match belongs to this very extraction. Otherwise
        // the text for error 1 would also be found in the line for error 500's neighbours such as
        // 100.
        if (CountLines(m_log.take(), "ByteStream limit is exceeded by request of 1 bytes. Length:0 Position: 0 Error count = " +
                                         std::to_string(i)) == 1)
            loggedAt.push_back(i);
    }
    EXPECT_EQ(loggedAt, (std::vector<std::size_t>{1, 2, 3, 4, 5, 500, 1000}));
    // Errors that are not logged are still counted.
    EXPECT_EQ(stream.GetErrorCount(), 1000u);
}

TEST_F(BufferTest, ProfilingHooksSurroundEachOperation)
{
    // Static because the hooks are plain function pointers and their lambdas can capture nothing.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    ByteStream::SetProfilingHooks([](const qChar* label) { s_calls.push_back(std::string("+") + label); },
                                  [](const qChar* label) { s_calls.push_back(std::string("-") + label); });
    ByteStream stream;
    stream.AppendByte(1);
    qByte byte = 0;
    stream.Extract(&byte, 1, 1);
    // The hooks belong to the class, not to this stream, so they are removed before other tests
    // use streams.
    ByteStream::SetProfilingHooks(nullptr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"+ByteStream_Append", "-ByteStream_Append", "+ByteStream_Extract",
                                                  "-ByteStream_Extract"}));
}

TEST_F(BufferTest, BitsAreWrittenMostSignificantFirst)
{
    BitStream bits;
    bits.WriteBit(true);
    bits.WriteBit(false);
    bits.WriteBit(true);
    // The three bits 101 are followed by eight ones: 10111111 is 0xBF, and the last three ones
    // fill 11100000, 0xE0. Unused low bits are zero.
    bits.Write8(0xFF);
    EXPECT_EQ(bits.GetLength(), 11u);
    EXPECT_EQ(ContentOf(*bits.GetBuffer()), (std::vector<qByte>{0xBF, 0xE0}));

    const qByte twelve[2] = {0xA5, 0xC0};
    // Twelve bits take all of 0xA5 and the upper half of 0xC0. With 11 bits before and 16 after,
    // the length is 39.
    bits.WriteBits(twelve, 12);
    bits.WriteBytes("\x01\x02", 1, 2);
    EXPECT_EQ(bits.GetLength(), 39u);

    BitStream reader(bits.GetBuffer());
    // A reader made from a buffer knows only whole bytes, so 39 written bits appear as 40, the
    // last being padding.
    EXPECT_EQ(reader.GetLength(), 40u);
    qByte three = 0;
    reader.ReadBits(&three, 3);
    // Bits are delivered at the top of the byte: 101 becomes 10100000, not 5.
    EXPECT_EQ(three, 0xA0);
    qByte byte = 0;
    reader.Read8(byte);
    EXPECT_EQ(byte, 0xFF);
    qByte back[2] = {};
    reader.ReadBits(back, 12);
    EXPECT_EQ(back[0], 0xA5);
    EXPECT_EQ(back[1], 0xC0);
    qByte pair[2] = {};
    reader.ReadBytes(pair, 1, 2);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    EXPECT_FALSE(reader.HasError());
    // 3 + 8 + 12 + 16 = 39 bits are consumed, so one padding bit is left and a whole byte no
    // longer fits.
    reader.Read8(byte);
    EXPECT_TRUE(reader.HasError());
}

TEST_F(BufferTest, BuffersTravelThroughBitStreamsAndLyingCountsStop)
{
    BitStream bits;
    // A single bit in front makes the buffer's count and bytes straddle byte boundaries.
    bits.WriteBit(true);
    Buffer payload(8);
    payload.Write("abcdef", 6);
    bits.WriteBuffer(payload);

    BitStream reader(bits.GetBuffer());
    qByte bit = 0;
    reader.ReadBits(&bit, 1);
    Buffer received;
    reader.ReadBuffer(received);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(ContentOf(received), ContentOf(payload));

    struct Case {
        qUnsignedInt32 count;
        const char* why;
    };
    // 65536 is the first count above the limit of 65535. A count of 40 is within the limit, but
    // only three bytes follow it, so the remaining length must be checked as well.
    const Case cases[] = {{70000, "above 65535"}, {65536, "64 KiB"}, {40, "more than the stream holds"}};
    for (const Case& c : cases) {
        BitStream lying;
        lying.WriteBytes(&c.count, 4, 1);
        lying.WriteBytes("xyz", 1, 3);
        BitStream in(lying.GetBuffer());
        Buffer target(4);
        in.ReadBuffer(target);
        EXPECT_TRUE(in.HasError()) << c.why;
        // A refused count leaves no partial content in the target.
        EXPECT_EQ(target.GetContentSize(), 0u) << c.why;
    }
}

} // namespace
