/*
 * Builds typed values, text lines, block copies and seeks on the raw read, write and positioning
 * calls that concrete streams supply. Numbers pass through an eight-byte scratch buffer in
 * readValue and writeValue, where storedReversed decides whether their bytes are turned round. In
 * text mode integers go through printf, vprintf and formatInto to write instead. The mode,
 * byte-swap and encoding flags are looked up again by each call, so changing them mid-stream
 * affects the calls that follow.
 */
#include "kz/base/kzStream.h"

#include "kz/base/kzString.h"
#include "kz/base/kzUtf8.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kz {

namespace {

void reverseBytes(unsigned char* bytes, int size) {
    std::reverse(bytes, bytes + size);
}

// Stored values are little-endian; the swap flag makes the widths that honour it big-endian.
bool storedReversed(bool swapped) {
    // The two conditions cancel out: a little-endian machine reverses the swapped values, a
    // big-endian one the unswapped. Stored bytes 01 02 03 04 therefore read as 0x04030201 without
    // the swap flag and as 0x01020304 with it, on either machine.
    return swapped != (std::endian::native == std::endian::big);
}

// Positions are ints; a sum that leaves their range is a failed positioning, not a wrap.
bool addPosition(long long base, long long offset, int& result) {
    // Two ints cannot overflow this wider sum before the range test. Base 2147483647 with offset 1
    // returns false and leaves result untouched.
    const long long sum = base + offset;
    if (sum < INT_MIN || sum > INT_MAX) {
        return false;
    }
    result = static_cast<int>(sum);
    return true;
}

// Makes room for `needed` more characters after the line's text, doubling the capacity so that a
// line read one character at a time is not copied at every character. False when the string's
// length limit leaves no room.
bool makeRoom(String& line, int needed) {
    const int length = line.getLength();
    const int capacity = line.getCapacity();
    if (length + needed <= capacity) {
        return true;
    }
    if (length + needed > String::kMaxLength) {
        return false;
    }
    // At capacity 15 and length 15, one more character asks for max(30, 16) = 30. With capacity 0
    // there is nothing to double, so length + needed supplies the size.
    line.resize(std::min(std::max(2 * capacity, length + needed), String::kMaxLength));
    // resize has set the length to the new size and filled the added part with zeros; this
    // restores the real text length.
    line.setLength(length);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// InputStream

void InputStream::readValue(void* value, int size, bool swappable) {
    unsigned char bytes[8];
    int got = read(bytes, size);
    got = std::clamp(got, 0, size);
    // A partial value is not reversed: the bytes that arrived are copied in stored order and the
    // rest of the target keeps what it held. A default set before the call therefore survives when
    // no data is left.
    if (got == size && storedReversed(swappable && isByteSwap())) {
        reverseBytes(bytes, size);
    }
    std::memcpy(value, bytes, static_cast<size_t>(got));
}

InputStream& InputStream::readDouble(double& value) {
    readValue(&value, 8, true);
    return *this;
}

InputStream& InputStream::readFloat(float& value) {
    readValue(&value, 4, true);
    return *this;
}

InputStream& InputStream::readUInt64(unsigned long long& value) {
    readValue(&value, 8, false);
    return *this;
}

InputStream& InputStream::readInt64(long long& value) {
    readValue(&value, 8, false);
    return *this;
}

InputStream& InputStream::readUInt32(unsigned& value) {
    readValue(&value, 4, true);
    return *this;
}

InputStream& InputStream::readInt32(int& value) {
    readValue(&value, 4, true);
    return *this;
}

InputStream& InputStream::readUInt16(unsigned short& value) {
    readValue(&value, 2, true);
    return *this;
}

InputStream& InputStream::readInt16(short& value) {
    readValue(&value, 2, true);
    return *this;
}

InputStream& InputStream::readUInt8(unsigned char& value) {
    readValue(&value, 1, false);
    return *this;
}

InputStream& InputStream::readInt8(signed char& value) {
    readValue(&value, 1, false);
    return *this;
}

InputStream& InputStream::readChar(char& value) {
    readValue(&value, 1, false);
    return *this;
}

InputStream& InputStream::readBool(bool& value) {
    // Read through a byte: any non-zero byte is true, and a bool never holds another pattern.
    unsigned char byte = 0;
    if (read(&byte, 1) == 1) {
        value = byte != 0;
    }
    return *this;
}

int InputStream::readTo(OutputStream* out, int count) {
    if (out == nullptr || count <= 0) {
        return 0;
    }
    unsigned char chunk[1024];
    int passed = 0;
    while (passed < count) {
        const int wanted = std::min(static_cast<int>(sizeof(chunk)), count - passed);
        const int got = std::min(read(chunk, wanted), wanted);
        if (got <= 0) {
            break;
        }
        const int taken = std::clamp(out->write(chunk, got), 0, got);
        passed += taken;
        // The refused bytes were already consumed here, so the position moves back over them. With
        // 1024 read and 600 taken the seek is by -424, and the next round reads those bytes again.
        // If the seek fails, the copy ends with them consumed.
        if (taken < got && !seekRead(taken - got, SEEK_FROM_CURRENT)) {
            break;
        }
        // A partial write is retried, but when out takes nothing the loop must end, or it would
        // reread the same block for ever.
        if (taken == 0) {
            break;
        }
    }
    return passed;
}

bool InputStream::seekRead(int offset, int origin) {
    int target = 0;
    switch (origin) {
    case SEEK_FROM_START:
        return setReadPosition(offset);
    case SEEK_FROM_CURRENT:
        return addPosition(getReadPosition(), offset, target) && setReadPosition(target);
    case SEEK_FROM_END:
        // Position plus remaining bytes is the end: at position 10 with 90 left, offset -4 leads
        // to 96.
        return addPosition(static_cast<long long>(getReadPosition()) + getRemaining(), offset,
                           target) &&
               setReadPosition(target);
    default:
        return false;
    }
}

// Reads one character at a time, so nothing behind the line feed is consumed. Dropped characters
// count in the result: "ab\r\n" returns 4 while the line gains two. An empty line returns at least
// 1, which keeps it apart from the end of the data.
int InputStream::readLine(String& line, int maxChars) {
    const int encoding = getEncoding();
    if (isBinary() || maxChars <= 0 || encoding == ENCODING_NO_LINES) {
        return 0;
    }
    const bool wide = encoding == ENCODING_UTF16;
    const int unitSize = wide ? 2 : 1;
    // A 16-bit unit takes up to three bytes of UTF-8.
    const int maxStored = wide ? 3 : 1;
    int consumed = 0;
    while (consumed < maxChars && makeRoom(line, maxStored)) {
        unsigned char raw[2];
        if (read(raw, unitSize) != unitSize) {
            break;
        }
        ++consumed;
        char stored[3];
        int storedCount = 1;
        if (wide) {
            // The unit must be in the machine's byte order before it is compared or encoded.
            // Stored bytes 0A 00 are a line feed without the swap flag, 00 0A with it.
            if (storedReversed(isByteSwap())) {
                reverseBytes(raw, 2);
            }
            char16_t unit = 0;
            std::memcpy(&unit, raw, 2);
            if (unit == u'\n') {
                break;
            }
            if (unit == u'\r') {
                continue;
            }
            storedCount = utf8Encode(stored, unit);
        } else {
            if (raw[0] == '\n') {
                break;
            }
            if (raw[0] == '\r') {
                continue;
            }
            stored[0] = static_cast<char>(raw[0]);
        }
        const int length = line.getLength();
        std::memcpy(line.getBuffer() + length, stored, static_cast<size_t>(storedCount));
        line.setLength(length + storedCount);
    }
    return consumed;
}

const unsigned char* InputStream::getReadBuffer(int& available) {
    available = 0;
    return nullptr;
}

const unsigned char* InputStream::getReadPointer() {
    int available = 0;
    return getReadBuffer(available);
}

// ---------------------------------------------------------------------------------------------
// OutputStream

int OutputStream::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = vprintf(format, args);
    va_end(args);
    return written;
}

int OutputStream::vprintf(const char* format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    struct Written {
        OutputStream* m_out;
        int m_count;
    } written{this, 0};
    // formatInto calls this once with the finished text, or not at all when formatting fails, and
    // the count then stays 0. The lambda must capture nothing to convert to a plain function
    // pointer, so its state travels through context.
    const auto take = [](void* context, const char* text, size_t length) {
        auto* into = static_cast<Written*>(context);
        into->m_count = into->m_out->write(text, static_cast<int>(length));
    };
    formatInto(INT_MAX, take, &written, format, args);
    return written.m_count;
}

bool OutputStream::seekWrite(int offset, int origin) {
    int target = 0;
    switch (origin) {
    case SEEK_FROM_START:
        return setWritePosition(offset);
    case SEEK_FROM_CURRENT:
        return addPosition(getWritePosition(), offset, target) && setWritePosition(target);
    case SEEK_FROM_END:
        return addPosition(getRemaining(), offset, target) && setWritePosition(target);
    default:
        return false;
    }
}

// Works on a copy, so reversing the bytes leaves the caller's value alone. The result of write is
// dropped: a short write goes unreported by the typed writes.
void OutputStream::writeValue(const void* value, int size, bool swappable) {
    unsigned char bytes[8];
    std::memcpy(bytes, value, static_cast<size_t>(size));
    if (storedReversed(swappable && isByteSwap())) {
        reverseBytes(bytes, size);
    }
    write(bytes, size);
}

OutputStream& OutputStream::writeFloat(float value) {
    if (isBinary()) {
        writeValue(&value, 4, true);
    }
    return *this;
}

OutputStream& OutputStream::writeDouble(double value) {
    if (isBinary()) {
        writeValue(&value, 8, true);
    }
    return *this;
}

OutputStream& OutputStream::writeInt64(long long value) {
    if (isBinary()) {
        writeValue(&value, 8, false);
    } else {
        printf("%lld", value);
    }
    return *this;
}

OutputStream& OutputStream::writeUInt64(unsigned long long value) {
    if (isBinary()) {
        writeValue(&value, 8, false);
    } else {
        printf("%llu", value);
    }
    return *this;
}

OutputStream& OutputStream::writeInt32(int value) {
    if (isBinary()) {
        writeValue(&value, 4, true);
    } else {
        printf("%d", value);
    }
    return *this;
}

OutputStream& OutputStream::writeUInt32(unsigned value) {
    if (isBinary()) {
        writeValue(&value, 4, true);
    } else {
        printf("%u", value);
    }
    return *this;
}

OutputStream& OutputStream::writeInt16(short value) {
    if (isBinary()) {
        writeValue(&value, 2, true);
    } else {
        printf("%d", static_cast<int>(value));
    }
    return *this;
}

OutputStream& OutputStream::writeUInt16(unsigned short value) {
    if (isBinary()) {
        writeValue(&value, 2, true);
    } else {
        printf("%u", static_cast<unsigned>(value));
    }
    return *this;
}

OutputStream& OutputStream::writeInt8(signed char value) {
    if (isBinary()) {
        writeValue(&value, 1, false);
    } else {
        printf("%d", static_cast<int>(value));
    }
    return *this;
}

OutputStream& OutputStream::writeUInt8(unsigned char value) {
    if (isBinary()) {
        writeValue(&value, 1, false);
    } else {
        printf("%u", static_cast<unsigned>(value));
    }
    return *this;
}

OutputStream& OutputStream::writeBool(bool value) {
    if (isBinary()) {
        const unsigned char byte = value ? 1 : 0;
        write(&byte, 1);
    } else {
        write(value ? "1" : "0", 1);
    }
    return *this;
}

OutputStream& OutputStream::writeString(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    // "abc" takes 4 bytes in binary mode and 3 in text mode; a null text in binary mode still
    // writes its lone NUL.
    const size_t length = std::strlen(text) + (isBinary() ? 1 : 0);
    // write takes an int count, so a longer text is left out as a whole instead of passing a
    // wrapped length.
    if (length > static_cast<size_t>(INT_MAX)) {
        return *this;
    }
    write(text, static_cast<int>(length));
    return *this;
}

} // namespace kz
