/*
 * Exercises the kz stream base classes through two in-memory streams, one that supplies bytes from
 * a vector and one that collects them in a vector. Both implement just the basic operations, so
 * typed reads and writes, default seeking, readTo, printf and readLine run on top of read, write
 * and the position calls. The flags given at construction choose binary or text mode, byte
 * swapping and the encoding. The tests check returned counts together with the bytes and positions
 * left behind, because a refused or partial transfer must leave the stream where the caller can go
 * on.
 */
#include "kz/base/kzStream.h"

#include "kz/base/kzString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kz::BaseStream;

// An input stream that uses every default of kz::InputStream (readTo, seekRead, getReadBuffer).
class ByteSource : public kz::InputStream {
public:
    // BaseStream is not a direct base here, so naming it in the initialiser list works only
    // because it is a virtual base, which the most derived class has to construct itself.
    explicit ByteSource(Bytes bytes, unsigned flags = BaseStream::FLAG_BINARY)
        : BaseStream(flags), m_bytes(std::move(bytes)) {}

    // Cannot go negative, because read and setReadPosition keep the position between 0 and the
    // size.
    int getRemaining() override { return static_cast<int>(m_bytes.size()) - m_position; }
    void flush() override {}
    bool isValid() const override { return true; }

    // Gives a short read at the end instead of failing. A negative count is clamped to 0, and
    // since getRemaining is at least 0 the bounds of std::clamp are in order. With 5 bytes left, a
    // request for 8 returns 5.
    int read(void* target, int count) override {
        const int n = std::clamp(count, 0, getRemaining());
        // Returning early also keeps memcpy away from the data pointer of an empty vector, which
        // may be null.
        if (n == 0) {
            return 0;
        }
        std::memcpy(target, m_bytes.data() + m_position, static_cast<size_t>(n));
        m_position += n;
        return n;
    }
    // A position equal to the size is accepted and means the end of the data. A refused position
    // leaves the old one in place, which the seek tests rely on.
    bool setReadPosition(int position) override {
        if (!m_seekable || position < 0 || position > static_cast<int>(m_bytes.size())) {
            return false;
        }
        m_position = position;
        return true;
    }
    int getReadPosition() override { return m_position; }
    // Looks at the next byte without moving the position. At the end the target is left as it was
    // and the result is false.
    bool peek(int& byte) override {
        if (getRemaining() == 0) {
            return false;
        }
        byte = m_bytes[m_position];
        return true;
    }

    // Public so that a test can make every repositioning fail, which is how a source that cannot
    // take bytes back is imitated.
    bool m_seekable = true;

private:
    Bytes m_bytes;
    int m_position = 0;
};

// An output stream over a vector that uses the defaults of kz::OutputStream (printf, seekWrite).
// It can be made to take fewer bytes than offered, per call and in total.
class ByteSink : public kz::OutputStream {
public:
    explicit ByteSink(unsigned flags = BaseStream::FLAG_BINARY) : BaseStream(flags) {}

    // Reports the whole size whatever the position is. The seek cases with origin 2 count from
    // this value: offset -4 with 10 bytes stored lands on 6.
    int getRemaining() override { return static_cast<int>(m_bytes.size()); }
    void flush() override {}
    bool isValid() const override { return true; }

    // Takes the smallest of the offered count, the limit per call and the room left below m_total,
    // and returns that number. With m_perWrite at 700, an offer of 1000 bytes is answered with 700
    // and the caller has to deal with the other 300.
    int write(const void* data, int count) override {
        ++m_writes;
        int n = std::min(count, m_perWrite);
        // Room is measured from the stored size and not from the position, so once m_total is
        // reached even overwriting is refused. The subtraction cannot overflow, as the size is
        // never negative.
        n = std::min(n, m_total - static_cast<int>(m_bytes.size()));
        // A negative count, or an m_total set below the size already stored, ends up as 0 bytes
        // taken.
        n = std::max(n, 0);
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (int i = 0; i < n; ++i) {
            // After a seek back, existing bytes are overwritten first and the vector grows only
            // once the end is reached. The position never lies beyond the size, so push_back
            // always stores at the position.
            if (m_position < static_cast<int>(m_bytes.size())) {
                m_bytes[m_position] = bytes[i];
            } else {
                m_bytes.push_back(bytes[i]);
            }
            ++m_position;
        }
        return n;
    }
    bool setWritePosition(int position) override {
        if (position < 0 || position > static_cast<int>(m_bytes.size())) {
            return false;
        }
        m_position = position;
        return true;
    }
    int getWritePosition() override { return m_position; }

    std::string text() const { return std::string(m_bytes.begin(), m_bytes.end()); }

    Bytes m_bytes;
    int m_position = 0;
    int m_perWrite = INT_MAX;
    int m_total = INT_MAX;
    // Counts calls and not bytes, including calls that took nothing, so a test can tell when a
    // caller stopped trying.
    int m_writes = 0;
};

// Gives the bytes 3, 10, 17 and so on, modulo 256. As 7 and 256 share no factor, the pattern
// repeats only after 256 bytes, so lost or reordered pieces show up unless they are shifted by a
// multiple of 256.
Bytes sequence(int n) {
    Bytes bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
}

// Yields the value exactly as it lies in memory, in the byte order of the machine, so that a
// partly filled integer can be compared byte by byte.
template <typename T>
Bytes bytesOf(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

} // namespace

TEST(StreamFlags, SwapAndEncodingBitsAreIndependent) {
    ByteSink sink(BaseStream::FLAG_BINARY | BaseStream::FLAG_NOT_OWNER);
    sink.setByteSwap(true);
    sink.setEncoding(BaseStream::ENCODING_UTF16);
    // The low 3 is binary plus not-owner, the swap flag adds 4, and encoding 2 sits in the top
    // four bits as 0x20000000.
    EXPECT_EQ(sink.getFlags(), 0x20000007u);
    EXPECT_TRUE(sink.isByteSwap());
    EXPECT_EQ(sink.getEncoding(), 2);
    sink.setByteSwap(false);
    // 15 fills all four encoding bits, so this shows that a new encoding replaces the old one and
    // does not spill into the flags below.
    sink.setEncoding(15);
    EXPECT_EQ(sink.getFlags(), 0xF0000003u);
    EXPECT_FALSE(sink.isByteSwap());
    EXPECT_TRUE(sink.isBinary());
}

// Binary typed writes on this little-endian machine: the swap flag gives big-endian bytes for
// 16/32-bit and floating-point values, and leaves 8-byte integers alone.
TEST(OutputStreamBinary, TypedWritesGiveExactBytes) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*write)(kz::OutputStream&);
        Bytes plain;
        Bytes swapped;
    };
    const Case cases[] = {
        {"uint16", [](kz::OutputStream& s) { s.writeUInt16(0x1234); }, {0x34, 0x12}, {0x12, 0x34}},
        {"int16", [](kz::OutputStream& s) { s.writeInt16(-2); }, {0xFE, 0xFF}, {0xFF, 0xFE}},
        {"uint32", [](kz::OutputStream& s) { s.writeUInt32(0x12345678u); },
         {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
        {"int32", [](kz::OutputStream& s) { s.writeInt32(-5); },
         {0xFB, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFB}},
        {"float", [](kz::OutputStream& s) { s.writeFloat(1.0f); },
         {0x00, 0x00, 0x80, 0x3F}, {0x3F, 0x80, 0x00, 0x00}},
        {"double", [](kz::OutputStream& s) { s.writeDouble(-2.0); },
         {0, 0, 0, 0, 0, 0, 0x00, 0xC0}, {0xC0, 0x00, 0, 0, 0, 0, 0, 0}},
        {"uint64", [](kz::OutputStream& s) { s.writeUInt64(0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"int64", [](kz::OutputStream& s) { s.writeInt64(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint8", [](kz::OutputStream& s) { s.writeUInt8(0xAB); }, {0xAB}, {0xAB}},
        {"int8", [](kz::OutputStream& s) { s.writeInt8(-1); }, {0xFF}, {0xFF}},
        {"bool", [](kz::OutputStream& s) { s.writeBool(true).writeBool(false); }, {1, 0}, {1, 0}},
        {"string", [](kz::OutputStream& s) { s.writeString("ab"); }, {'a', 'b', 0}, {'a', 'b', 0}},
        {"null string", [](kz::OutputStream& s) { s.writeString(nullptr); }, {0}, {0}},
        {"raw write is never swapped", [](kz::OutputStream& s) { s.write("\x01\x02\x03", 3); },
         {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // Each setting gets its own sink, as bytes from the first pass would otherwise precede
        // those of the second.
        for (bool swap : {false, true}) {
            ByteSink sink;
            sink.setByteSwap(swap);
            c.write(sink);
            EXPECT_EQ(sink.m_bytes, swap ? c.swapped : c.plain) << c.name << " swap=" << swap;
        }
    }
}

TEST(OutputStreamText, TypedWritesGiveDecimalTextWithoutSeparators) {
    struct Case {
        const char* name;
        void (*write)(kz::OutputStream&);
        const char* text;
    };
    // The values sit at the limits of their types, where a wrong width or sign would change the
    // digits. The 8-bit types must come out as numbers and not as characters: 255 gives three
    // digits, not one byte.
    const Case cases[] = {
        {"int32", [](kz::OutputStream& s) { s.writeInt32(-5); }, "-5"},
        {"uint32", [](kz::OutputStream& s) { s.writeUInt32(4294967295u); }, "4294967295"},
        {"int16", [](kz::OutputStream& s) { s.writeInt16(-32768); }, "-32768"},
        {"uint16", [](kz::OutputStream& s) { s.writeUInt16(65535); }, "65535"},
        {"int8", [](kz::OutputStream& s) { s.writeInt8(-128); }, "-128"},
        {"uint8", [](kz::OutputStream& s) { s.writeUInt8(255); }, "255"},
        {"int64", [](kz::OutputStream& s) { s.writeInt64(LLONG_MIN); }, "-9223372036854775808"},
        {"uint64", [](kz::OutputStream& s) { s.writeUInt64(ULLONG_MAX); }, "18446744073709551615"},
        {"bool", [](kz::OutputStream& s) { s.writeBool(true).writeBool(false); }, "10"},
        {"float writes nothing", [](kz::OutputStream& s) { s.writeFloat(1.0f); }, ""},
        {"double writes nothing", [](kz::OutputStream& s) { s.writeDouble(1.0); }, ""},
        {"string without NUL", [](kz::OutputStream& s) { s.writeString("ab"); }, "ab"},
        {"two numbers run together", [](kz::OutputStream& s) { s.writeInt32(12).writeUInt8(34); },
         "1234"},
    };
    for (const Case& c : cases) {
        // The swap flag has no say over text.
        ByteSink sink(BaseStream::FLAG_BYTE_SWAP);
        c.write(sink);
        EXPECT_EQ(sink.text(), c.text) << c.name;
    }
}

// The swap flag turns the bytes 12 34 into 0x1234, as a big-endian file stores it.
TEST(InputStream, TypedReadsHonourTheSwapFlagWhereTheWidthSaysSo) {
    for (bool swap : {false, true}) {
        // The bytes are laid out in the order of the reads below, 33 in total, so one read of the
        // wrong width shifts every value after it.
        ByteSource source({0x12, 0x34,                                  // u16
                           0x12, 0x34, 0x56, 0x78,                      // u32
                           0x3F, 0x80, 0x00, 0x00,                      // float
                           0xC0, 0x00, 0, 0, 0, 0, 0, 0,                // double
                           1, 2, 3, 4, 5, 6, 7, 8,                      // i64
                           0x80, 0x00, 0x00, 0xFF,                      // i16, i8, char
                           0xFF, 0x7F, 0x00});                          // u8, bool, bool
        source.setByteSwap(swap);
        unsigned short u16 = 0;
        unsigned u32 = 0;
        float f = 0;
        double d = 0;
        long long i64 = 0;
        short i16 = 0;
        signed char i8 = 0;
        char c = 0;
        unsigned char u8 = 0;
        bool b1 = false;
        // Starts as true because false is expected; a read that did nothing would be noticed.
        bool b2 = true;
        source.readUInt16(u16).readUInt32(u32).readFloat(f).readDouble(d).readInt64(i64);
        source.readInt16(i16).readInt8(i8).readChar(c).readUInt8(u8).readBool(b1).readBool(b2);
        EXPECT_EQ(u16, swap ? 0x1234 : 0x3412);
        EXPECT_EQ(u32, swap ? 0x12345678u : 0x78563412u);
        // Without the swap these bytes form other floating-point values, so only the swapped pass
        // has round numbers to compare with.
        if (swap) {
            EXPECT_EQ(f, 1.0f);
            EXPECT_EQ(d, -2.0);
        }
        // The same in both passes: bytes 1 to 8 are taken in machine order, with the last one as
        // the most significant, whatever the swap flag says.
        EXPECT_EQ(i64, 0x0807060504030201ll);
        // The bytes 80 00 are 0x8000 when swapped, which is -32768 as a signed 16-bit value, and
        // 0x0080 when not.
        EXPECT_EQ(i16, swap ? -32768 : 0x0080);
        EXPECT_EQ(i8, 0);
        // Whether plain char is signed depends on the platform, so the comparison goes through
        // unsigned char.
        EXPECT_EQ(static_cast<unsigned char>(c), 0xFF);
        EXPECT_EQ(u8, 0xFF);
        // The byte read here is 0x7F, so a value other than 1 also has to count as true.
        EXPECT_TRUE(b1);
        EXPECT_FALSE(b2);
        EXPECT_EQ(source.getRemaining(), 0);
    }
}

TEST(InputStream, BinaryRoundTripOfEveryTypeWithAndWithoutSwap) {
    for (bool swap : {false, true}) {
        ByteSink sink;
        sink.setByteSwap(swap);
        sink.writeDouble(3.25).writeFloat(-0.5f).writeUInt64(ULLONG_MAX - 1).writeInt64(LLONG_MIN);
        sink.writeUInt32(0xDEADBEEFu).writeInt32(INT_MIN).writeUInt16(0xBEEF).writeInt16(-300);
        sink.writeUInt8(200).writeInt8(-100).writeBool(true).writeString("hi");
        // The last 3 is "hi" with its NUL, which writeString adds in binary mode. A wrong size
        // ends the test here, since the reads below would then all be misaligned.
        ASSERT_EQ(sink.m_bytes.size(), 8u + 4 + 8 + 8 + 4 + 4 + 2 + 2 + 1 + 1 + 1 + 3);

        ByteSource source(sink.m_bytes);
        // The swap setting is not stored in the data, so the reader must be given the same one as
        // the writer.
        source.setByteSwap(swap);
        double d = 0;
        float f = 0;
        unsigned long long u64 = 0;
        long long i64 = 0;
        unsigned u32 = 0;
        int i32 = 0;
        unsigned short u16 = 0;
        short i16 = 0;
        unsigned char u8 = 0;
        signed char i8 = 0;
        bool b = false;
        char text[3] = {};
        source.readDouble(d).readFloat(f).readUInt64(u64).readInt64(i64).readUInt32(u32);
        source.readInt32(i32).readUInt16(u16).readInt16(i16).readUInt8(u8).readInt8(i8).readBool(b);
        // Reads the NUL along with the two letters, which is what allows the text to be compared
        // as a C string.
        EXPECT_EQ(source.read(text, 3), 3);
        EXPECT_EQ(d, 3.25);
        EXPECT_EQ(f, -0.5f);
        EXPECT_EQ(u64, ULLONG_MAX - 1);
        EXPECT_EQ(i64, LLONG_MIN);
        EXPECT_EQ(u32, 0xDEADBEEFu);
        EXPECT_EQ(i32, INT_MIN);
        EXPECT_EQ(u16, 0xBEEF);
        EXPECT_EQ(i16, -300);
        EXPECT_EQ(u8, 200);
        EXPECT_EQ(i8, -100);
        EXPECT_TRUE(b);
        EXPECT_STREQ(text, "hi");
    }
}

// A typed read past the end reports nothing: the target holds only the bytes that arrived.
TEST(InputStream, TruncatedTypedReadsKeepOnlyWhatArrived) {
    for (bool swap : {false, true}) {
        ByteSource source({0x11, 0x22});
        source.setByteSwap(swap);
        unsigned value = 0xAAAAAAAAu;
        source.readUInt32(value);
        // Two of four bytes arrived, so the first half of the variable is replaced and the second
        // keeps AA. The result is the same with the swap flag: an incomplete value is not turned
        // around.
        EXPECT_EQ(bytesOf(value), (Bytes{0x11, 0x22, 0xAA, 0xAA})) << swap;

        // The source is now empty, so these reads must leave their targets as they are. Callers
        // that need to notice the end have to check it themselves, for example with getRemaining.
        unsigned short u16 = 0x5555;
        double d = 1.5;
        bool b = true;
        source.readUInt16(u16).readDouble(d).readBool(b);
        EXPECT_EQ(u16, 0x5555);
        EXPECT_EQ(d, 1.5);
        EXPECT_TRUE(b);
    }
}

TEST(InputStream, DefaultReadBufferIsEmpty) {
    ByteSource source({1, 2, 3});
    // Starts at a value other than 0 to show that the call resets the count and does not just
    // return null.
    int available = 99;
    EXPECT_EQ(source.getReadBuffer(available), nullptr);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(source.getReadPointer(), nullptr);
}

TEST(InputStream, DefaultSeekCountsFromStartCurrentAndEndOfReadableData) {
    struct Case {
        int startAt;
        int offset;
        int origin;
        bool ok;
        int position;
    };
    // Ten bytes, starting at 3. Origin 0 counts from the start, 1 from the position and 2 from the
    // end, so -4 with origin 2 gives 6. Position 10 is still valid, 11 is not, and an unknown
    // origin fails. INT_MAX from position 3 exceeds an int and must be refused, not wrap round to
    // a valid place.
    const Case cases[] = {
        {3, 5, 0, true, 5},         {3, 2, 1, true, 5},        {3, -3, 1, true, 0},
        {3, -4, 1, false, 3},       {3, -4, 2, true, 6},       {3, 0, 2, true, 10},
        {3, 1, 2, false, 3},        {3, 0, 3, false, 3},       {3, INT_MAX, 1, false, 3},
        {3, INT_MIN, 2, false, 3},  {3, -1, 0, false, 3},
    };
    for (const Case& c : cases) {
        ByteSource source(sequence(10));
        ASSERT_TRUE(source.setReadPosition(c.startAt));
        EXPECT_EQ(source.seek(c.offset, c.origin), c.ok)
            << c.offset << " from " << c.origin;
        EXPECT_EQ(source.getReadPosition(), c.position) << c.offset << " from " << c.origin;
    }
}

TEST(OutputStream, DefaultSeekCountsFromStartCurrentAndSize) {
    struct Case {
        int offset;
        int origin;
        bool ok;
        int position;
    };
    // Ten bytes are stored and the position is 6, so -1 from the current position gives 5 and -4
    // from the size gives 6. Every refused case has to stay at 6, including INT_MAX, whose sum
    // does not fit an int.
    const Case cases[] = {
        {2, 0, true, 2}, {-1, 1, true, 5}, {2, 1, true, 8}, {5, 1, false, 6}, {-4, 2, true, 6},
        {0, 2, true, 10}, {1, 2, false, 6}, {0, 7, false, 6}, {INT_MAX, 1, false, 6},
    };
    for (const Case& c : cases) {
        ByteSink sink;
        sink.write(sequence(10).data(), 10);
        ASSERT_TRUE(sink.setWritePosition(6));
        EXPECT_EQ(sink.seek(c.offset, c.origin), c.ok) << c.offset << " from " << c.origin;
        EXPECT_EQ(sink.getWritePosition(), c.position) << c.offset << " from " << c.origin;
    }
}

TEST(InputStreamReadTo, PassesWhatIsThereInOrder) {
    struct Case {
        const char* name;
        int sourceSize;
        int count;
        int perWrite;
        int total;
        int passed;
    };
    // The result is the number of bytes the output took, not the number read. An output that takes
    // 700 bytes per call still receives all 2500, since the refused part is read and offered
    // again. One that takes nothing must end the loop, or it would never finish.
    const Case cases[] = {
        {"fewer bytes than asked", 10, 100, INT_MAX, INT_MAX, 10},
        {"several chunks", 2500, 2500, INT_MAX, INT_MAX, 2500},
        {"count below what is there", 2500, 1500, INT_MAX, INT_MAX, 1500},
        {"output takes part of each chunk", 2500, 3000, 700, INT_MAX, 2500},
        {"output fills up", 2500, 2500, INT_MAX, 1500, 1500},
        {"output takes nothing", 50, 50, 0, INT_MAX, 0},
        {"no count", 50, 0, INT_MAX, INT_MAX, 0},
        {"negative count", 50, -5, INT_MAX, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        const Bytes data = sequence(c.sourceSize);
        ByteSource source(data);
        ByteSink sink;
        sink.m_perWrite = c.perWrite;
        sink.m_total = c.total;
        EXPECT_EQ(source.readTo(&sink, c.count), c.passed) << c.name;
        EXPECT_EQ(sink.m_bytes, Bytes(data.begin(), data.begin() + c.passed)) << c.name;
        // What the output refused is still there to be read.
        EXPECT_EQ(source.getReadPosition(), c.passed) << c.name;
    }
    // Without an output nothing may be read either, as the bytes would be lost.
    ByteSource source(sequence(4));
    EXPECT_EQ(source.readTo(nullptr, 4), 0);
    EXPECT_EQ(source.getRemaining(), 4);
}

TEST(InputStreamReadTo, StopsWhenRefusedBytesCannotBePutBack) {
    ByteSource source(sequence(3000));
    source.m_seekable = false;
    ByteSink sink;
    sink.m_perWrite = 100;
    // The 100 bytes taken by the only write still count, although the rest of that chunk cannot be
    // returned to the source. Writing on would leave a gap in the output, so the transfer ends
    // after one call.
    EXPECT_EQ(source.readTo(&sink, 3000), 100);
    EXPECT_EQ(sink.m_writes, 1);
}

TEST(OutputStreamPrintf, FormatsTextOfAnyLengthWithoutNul) {
    // The lengths lie on both sides of 1024 and go beyond the 65535 characters that a kz::String
    // can hold, so neither size may cut the text.
    for (int length : {0, 1, 1023, 1024, 1025, 5000, 70000}) {
        const std::string text(static_cast<size_t>(length), 'x');
        ByteSink sink;
        EXPECT_EQ(sink.printf("%s", text.c_str()), length) << length;
        EXPECT_EQ(sink.text(), text) << length;
    }
    ByteSink sink(BaseStream::FLAG_BINARY);
    // Binary mode does not change formatted output: it stays text and gets no NUL. The count is 2
    // + 1 + 2 + 1 + 5 = 11.
    EXPECT_EQ(sink.printf("%d-%s|%5.2f", -7, "ab", 1.5), 11);
    EXPECT_EQ(sink.text(), "-7-ab| 1.50");
}

TEST(OutputStreamPrintf, ReturnsWhatTheOutputTook) {
    ByteSink sink;
    sink.m_total = 3;
    // Six characters were formatted but the sink has room for three, and the caller is told about
    // those three.
    EXPECT_EQ(sink.printf("%s", "abcdef"), 3);
    EXPECT_EQ(sink.text(), "abc");
    EXPECT_EQ(sink.printf(nullptr), 0);
}

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Splits each unit by shifting, so the byte order follows the argument and not the machine running
// the test.
Bytes utf16(const std::u16string& s, bool bigEndian) {
    Bytes bytes;
    for (char16_t unit : s) {
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        const auto high = static_cast<unsigned char>(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// The encoding number is kept in the upper flag bits and has to be shifted there before it can be
// combined with other flags.
constexpr unsigned UTF16 = 2u << BaseStream::ENCODING_SHIFT;

} // namespace

TEST(InputStreamReadLine, ReadsOneLineAndCountsWhatItConsumed) {
    struct Case {
        const char* name;
        unsigned flags;
        Bytes input;
        int limit;
        std::string line;
        // Counts characters taken from the source, including the carriage return and line feed
        // that are not stored. In 16-bit text it counts units, so bytesLeft is checked separately:
        // after 2 units of "abc\n", 4 of the 8 bytes remain.
        int consumed;
        int bytesLeft;
    };
    // A refused call consumes nothing and returns 0, the same value as at the end of the data. In
    // the last case the single byte after the first unit is used up without being counted, which
    // gives 1 consumed and 0 left.
    const Case cases[] = {
        {"carriage return dropped, line feed ends", 0, text("ab\r\ncd"), 100, "ab", 4, 2},
        {"last line without line feed", 0, text("cd"), 100, "cd", 2, 0},
        {"empty line", 0, text("\nx"), 100, "", 1, 1},
        {"nothing left", 0, {}, 100, "", 0, 0},
        {"limit cuts the line", 0, text("abcdef\n"), 3, "abc", 3, 4},
        {"bytes kept as they are", 0, {0xE9, 'x', '\n'}, 100, "\xE9x", 3, 0},
        {"other encodings are single bytes", 3u << BaseStream::ENCODING_SHIFT, text("ab\n"), 100,
         "ab", 3, 0},
        {"binary mode refuses", BaseStream::FLAG_BINARY, text("ab\n"), 100, "", 0, 3},
        {"encoding 1 refuses", 1u << BaseStream::ENCODING_SHIFT, text("ab\n"), 100, "", 0, 3},
        {"zero limit refuses", 0, text("ab\n"), 0, "", 0, 3},
        {"negative limit refuses", 0, text("ab\n"), -4, "", 0, 3},
        {"16-bit units as UTF-8", UTF16, utf16(u"h\u00E9\u0780\r\nz", false), 100,
         "h\xC3\xA9\xDE\x80", 5, 2},
        {"16-bit big-endian with the swap flag", UTF16 | BaseStream::FLAG_BYTE_SWAP,
         utf16(u"h\u00E9\u0780\r\nz", true), 100, "h\xC3\xA9\xDE\x80", 5, 2},
        {"16-bit limit", UTF16, utf16(u"abc\n", false), 2, "ab", 2, 4},
        {"half a unit ends the line", UTF16, {'a', 0, 'b'}, 100, "a", 1, 0},
    };
    for (const Case& c : cases) {
        ByteSource source(c.input, c.flags);
        kz::String line;
        EXPECT_EQ(source.readLine(line, c.limit), c.consumed) << c.name;
        // Comparing by length and not by terminator also catches a string whose stored length is
        // wrong.
        EXPECT_EQ(std::string(line.getData(), line.getLength()), c.line) << c.name;
        EXPECT_EQ(source.getRemaining(), c.bytesLeft) << c.name;
    }
}

TEST(InputStreamReadLine, SuccessiveLinesAppendToTheGivenString) {
    ByteSource source(text("one\r\ntwo\nthree"), 0);
    kz::StaticString<8> line("> ");
    EXPECT_EQ(source.readLine(line, 100), 5);
    EXPECT_STREQ(line.getData(), "> one");
    // readLine adds to what the string already holds, so a caller that wants one line at a time
    // has to empty it first. The next two lines show the result of not doing so.
    line = "";
    EXPECT_EQ(source.readLine(line, 100), 4);
    EXPECT_EQ(source.readLine(line, 100), 5);
    EXPECT_STREQ(line.getData(), "twothree");
    EXPECT_EQ(source.readLine(line, 100), 0);
    EXPECT_EQ(source.getRemaining(), 0);
}

// A line longer than a string can hold stops when the string is full and leaves the rest unread.
TEST(InputStreamReadLine, LineLongerThanAStringIsLeftForTheNextCall) {
    std::string input(70000, 'a');
    input += "\n";
    ByteSource source(text(input), 0);
    kz::String first;
    // The input has 70001 bytes. The first call stops at 65535 characters although the limit is
    // higher and no line feed was seen.
    EXPECT_EQ(source.readLine(first, 100000), kz::String::kMaxLength);
    EXPECT_EQ(first.getLength(), kz::String::kMaxLength);
    kz::String rest;
    // The second call gets the remaining 4465 letters and the line feed, 4466 in all. A caller
    // cannot take one call for one line when lines may be this long.
    EXPECT_EQ(source.readLine(rest, 100000), 70001 - kz::String::kMaxLength);
    EXPECT_EQ(rest.getLength(), 70000 - kz::String::kMaxLength);
    EXPECT_EQ(source.getRemaining(), 0);
}
