#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace kz {

template <typename T>
class List;

// Common layout and the read-only operations of the engine's strings: 8-bit text, terminated by a
// zero byte, with a 16-bit length beside it. Text from outside in other encodings is kept as UTF-8.
class StringBase {
public:
    static constexpr int kMaxLength = 0xFFFF;

    enum Encoding { EncodingSingleByte = 0, EncodingUtf8 = 1, EncodingUtf16 = 2 };

    virtual ~StringBase()
    {
        if (m_flags & kOwned)
            delete[] m_data;
        m_data = emptyText();
        m_capacity = 0;
        m_length = 0;
    }

    uint16_t getLength() const { return m_length; }
    uint16_t getCapacity() const { return m_capacity; }
    const char* getData() const { return m_data; }
    bool isEmpty() const { return m_length == 0; }
    bool ownsBuffer() const { return (m_flags & kOwned) != 0; }

    // Defined beside the other hash functions (kzHashKey.cpp) so that there is one hash.
    uint32_t hash() const;

    bool equals(const StringBase& other) const;
    bool equals(const char* text) const;
    // Unsigned byte-wise order: 0 equal, -1 less, 1 greater.
    int compare(const char* text) const;
    // Wildcard match of the whole text: '*' any run, '?' any one character; case-sensitive.
    bool matches(const char* pattern) const;

    // Writes the text into buffer (room for capacity + 1 units) in encoding 0, 1 or 2 and returns
    // the characters written (bytes for UTF-8) without the terminator; 0 and nothing written when
    // the buffer is too small or the encoding is unknown.
    int convert(void* buffer, int capacity, int encoding) const;

    bool operator==(const StringBase& other) const { return equals(other); }
    bool operator==(const char* text) const { return equals(text); }

    // The one shared empty text; it is never written.
    static const char* getEmptyText() { return s_emptyText; }

protected:
    static constexpr uint8_t kOwned = 1;

    StringBase() : m_data(emptyText()), m_capacity(0), m_length(0), m_flags(0) {}
    StringBase(char* buffer, uint16_t capacity)
        : m_data(buffer), m_capacity(capacity), m_length(0), m_flags(0)
    {
    }
    StringBase(const StringBase&) = delete;
    StringBase& operator=(const StringBase&) = delete;

    // Capacity 0 guarantees that the text is never written through this pointer.
    static char* emptyText() { return const_cast<char*>(s_emptyText); }

    // The pointer first, so that the small fields share one word: documents hold many strings.
    char* m_data;
    uint16_t m_capacity;
    uint16_t m_length;
    uint8_t m_flags;

private:
    static const char s_emptyText[1];
};

// A string whose text lives on the heap and grows as needed. Heap buffers are multiples of 16 bytes
// (capacities 15, 31, 47, ...); growth is always to exactly the needed size, never by a factor.
// Texts longer than kMaxLength are cut to kMaxLength characters.
class String : public StringBase {
public:
    String() = default;
    String(const char* text);
    String(const StringBase& other);
    String(const String& other);
    explicit String(int value, bool hexadecimal = false);
    explicit String(unsigned value, bool hexadecimal = false);
    ~String() override {}

    String& operator=(const String& other)
    {
        assign(other);
        return *this;
    }
    String& operator=(const StringBase& other)
    {
        assign(other);
        return *this;
    }
    String& operator=(const char* text)
    {
        assign(text);
        return *this;
    }

    void assign(const StringBase& other);
    void assign(const char* text);
    // Points the string, emptied, at caller storage of capacity + 1 bytes that it does not own
    // and that must outlive it; a text longer than capacity later moves to the heap.
    void useBuffer(char* buffer, uint16_t capacity);
    // Points the string at caller storage that already holds a text of length bytes (not zero)
    // and its terminator, with the text's length as the capacity; as useBuffer otherwise.
    void useText(char* text, uint16_t length)
    {
        if (m_flags & kOwned)
            delete[] m_data;
        m_flags &= static_cast<uint8_t>(~kOwned);
        m_data = text;
        m_capacity = length;
        m_length = length;
    }
    // Stores text given in encoding 0 (Latin-1), 1 (UTF-8) or 2 (UTF-16, char16_t units) as UTF-8.
    // False, with the string unchanged, for any other code.
    bool assign(const void* text, int encoding);

    void append(const StringBase& other);
    void append(const char* text);
    void append(char c);
    void appendInt(int value);
    String& operator+=(const StringBase& other)
    {
        append(other);
        return *this;
    }
    String& operator+=(const char* text)
    {
        append(text);
        return *this;
    }
    String& operator+=(char c)
    {
        append(c);
        return *this;
    }
    String operator+(const char* text) const;
    String operator+(const StringBase& other) const;

    // New heap buffer for n characters; copies copyLength characters from source when given. The
    // length becomes 0: the caller sets the final length.
    void reallocate(int n, const char* source, int copyLength);
    // Room for n characters; the text is not kept.
    void reserve(int n);
    // New heap buffer for n characters keeping the first min(n, length); added characters are zero.
    void resize(int n);
    // Cuts or extends the text to n characters within the capacity (n is clamped to it).
    void setLength(int n);
    // The writable buffer (capacity + 1 bytes), after making the string writable.
    char* getBuffer();

    // Position of the first occurrence; -1 when absent, longer than the text, or the text is empty.
    int find(const char* pattern) const;
    int find(const StringBase& pattern) const;
    bool isNumeric() const;

    // Inclusive ranges; reversed bounds are swapped.
    String substring(int first, int last) const;
    String left(int last) const;
    String right(int first) const;
    bool erase(int first, int last);

    int replace(char from, char to);
    int replace(const char* pattern, const char* replacement);
    int replace(const StringBase& pattern, const StringBase& replacement);

    // Appends each non-empty piece between separators as a new heap String owned by the caller.
    int split(char separator, List<String*>& pieces) const;

    void toLower();
    void toUpper();
    String toSingular() const;

    void setInt(int value, bool hexadecimal = false);
    void setUInt(unsigned value, bool hexadecimal = false);
    void setInt64(int64_t value, bool hexadecimal = false);
    void setUInt64(uint64_t value, bool hexadecimal = false);
    bool toBool() const;
    int toInt32() const;

    // printf-style text replacing the current one; false only when the formatter fails outright.
    bool format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool formatV(const char* format, va_list args);

protected:
    // For StaticString: the inline buffer, not owned.
    String(char* buffer, uint16_t capacity) : StringBase(buffer, capacity) {}

private:
    void assignBytes(const char* text, size_t length);
    void appendBytes(const char* text, size_t length);
    void makeWritable();
    void setNumberText(const char* text, uint64_t hexBits, bool hexadecimal);
    int replaceBytes(const char* pattern, size_t patternLength, const char* replacement,
                     size_t replacementLength);
};

// A String with room for N characters inside the object; a longer text moves it to the heap, where
// it stays.
template <int N>
class StaticString : public String {
    static_assert(N > 0 && N <= kMaxLength, "inline capacity out of range");

public:
    StaticString() : String(m_inline, N) { m_inline[0] = 0; }
    StaticString(const char* text) : StaticString() { assign(text); }
    StaticString(const StringBase& other) : StaticString() { assign(other); }
    StaticString(const StaticString& other) : StaticString() { assign(other); }
    explicit StaticString(int value, bool hexadecimal = false) : StaticString()
    {
        setInt(value, hexadecimal);
    }
    explicit StaticString(unsigned value, bool hexadecimal = false) : StaticString()
    {
        setUInt(value, hexadecimal);
    }
    ~StaticString() override {}

    StaticString& operator=(const StaticString& other)
    {
        assign(other);
        return *this;
    }
    using String::operator=;

private:
    char m_inline[N + 1];
};

int parseInt(const char* text);
float parseFloat(const char* text);
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit (either case), or -1 for any other character.
inline int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
bool isNumeric(const char* text);
bool wildcardMatch(const char* text, const char* pattern);

// Bounded formatting: at most min(size - 1, maxCount) characters and a terminator are written.
// Returns the full length of the formatted text (more than was written when it was cut), or -1
// when the formatter fails or size or maxCount is 0 (then nothing is written).
int formatString(char* buffer, size_t size, size_t maxCount, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int formatStringV(char* buffer, size_t size, size_t maxCount, const char* format, va_list args);
// Formats into a buffer of its own (on the stack for short texts, so an argument may be the text
// of the destination) and hands the text, cut to maxLength characters, to take. Returns the full
// length the formatter reported, or -1 when it failed (take is then not called).
int formatInto(size_t maxLength, void (*take)(void* context, const char* text, size_t length), void* context,
               const char* format, va_list args) __attribute__((format(printf, 4, 0)));

} // namespace kz
