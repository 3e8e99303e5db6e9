/*
 * Holds one typed value from a DB tree and converts between numbers, text and raw bytes. Size and
 * type sit beside a 20-byte field that contains either the data or the address of a larger block,
 * so the size decides how the field is read. Most setters end in store, which copies the new bytes
 * before it frees the old ones; the arena variant frees first. The getters read through numberBits
 * for 4-byte numbers and through textLength or terminatedText for text, so a type that disagrees
 * with its size yields the zero result. Refused input is logged and empties the value instead of
 * keeping the old one.
 */
#include "kz/base/kzDBValue.h"
#include "kz/base/kzMathDefs.h"

#include "kz/base/kzDBArena.h"
#include "kz/base/kzLogSink.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace kz {

namespace {

// Negative numbers give the 32 bits of their signed truncation, as the integer reading does.
unsigned truncateToDWORD(float value)
{
    // Casting a NaN or an out-of-range float to an integer is undefined in C++, so the ranges are
    // sorted out before the cast. 3000000000.0 is cast directly, 5000000000.0 gives 0xFFFFFFFF,
    // and -1.5 goes through the signed form as -1 and gives 0xFFFFFFFF too.
    if (std::isnan(value))
        return 0;
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    if (value >= 2147483648.0f)
        return static_cast<unsigned>(value);
    return static_cast<unsigned>(truncateToInt32(value));
}

} // namespace

DBValue::DBValue(const char* text) : DBValue()
{
    setValue(text);
}

DBValue::DBValue(const void* bytes, int count) : DBValue()
{
    setData(bytes, count, DB_TYPE_BINARY);
}

DBValue::DBValue(const DBValue& other) : DBValue()
{
    setValue(other);
}

DBValue::DBValue(DBValue&& other) noexcept : DBValue() { takeFrom(other); }

// The caller must not pass this same value: its block would be released and then adopted. Move
// assignment checks for that, and the move constructor starts from an empty value.
void DBValue::takeFrom(DBValue& other)
{
    // The arena keeps ownership of a borrowed block and may free it before this value dies, so the
    // bytes are copied into storage of our own.
    if (other.isBorrowed()) {
        store(other.data(), other.m_size, false, other.m_type);
    } else {
        releaseData();
        m_size = other.m_size;
        m_type = other.m_type;
        // Inline data or the heap block's address: either way the bytes carry it over.
        std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
    }
    // Emptied without releasing: an owned block now belongs to this value, and a borrowed one to
    // its arena. Keeping the size would lead to a second delete.
    other.m_size = 0;
    other.m_type = DB_TYPE_NOT_INITIALIZED;
}

DBValue::~DBValue() { releaseData(); }

DBValue& DBValue::operator=(const DBValue& other)
{
    setValue(other);
    return *this;
}

DBValue& DBValue::operator=(DBValue&& other) noexcept
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

// The size alone picks the form: 20 bytes are read in place, 21 through the stored address. It
// must therefore match what m_bytes holds whenever this is called.
unsigned char* DBValue::data()
{
    if (m_size == 0)
        return nullptr;
    if (m_size <= kInlineSize)
        return m_bytes;
    unsigned char* block;
    std::memcpy(&block, m_bytes, sizeof(block));
    return block;
}

const unsigned char* DBValue::data() const { return const_cast<DBValue*>(this)->data(); }

// Afterwards m_bytes may still hold the address of a freed block, so callers set a new size and
// contents before anything reads the data.
void DBValue::releaseData()
{
    if (m_size > kInlineSize && !isBorrowed())
        delete[] data();
}

void DBValue::clear()
{
    releaseData();
    m_size = 0;
    m_type = DB_TYPE_NOT_INITIALIZED;
}

// With the NUL counted, a text of 19 characters fills the 20 inline bytes, and one of 20
// characters needs a heap block.
void DBValue::store(const void* bytes, int length, bool terminate, uint16_t type)
{
    const int size = length + (terminate ? 1 : 0);
    unsigned char local[kInlineSize];
    unsigned char* target = size <= kInlineSize ? local : new unsigned char[size];
    // A source without data has a null pointer, which memcpy may not be given even for zero bytes.
    if (length > 0)
        std::memcpy(target, bytes, static_cast<size_t>(length));
    if (terminate)
        target[length] = 0;
    // The source may lie inside the old data, so that is released only after the copy.
    releaseData();
    if (size <= kInlineSize) {
        std::memcpy(m_bytes, local, static_cast<size_t>(size));
    } else {
        std::memcpy(m_bytes, &target, sizeof(target));
        // This byte may still hold part of earlier inline data; left nonzero, it would mark the
        // heap block as borrowed and it would never be deleted.
        m_bytes[kBorrowedFlag] = 0;
    }
    m_size = static_cast<uint16_t>(size);
    m_type = type;
}

void DBValue::storeIn(DBArena& arena, const void* bytes, int length, bool terminate, uint16_t type)
{
    // The old data goes before the new bytes are read, which is why the source may not lie inside
    // it.
    releaseData();
    const int size = length + (terminate ? 1 : 0);
    unsigned char* target = m_bytes;
    if (size > kInlineSize) {
        target = static_cast<unsigned char*>(arena.allocate(static_cast<size_t>(size), 1));
        std::memcpy(m_bytes, &target, sizeof(target));
        m_bytes[kBorrowedFlag] = 1;
    }
    std::memcpy(target, bytes, static_cast<size_t>(length));
    if (terminate)
        target[length] = 0;
    m_size = static_cast<uint16_t>(size);
    m_type = type;
}

// Numbers of the same type skip the release and copy in store. A value with the right type but
// another size, as a data file may supply, takes the full path and ends up with 4 bytes.
void DBValue::setNumber(const void* bytes, uint16_t type)
{
    if (m_type == type && m_size == 4) {
        std::memcpy(data(), bytes, 4);
        return;
    }
    store(bytes, 4, false, type);
}

void DBValue::setValue(unsigned value) { setNumber(&value, DB_TYPE_DWORD); }

void DBValue::setValue(int value) { setNumber(&value, DB_TYPE_INTEGER); }

void DBValue::setValue(float value) { setNumber(&value, DB_TYPE_FLOAT); }

bool DBValue::setText(const char* text, size_t length, const char* function)
{
    // The NUL takes one of the 65535 bytes, so 65534 characters are the longest text. Testing the
    // size_t first also keeps the cast to int below in range.
    if (length > static_cast<size_t>(kMaxSize - 1)) {
        logMessage(1, 1, 4, __FILE__, function, __LINE__,
                    "Text of %zu characters does not fit in a DB value\n", length);
        clear();
        return false;
    }
    store(text, static_cast<int>(length), true, DB_TYPE_STRING);
    return true;
}

bool DBValue::setValue(const char* text)
{
    if (text == nullptr)
        text = "";
    return setText(text, std::strlen(text), "kz::DBValue::setValue");
}

bool DBValue::setValue(const StringBase& text)
{
    // Takes the length from the string, so characters after an embedded NUL are stored, though the
    // text readers stop at that NUL.
    return setText(text.getData(), text.getLength(), "kz::DBValue::setValue");
}

void DBValue::setValue(const DBValue& other)
{
    if (&other == this)
        return;
    // The other value's size already includes the NUL of a text, so none is added.
    store(other.data(), other.m_size, false, other.m_type);
}

bool DBValue::setData(const void* bytes, int count, int type)
{
    // Zero bytes are accepted, even with a null pointer, and give a value that has a type but no
    // data.
    if (count < 0 || count > kMaxSize || (count > 0 && bytes == nullptr)) {
        KZ_LOG_ERROR("DB value data of %d bytes refused\n", count);
        clear();
        return false;
    }
    // The type is stored in 16 bits; without this check 65542 would wrap to 6 and pass for a
    // string.
    if (type < 0 || type > 0xFFFF) {
        KZ_LOG_ERROR("DB value type %d refused\n", type);
        clear();
        return false;
    }
    if (type == DB_TYPE_COUNTED_STRING) {
        const unsigned char* in = static_cast<const unsigned char*>(bytes);
        // The bytes 3, 0, 'a', 'b', 'c' give length 3, which just fits the count of 5, and are
        // stored as "abc" with a NUL, size 4. Fewer than two bytes give -1, so the prefix is not
        // read. Bytes beyond the counted length are dropped.
        const int length = count >= 2 ? in[0] | (in[1] << 8) : -1;
        if (length < 0 || length > count - 2) {
            KZ_LOG_ERROR("Counted text does not fit in its %d bytes\n", count);
            clear();
            return false;
        }
        return setText(reinterpret_cast<const char*>(in + 2), static_cast<size_t>(length),
                       "kz::DBValue::setData");
    }
    store(bytes, count, false, static_cast<uint16_t>(type));
    return true;
}

// Compares representation, not meaning: integer 1 differs from DWORD 1, and 0.0f from -0.0f.
bool DBValue::operator==(const DBValue& other) const
{
    if (m_type != other.m_type || m_size != other.m_size)
        return false;
    if (m_size == 0 || this == &other)
        return true;
    return std::memcmp(data(), other.data(), m_size) == 0;
}

bool DBValue::numberBits(uint32_t& bits) const
{
    if ((m_type != DB_TYPE_DWORD && m_type != DB_TYPE_INTEGER && m_type != DB_TYPE_FLOAT) ||
        m_size != 4)
        return false;
    std::memcpy(&bits, data(), 4);
    return true;
}

int DBValue::textLength() const
{
    if (m_size == 0)
        return 0;
    const unsigned char* text = data();
    const void* end = std::memchr(text, 0, m_size);
    return end != nullptr ? static_cast<int>(static_cast<const unsigned char*>(end) - text)
                          : m_size;
}

const char* DBValue::terminatedText(String& scratch) const
{
    const int length = textLength();
    // A length below the size means a NUL was found inside the data, so it can be returned
    // directly. Otherwise the result may point into scratch, which has to outlive its use.
    if (length < m_size)
        return reinterpret_cast<const char*>(data());
    if (length == 0)
        return "";
    scratch.reallocate(length, reinterpret_cast<const char*>(data()), length);
    scratch.setLength(length);
    return scratch.getData();
}

unsigned DBValue::getDWORDValue() const
{
    uint32_t bits = 0;
    if (numberBits(bits)) {
        if (m_type != DB_TYPE_FLOAT)
            return bits;
        float value;
        std::memcpy(&value, &bits, 4);
        return truncateToDWORD(value);
    }
    if (m_type == DB_TYPE_STRING && m_size != 0) {
        String scratch;
        return static_cast<unsigned>(parseInt(terminatedText(scratch)));
    }
    return 0;
}

int DBValue::getIntegerValue() const
{
    // Floats bypass the DWORD conversion, whose range reaches 2^32: 3000000000.0 would come back
    // from it as -1294967296. Other types share it, so DWORD 0xFFFFFFFF reads as -1.
    if (m_type == DB_TYPE_FLOAT) {
        uint32_t bits = 0;
        if (!numberBits(bits))
            return 0;
        float value;
        std::memcpy(&value, &bits, 4);
        return truncateToInt32(value);
    }
    return static_cast<int>(getDWORDValue());
}

float DBValue::getFloatValue() const
{
    uint32_t bits = 0;
    if (numberBits(bits)) {
        // The same bits mean different numbers: 0xFFFFFFFF is about 4294967296.0 as a DWORD and
        // -1.0 as an integer. The default case is DB_TYPE_FLOAT, the only other type numberBits
        // accepts.
        switch (m_type) {
        case DB_TYPE_DWORD:
            return static_cast<float>(bits);
        case DB_TYPE_INTEGER:
            return static_cast<float>(static_cast<int32_t>(bits));
        default: {
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
        }
    }
    if (m_type == DB_TYPE_STRING && m_size != 0) {
        String scratch;
        return parseFloat(terminatedText(scratch));
    }
    return 0.0f;
}

bool DBValue::getBooleanValue() const
{
    uint32_t bits = 0;
    if (numberBits(bits)) {
        if (m_type != DB_TYPE_FLOAT)
            return bits != 0;
        float value;
        std::memcpy(&value, &bits, 4);
        // Compared as a float, not by bits, so -0.0 is false although its sign bit is set.
        return value != 0.0f;
    }
    if (m_type == DB_TYPE_STRING && m_size != 0) {
        // The text rule looks at no more than the first five characters.
        StaticString<8> head;
        const int length = textLength() < 5 ? textLength() : 5;
        std::memcpy(head.getBuffer(), data(), static_cast<size_t>(length));
        head.setLength(length);
        return head.toBool();
    }
    return false;
}

StaticString<32> DBValue::toString() const
{
    StaticString<32> result;
    uint32_t bits = 0;
    if (numberBits(bits)) {
        // Wide enough for "%f" of the largest float.
        char text[64];
        // to_chars writes no terminator; the last byte of the buffer is held back so that the NUL
        // fits at the returned end.
        if (m_type == DB_TYPE_DWORD) {
            *std::to_chars(text, text + sizeof(text) - 1, bits).ptr = 0;
        } else if (m_type == DB_TYPE_INTEGER) {
            *std::to_chars(text, text + sizeof(text) - 1, static_cast<int32_t>(bits)).ptr = 0;
        } else {
            float value;
            std::memcpy(&value, &bits, 4);
            formatString(text, sizeof(text), sizeof(text) - 1, "%f", static_cast<double>(value));
        }
        result.assign(text);
    } else if (m_type == DB_TYPE_STRING) {
        const int length = textLength();
        if (length > 0) {
            // The text can be far longer than 32 characters, so room is made before the raw copy.
            // Types other than numbers and strings leave the result empty.
            result.reserve(length);
            std::memcpy(result.getBuffer(), data(), static_cast<size_t>(length));
            result.setLength(length);
        }
    }
    return result;
}

} // namespace kz
