/*
 * Stores, edits, searches, converts and formats zero-terminated UTF-8 text whose length and
 * capacity are 16-bit. Assignments and appends end in assignBytes or appendBytes, which cut to the
 * length limit and get a larger buffer from reallocate when needed. A capacity of 0 marks text
 * that must be copied before it is changed, which makeWritable does; the owned flag says whether
 * the buffer is deleted when replaced. Positions and lengths are bytes, not characters. Formatting
 * goes through formatInto, which hands the finished text to a callback and also serves the output
 * streams.
 */
#include "kz/base/kzString.h"

#include "kz/base/kzUtf8.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace kz {

const char StringBase::s_emptyText[1] = {0};

namespace {

constexpr size_t kMaxLength = StringBase::kMaxLength;

// Heap buffers are multiples of 16 bytes so that small appends reuse the slack.
char* newBuffer(size_t n, uint16_t& capacity)
{
    // The size is above n, which leaves room for the terminator: n = 15 gives 16 bytes and
    // capacity 15, n = 16 gives 32 bytes and capacity 31. Even n = 0 yields capacity 15, so a heap
    // buffer is not mistaken for the read-only state 0. Callers cut n to kMaxLength first, or the
    // capacity would not fit its 16 bits.
    const size_t bytes = (n + 16) & ~size_t(15);
    capacity = static_cast<uint16_t>(bytes - 1);
    return new char[bytes];
}

void logCut(const char* function)
{
    logMessage(1, 1, 3, __FILE__, function, __LINE__, "Text cut to %zu characters\n", kMaxLength);
}

// Lengths are 16-bit: longer texts are cut rather than wrapping the length.
size_t clampLength(size_t n, const char* function)
{
    if (n <= kMaxLength)
        return n;
    logCut(function);
    return kMaxLength;
}

size_t clampRequest(int n, const char* function)
{
    // Negative requests must become 0 before the cast; as a size_t, -1 would be huge and get cut
    // to kMaxLength instead.
    return n <= 0 ? 0 : clampLength(static_cast<size_t>(n), function);
}

int findBytes(const char* text, size_t length, size_t from, const char* pattern,
              size_t patternLength)
{
    // from is tested first so that length - from cannot wrap. An empty pattern is found at from in
    // a non-empty text, but nothing is found in an empty text.
    if (length == 0 || from > length || patternLength > length - from)
        return -1;
    const size_t pos = std::string_view(text + from, length - from)
                           .find(std::string_view(pattern, patternLength));
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos + from);
}

// Digit count from the highest set bit, 1 for zero; no prefix, no leading zeros.
void hexText(uint64_t value, char* out)
{
    static const char digits[] = "0123456789abcdef";
    // Each digit covers four bits: 255 has its highest bit at 7, and 7 / 4 + 1 = 2 digits. Zero is
    // handled apart because __builtin_clzll is undefined for it. out needs 17 bytes for a full
    // 64-bit value.
    const int count = value == 0 ? 1 : (63 - __builtin_clzll(value)) / 4 + 1;
    for (int i = 0; i < count; ++i)
        out[count - 1 - i] = digits[(value >> (4 * i)) & 15];
    out[count] = 0;
}

// Bytes outside the ASCII letters pass unchanged, so changing case leaves multi-byte UTF-8
// sequences intact.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

} // namespace

// ---------------------------------------------------------------------------------------------
// StringBase

bool StringBase::equals(const StringBase& other) const
{
    if (m_data == other.m_data)
        return m_length == other.m_length;
    return m_length == other.m_length && std::memcmp(m_data, other.m_data, m_length) == 0;
}

bool StringBase::equals(const char* text) const
{
    if (text == nullptr)
        return m_length == 0;
    // Stops at the first zero of either text, so an embedded zero never matches.
    for (size_t i = 0;; ++i) {
        if (m_data[i] != text[i])
            return false;
        if (text[i] == 0)
            return i == m_length;
    }
}

// Orders by byte value up to the first zero, so unlike equals it ignores whatever follows an
// embedded zero. Null ranks as the empty text.
int StringBase::compare(const char* text) const
{
    if (text == nullptr)
        text = "";
    const int result = std::strcmp(m_data, text);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool StringBase::matches(const char* pattern) const { return wildcardMatch(m_data, pattern); }

// capacity counts output characters without the terminator, so the buffer needs room for capacity
// + 1 of them; for UTF-16 these are 16-bit units, not bytes. A text that does not fit returns 0
// and writes nothing. An empty text also returns 0, but writes its terminator.
int StringBase::convert(void* buffer, int capacity, int encoding) const
{
    if (buffer == nullptr || capacity < 0)
        return 0;
    switch (encoding) {
    case EncodingSingleByte: {
        const int n = utf8Length(m_data);
        if (capacity < n)
            return 0;
        unsigned char* out = static_cast<unsigned char*>(buffer);
        const char* in = m_data;
        for (int i = 0; i < n; ++i) {
            char16_t c;
            in += utf8Decode(in, c);
            out[i] = static_cast<unsigned char>(c <= 0xFF ? c : 0xFF);
        }
        out[n] = 0;
        return n;
    }
    case EncodingUtf8:
        if (capacity < m_length)
            return 0;
        std::memcpy(buffer, m_data, size_t(m_length) + 1);
        return m_length;
    case EncodingUtf16: {
        const int n = utf8Length(m_data);
        if (capacity < n)
            return 0;
        char16_t* out = static_cast<char16_t*>(buffer);
        const char* in = m_data;
        for (int i = 0; i < n; ++i)
            in += utf8Decode(in, out[i]);
        out[n] = 0;
        return n;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// String: construction and storage

String::String(const char* text) { assign(text); }

String::String(const StringBase& other) { assign(other); }

String::String(const String& other) : StringBase() { assign(other); }

String::String(int value, bool hexadecimal) { setInt(value, hexadecimal); }

String::String(unsigned value, bool hexadecimal) { setUInt(value, hexadecimal); }

// Leaves the length at 0 even after copying text, so the caller must set it. The copy is made
// before the old buffer is deleted, which lets source point into the current text. A buffer that
// is not owned is left to its owner.
void String::reallocate(int n, const char* source, int copyLength)
{
    const size_t size = clampRequest(n, "kz::String::reallocate");
    uint16_t capacity;
    char* buffer = newBuffer(size, capacity);
    size_t copied = 0;
    if (source != nullptr && copyLength > 0) {
        copied = static_cast<size_t>(copyLength) < size ? static_cast<size_t>(copyLength) : size;
        std::memcpy(buffer, source, copied);
    }
    buffer[copied] = 0;
    if (m_flags & kOwned)
        delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
    m_length = 0;
    m_flags |= kOwned;
}

// Discards the text and keeps a buffer that is large enough. Capacity 0 forces an allocation even
// for n = 0, because the zero written below needs a writable buffer.
void String::reserve(int n)
{
    const size_t size = clampRequest(n, "kz::String::reserve");
    if (m_capacity == 0 || m_capacity < size)
        reallocate(static_cast<int>(size), nullptr, 0);
    m_length = 0;
    m_data[0] = 0;
}

// Allocates anew even when shrinking, and makes n the length, not just the capacity. For "abc" and
// n = 5, three bytes are kept and 5 + 1 - 3 = 3 are cleared: two added characters and the
// terminator.
void String::resize(int n)
{
    const size_t size = clampRequest(n, "kz::String::resize");
    const size_t keep = size < m_length ? size : m_length;
    uint16_t capacity;
    char* buffer = newBuffer(size, capacity);
    std::memcpy(buffer, m_data, keep);
    std::memset(buffer + keep, 0, size + 1 - keep);
    if (m_flags & kOwned)
        delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
    m_length = static_cast<uint16_t>(size);
    m_flags |= kOwned;
}

void String::makeWritable()
{
    if (m_capacity != 0)
        return;
    // reallocate resets m_length, so the length is saved here and put back afterwards.
    const uint16_t length = m_length;
    reallocate(length, m_data, length);
    m_length = length;
}

void String::setLength(int n)
{
    makeWritable();
    // n may equal the capacity because the terminator has its own byte behind it. Growing the
    // length does not clear the bytes it takes in; the caller must have written them.
    if (n < 0 || n > m_capacity) {
        KZ_LOG_ERROR("Length %d outside the capacity %d\n", n, int(m_capacity));
        n = n < 0 ? 0 : m_capacity;
    }
    m_length = static_cast<uint16_t>(n);
    m_data[n] = 0;
}

char* String::getBuffer()
{
    makeWritable();
    return m_data;
}

// ---------------------------------------------------------------------------------------------
// String: assignment and appending

void String::useBuffer(char* buffer, uint16_t capacity)
{
    // The buffer must hold capacity + 1 bytes, since the terminator is not counted, and must last
    // as long as the string uses it. A text that outgrows it moves to a heap buffer. An unusable
    // buffer leaves the string as it was.
    if (buffer == nullptr || capacity == 0)
        return;
    if (m_flags & kOwned)
        delete[] m_data;
    m_flags &= static_cast<uint8_t>(~kOwned);
    m_data = buffer;
    m_capacity = capacity;
    m_length = 0;
    m_data[0] = 0;
}

// The one place where assigned bytes enter the string. Emptying keeps a writable buffer for reuse,
// while a string without one goes back to the shared empty text.
void String::assignBytes(const char* text, size_t length)
{
    length = clampLength(length, "kz::String::assign");
    if (length == 0) {
        if (m_capacity == 0) {
            m_data = emptyText();
        } else {
            m_data[0] = 0;
        }
        m_length = 0;
        return;
    }
    // An owned buffer always holds its own text, so a source inside it never needs a new buffer
    // and the old buffer is not freed under it.
    if (m_capacity < length)
        reallocate(static_cast<int>(length), nullptr, 0);
    std::memmove(m_data, text, length);
    m_length = static_cast<uint16_t>(length);
    m_data[length] = 0;
}

void String::appendBytes(const char* text, size_t length)
{
    // Cuts the addition, not the text already present: with 10 characters of room and 25 arriving,
    // length becomes 10.
    if (m_length + length > kMaxLength)
        length = clampLength(m_length + length, "kz::String::append") - m_length;
    if (length == 0)
        return;
    const size_t newLength = m_length + length;
    if (m_capacity < newLength) {
        // Appending a piece of the own text: the copy moves with the text.
        const uintptr_t at = reinterpret_cast<uintptr_t>(text);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_data);
        const bool inside = at >= begin && at <= begin + m_length;
        const size_t offset = inside ? at - begin : 0;
        const uint16_t oldLength = m_length;
        // This may delete the buffer that text points into, so the offset was taken beforehand and
        // the pointer is rebuilt from it below. The length is also set again, since reallocate
        // clears it.
        reallocate(static_cast<int>(newLength), m_data, oldLength);
        m_length = oldLength;
        if (inside)
            text = m_data + offset;
    }
    std::memmove(m_data + m_length, text, length);
    m_length = static_cast<uint16_t>(newLength);
    m_data[newLength] = 0;
}

void String::assign(const StringBase& other)
{
    if (&other == this)
        return;
    assignBytes(other.getData(), other.getLength());
}

void String::assign(const char* text)
{
    if (text == nullptr)
        text = "";
    assignBytes(text, std::strlen(text));
}

bool String::assign(const void* text, int encoding)
{
    if (encoding < EncodingSingleByte || encoding > EncodingUtf16)
        return false;
    if (text == nullptr) {
        assignBytes("", 0);
        return true;
    }
    if (encoding == EncodingUtf8) {
        assign(static_cast<const char*>(text));
        return true;
    }
    // Re-encoding writes more bytes than it reads: a source inside the own buffer goes through a
    // copy.
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_data);
    if (m_capacity != 0 && at >= begin && at <= begin + m_capacity) {
        String converted;
        converted.assign(text, encoding);
        assign(converted);
        return true;
    }

    if (encoding == EncodingSingleByte) {
        const unsigned char* in = static_cast<const unsigned char*>(text);
        size_t length = 0;
        size_t count = 0;
        // Measures first, so that one reservation fits and the writing loop needs no checks. A
        // byte from 0x80 up becomes two: 0xE9 is stored as 0xC3 0xA9.
        for (; in[count] != 0; ++count) {
            const size_t bytes = in[count] < 0x80 ? 1 : 2;
            if (length + bytes > kMaxLength)
                break;
            length += bytes;
        }
        if (in[count] != 0)
            logCut("kz::String::assign");
        if (length == 0) {
            assignBytes("", 0);
            return true;
        }
        reserve(static_cast<int>(length));
        char* out = m_data;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char b = in[i];
            if (b < 0x80) {
                *out++ = static_cast<char>(b);
            } else {
                *out++ = static_cast<char>(0xC0 | (b >> 6));
                *out++ = static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        m_length = static_cast<uint16_t>(length);
        m_data[length] = 0;
        return true;
    }

    const char16_t* in = static_cast<const char16_t*>(text);
    size_t units = 0;
    while (in[units] != 0)
        ++units;
    if (units == 0) {
        assignBytes("", 0);
        return true;
    }
    // A 16-bit unit needs at most three bytes of UTF-8, so room can run out only when kMaxLength
    // capped it. The loop then stops before a unit that would not fit whole.
    const size_t room = 3 * units < kMaxLength ? 3 * units : kMaxLength;
    reserve(static_cast<int>(room));
    size_t length = 0;
    for (size_t i = 0; i < units; ++i) {
        char bytes[3];
        const int n = utf8Encode(bytes, in[i]);
        if (length + n > room) {
            logCut("kz::String::assign");
            break;
        }
        std::memcpy(m_data + length, bytes, n);
        length += n;
    }
    m_length = static_cast<uint16_t>(length);
    m_data[length] = 0;
    return true;
}

void String::append(const StringBase& other) { appendBytes(other.getData(), other.getLength()); }

void String::append(const char* text)
{
    if (text != nullptr)
        appendBytes(text, std::strlen(text));
}

void String::append(char c) { appendBytes(&c, 1); }

void String::appendInt(int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    append(text);
}

String String::operator+(const char* text) const
{
    StaticString<128> result(*this);
    result.append(text);
    return String(result);
}

String String::operator+(const StringBase& other) const
{
    StaticString<128> result(*this);
    result.append(other);
    return String(result);
}

// ---------------------------------------------------------------------------------------------
// String: search, pieces and edits

int String::find(const char* pattern) const
{
    if (pattern == nullptr)
        return -1;
    return findBytes(m_data, m_length, 0, pattern, std::strlen(pattern));
}

int String::find(const StringBase& pattern) const
{
    return findBytes(m_data, m_length, 0, pattern.getData(), pattern.getLength());
}

bool String::isNumeric() const { return kz::isNumeric(m_data); }

// Both ends are included and may come in either order: positions 1 and 3 of "hello" give "ell". A
// range reaching outside the text gives an empty string instead of being trimmed.
String String::substring(int first, int last) const
{
    if (first > last) {
        const int swap = first;
        first = last;
        last = swap;
    }
    String result;
    if (first < 0 || last >= m_length)
        return result;
    result.assignBytes(m_data + first, static_cast<size_t>(last - first + 1));
    return result;
}

// last is a position, not a count: left(2) of "hello" is "hel".
String String::left(int last) const { return substring(0, last); }

// first is a position too: right(3) of "hello" is "lo". right(5) asks for 5 to 4, which substring
// swaps to 4 to 5 and rejects as out of range, giving an empty string.
String String::right(int first) const { return substring(first, m_length - 1); }

bool String::erase(int first, int last)
{
    if (first > last) {
        const int swap = first;
        first = last;
        last = swap;
    }
    if (first < 0 || last >= m_length)
        return false;
    // Removing 1 to 3 from "hello" leaves a tail of 5 - 3 - 1 = 1 character and a length of 2,
    // "ho".
    const size_t tail = static_cast<size_t>(m_length - last - 1);
    const size_t length = static_cast<size_t>(first) + tail;
    uint16_t capacity;
    char* buffer = newBuffer(length, capacity);
    std::memcpy(buffer, m_data, static_cast<size_t>(first));
    std::memcpy(buffer + first, m_data + last + 1, tail);
    buffer[length] = 0;
    if (m_flags & kOwned)
        delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
    m_length = static_cast<uint16_t>(length);
    m_flags |= kOwned;
    return true;
}

int String::replace(char from, char to)
{
    int count = 0;
    for (int i = 0; i < m_length; ++i) {
        if (m_data[i] != from)
            continue;
        // Copies shared text at the first hit only, so a string without a match keeps its storage.
        // m_data may change here, hence the access by index.
        if (count == 0)
            makeWritable();
        m_data[i] = to;
        ++count;
    }
    return count;
}

// Scans left to right and goes on behind each match, so inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba" and returns 1. The result is built apart because the
// pattern or replacement may lie in this string, which stays unchanged when nothing matches.
int String::replaceBytes(const char* pattern, size_t patternLength, const char* replacement,
                         size_t replacementLength)
{
    if (patternLength == 0 || m_length == 0)
        return 0;
    StaticString<512> result;
    int count = 0;
    size_t offset = 0;
    while (offset < m_length) {
        const int at = findBytes(m_data, m_length, offset, pattern, patternLength);
        if (at < 0) {
            result.appendBytes(m_data + offset, m_length - offset);
            break;
        }
        result.appendBytes(m_data + offset, static_cast<size_t>(at) - offset);
        result.appendBytes(replacement, replacementLength);
        ++count;
        offset = static_cast<size_t>(at) + patternLength;
        // A full result was cut: replacements beyond it would not be in the text.
        if (result.getLength() == kMaxLength)
            break;
    }
    if (count > 0)
        assign(result);
    return count;
}

int String::replace(const char* pattern, const char* replacement)
{
    if (pattern == nullptr)
        return 0;
    if (replacement == nullptr)
        replacement = "";
    return replaceBytes(pattern, std::strlen(pattern), replacement, std::strlen(replacement));
}

int String::replace(const StringBase& pattern, const StringBase& replacement)
{
    return replaceBytes(pattern.getData(), pattern.getLength(), replacement.getData(),
                        replacement.getLength());
}

// Empty pieces are skipped: ",a,,b" split at the comma adds "a" and "b" and returns 2. The loop
// runs one step past the last character so that the end of the text closes the last piece. Pieces
// are allocated with new and not deleted here.
int String::split(char separator, List<String*>& pieces) const
{
    int count = 0;
    int start = 0;
    for (int i = 0; i <= m_length; ++i) {
        if (i < m_length && m_data[i] != separator)
            continue;
        if (i > start) {
            String* piece = new String();
            piece->assignBytes(m_data + start, static_cast<size_t>(i - start));
            pieces.pushBack(piece);
            ++count;
        }
        start = i + 1;
    }
    return count;
}

void String::toLower()
{
    if (m_length == 0)
        return;
    makeWritable();
    for (int i = 0; i < m_length; ++i)
        m_data[i] = asciiLower(m_data[i]);
}

void String::toUpper()
{
    if (m_length == 0)
        return;
    makeWritable();
    for (int i = 0; i < m_length; ++i)
        m_data[i] = asciiUpper(m_data[i]);
}

// The longer endings are tested first because they also end in s. "classes" gives "class",
// "cities" gives "city" and "cars" gives "car", while "glass" and "gas" stay as they are.
String String::toSingular() const
{
    const std::string_view text(m_data, m_length);
    String result;
    if (text.ends_with("ses")) {
        result.assignBytes(m_data, m_length - 2);
    } else if (text.ends_with("ies")) {
        result.assignBytes(m_data, m_length - 3);
        result.append('y');
    } else if (text.ends_with('s') && !text.ends_with("ss") && !text.ends_with("as")) {
        result.assignBytes(m_data, m_length - 1);
    } else {
        result.assign(*this);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// String: numbers and formatting

void String::setNumberText(const char* text, uint64_t hexBits, bool hexadecimal)
{
    if (!hexadecimal) {
        assign(text);
        return;
    }
    char hex[17];
    hexText(hexBits, hex);
    assign(hex);
}

void String::setInt(int value, bool hexadecimal)
{
    char text[32] = "";
    if (!hexadecimal)
        std::snprintf(text, sizeof(text), "%d", value);
    // The cast to 32 bits keeps a negative value at eight digits: -1 gives "ffffffff", not sixteen
    // of them.
    setNumberText(text, static_cast<uint32_t>(value), hexadecimal);
}

void String::setUInt(unsigned value, bool hexadecimal)
{
    char text[32] = "";
    if (!hexadecimal)
        std::snprintf(text, sizeof(text), "%u", value);
    setNumberText(text, value, hexadecimal);
}

void String::setInt64(int64_t value, bool hexadecimal)
{
    char text[32] = "";
    if (!hexadecimal)
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    setNumberText(text, static_cast<uint64_t>(value), hexadecimal);
}

void String::setUInt64(uint64_t value, bool hexadecimal)
{
    char text[32] = "";
    if (!hexadecimal)
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
    setNumberText(text, value, hexadecimal);
}

// False for a text starting with 0 or with "false" in any case, whatever follows; "05" and
// "Falsehood" are both false. Other texts are true, including the empty one, which fails the word
// test at its first letter.
bool String::toBool() const
{
    if (m_length > 0 && m_data[0] == '0')
        return false;
    static const char word[] = "false";
    for (int i = 0; i < 5; ++i)
        if (i >= m_length || asciiLower(m_data[i]) != word[i])
            return true;
    return false;
}

int String::toInt32() const { return parseInt(m_data); }

bool String::format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool result = formatV(format, args);
    va_end(args);
    return result;
}

bool String::formatV(const char* format, va_list args)
{
    if (format == nullptr)
        format = "";
    // Never formatted into this string's own buffer: an argument may be its text.
    const auto take = [](void* self, const char* text, size_t length) {
        static_cast<String*>(self)->assignBytes(text, length);
    };
    const int result = formatInto(kMaxLength, take, this, format, args);
    if (result < 0) {
        assignBytes("", 0);
        KZ_LOG_ERROR("Formatting '%s' failed\n", format);
        return false;
    }
    // The text arrived already limited to kMaxLength, so assignBytes saw nothing to cut and the
    // loss is logged here. A cut text still counts as success.
    if (result > kMaxLength)
        logCut("kz::String::format");
    return true;
}

// Calls take once with at most maxLength characters, or not at all on failure, which returns -1.
// The result is the full formatted length, so a value above maxLength tells the caller that text
// was lost. take must copy what it needs, since the buffer ends with this call.
int formatInto(size_t maxLength, void (*take)(void* context, const char* text, size_t length), void* context,
               const char* format, va_list args)
{
    char local[1024];
    va_list attempt;
    // Formatting uses up an argument list, so each pass works on a fresh copy.
    va_copy(attempt, args);
    const int length = std::vsnprintf(local, sizeof(local), format, attempt);
    va_end(attempt);
    if (length < 0)
        return -1;
    const size_t kept = std::min(static_cast<size_t>(length), maxLength);
    if (static_cast<size_t>(length) < sizeof(local)) {
        take(context, local, kept);
        return length;
    }
    // Longer texts are formatted again into a heap block of the length the formatter reported.
    const std::unique_ptr<char[]> heap(new char[kept + 1]);
    va_copy(attempt, args);
    const int again = std::vsnprintf(heap.get(), kept + 1, format, attempt);
    va_end(attempt);
    if (again < 0)
        return -1;
    take(context, heap.get(), std::min(kept, static_cast<size_t>(again)));
    return length;
}

// ---------------------------------------------------------------------------------------------
// Free text functions

int parseInt(const char* text)
{
    if (text == nullptr)
        return 0;
    // Unsigned arithmetic makes overlong input wrap instead of being undefined: "4294967295" gives
    // -1. A bad character makes the whole result 0, so "12a" cannot be told from "0".
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* p = text + 2;
        for (;; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                value = value * 16 + uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value = value * 16 + uint32_t(c - 'A' + 10);
            else
                break;
        }
        // White space may end a hexadecimal number, but the decimal branch below rejects it: "0x1F
        // " gives 31 and "12 " gives 0.
        if (*p != 0 && *p != '\t' && *p != '\n' && *p != ' ')
            return 0;
        return static_cast<int>(value);
    }
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    for (; *p != 0; ++p) {
        if (!isDigit(*p))
            return 0;
        value = value * 10 + uint32_t(*p - '0');
    }
    return static_cast<int>(negative ? 0u - value : value);
}

// atof stops at the first character it cannot use, so "12abc" gives 12 here where parseInt gives
// 0.
float parseFloat(const char* text)
{
    if (text == nullptr)
        return 0.0f;
    return static_cast<float>(std::atof(text));
}

// Leading spaces and minus signs are skipped in any number and order. Null and empty texts count
// as numeric; a plus sign or decimal point does not.
bool isNumeric(const char* text)
{
    if (text == nullptr)
        return true;
    while (*text == ' ' || *text == '-')
        ++text;
    for (; *text != 0; ++text)
        if (!isDigit(*text))
            return false;
    return true;
}

// star is the pattern position behind the latest '*', resume the text position where its absorbed
// part ends. For "abcbd" and "a*bd", the star first absorbs nothing, fails at c, then takes "b"
// and "bc" until "bd" matches. Comparison is by byte and case-sensitive, so '?' stands for one
// byte.
bool wildcardMatch(const char* text, const char* pattern)
{
    if (text == nullptr)
        text = "";
    if (pattern == nullptr)
        pattern = "";
    // Backtracking to the latest '*' alone is enough: whatever an earlier '*' could absorb, the
    // latest can absorb instead. This keeps the cost at text x pattern instead of exponential in
    // the number of stars.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text != 0) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern != 0 && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

int formatStringV(char* buffer, size_t size, size_t maxCount, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0 || maxCount == 0 || format == nullptr)
        return -1;
    // vsnprintf's limit includes the terminator: size 8 and maxCount 3 give 4, storing three
    // characters, while maxCount 20 gives 8, storing seven. The result is the untruncated length,
    // so it can exceed what was stored.
    const size_t limit = maxCount < size - 1 ? maxCount + 1 : size;
    return std::vsnprintf(buffer, limit, format, args);
}

int formatString(char* buffer, size_t size, size_t maxCount, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = formatStringV(buffer, size, maxCount, format, args);
    va_end(args);
    return result;
}

} // namespace kz
