#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {

class DBArena;
class DBLoader;

// Type numbers of a DB value. They are stored in the binary DB form and seen by scripts under
// these names, so the numbers never change.
enum DBValueType : uint16_t {
    DB_TYPE_NOT_INITIALIZED = 0,
    // Input form of DBValue::setData only: a little-endian 16-bit length, then that many
    // characters. Stored as DB_TYPE_STRING; no stored value has this type.
    DB_TYPE_COUNTED_STRING = 1,
    DB_TYPE_BINARY = 2,
    DB_TYPE_DWORD = 3,
    DB_TYPE_INTEGER = 4,
    DB_TYPE_FLOAT = 5,
    // Text and its NUL; the size counts the NUL.
    DB_TYPE_STRING = 6,
};

// One typed value of a DB node: {16-bit size, 16-bit type, size bytes of data}. A plain value
// object, copied deeply. Data of up to kInlineSize bytes (numbers, short texts: most values of a
// data file) is held inside the object, saving a heap block per value; larger data is an owned heap
// block. The data moves with the object, so getData() is valid only while the value stays where
// it is. In a loaded tree, larger data lies in the tree's arena instead; a copy or a move of such a
// value gets a heap block of its own, so no value outlives the data it points to.
//
// Values may come from data files, so nothing here trusts type and size to agree: a numeric type
// whose size is not 4 converts as a value without data, and text is never read past the size, NUL
// or not. Data that does not fit the 16-bit size is refused (logged) and leaves the value empty.
class DBValue {
public:
    static constexpr int kMaxSize = 0xFFFF;
    // Largest data held in place; with the size and type it fills 24 bytes.
    static constexpr int kInlineSize = 20;

    DBValue() : m_size(0), m_type(DB_TYPE_NOT_INITIALIZED) {}
    // DB_TYPE_STRING holding a copy of the text (null counts as the empty text).
    explicit DBValue(const char* text);
    // DB_TYPE_BINARY holding a copy of the bytes.
    DBValue(const void* bytes, int count);
    DBValue(const DBValue& other);
    DBValue(DBValue&& other) noexcept;
    ~DBValue();

    DBValue& operator=(const DBValue& other);
    DBValue& operator=(DBValue&& other) noexcept;

    int getType() const { return m_type; }
    int getSize() const { return m_size; }
    // The stored bytes; null when the value has no data.
    const void* getData() const { return data(); }

    // DB_TYPE_DWORD, DB_TYPE_INTEGER and DB_TYPE_FLOAT; a value that already has that type and its
    // 4 bytes is overwritten in place.
    void setValue(unsigned value);
    void setValue(int value);
    void setValue(float value);
    // DB_TYPE_STRING; false (value left empty) for a text of more than kMaxSize - 1 characters.
    bool setValue(const char* text);
    bool setValue(const StringBase& text);
    void setValue(const DBValue& other);

    // Replaces the value with a copy of count bytes under the given type. DB_TYPE_COUNTED_STRING
    // input is decoded into DB_TYPE_STRING. False, with the value left empty (type 0), when count or
    // type is out of range or a counted length claims more characters than the bytes hold.
    bool setData(const void* bytes, int count, int type);

    // Same type, same size, same bytes.
    bool operator==(const DBValue& other) const;
    bool operator!=(const DBValue& other) const { return !(*this == other); }

    // Conversions; a value without usable data gives 0, 0.0, false or "".
    unsigned getDWORDValue() const;
    int getIntegerValue() const;
    float getFloatValue() const;
    bool getBooleanValue() const;
    StaticString<32> toString() const;
    StaticString<32> getStringValue() const { return toString(); }

    // The names the game code uses for the same operations.
    bool getBool() const { return getBooleanValue(); }
    int getInt() const { return getIntegerValue(); }
    unsigned getUInt() const { return getDWORDValue(); }
    float getFloat() const { return getFloatValue(); }
    void setInt(int value) { setValue(value); }
    void setUInt(unsigned value) { setValue(value); }
    void setFloat(float value) { setValue(value); }
    bool setString(const char* text) { return setValue(text); }
    bool setString(const StringBase& text) { return setValue(text); }

private:
    friend class DBLoader;
    friend class DBNode;

    // As store, with larger data carved from the arena of a tree being loaded. The bytes must not
    // lie in this value's own data.
    void storeIn(DBArena& arena, const void* bytes, int length, bool terminate, uint16_t type);
    // True when the data lies in an arena, which frees it.
    bool isBorrowed() const { return m_size > kInlineSize && m_bytes[kBorrowedFlag] != 0; }
    // Takes over other's data; borrowed data is copied.
    void takeFrom(DBValue& other);

    void clear();
    // Null when there is no data.
    unsigned char* data();
    const unsigned char* data() const;
    // Frees a heap block; leaves size and type as they are.
    void releaseData();
    // Replaces the data with length bytes, plus a NUL counted in the size when terminate, under
    // type. The caller has checked that the result fits kMaxSize.
    void store(const void* bytes, int length, bool terminate, uint16_t type);
    void setNumber(const void* bytes, uint16_t type);
    bool setText(const char* text, size_t length, const char* function);
    // The 32 bits of a numeric value; false when the value is not numeric or its size is not 4.
    bool numberBits(uint32_t& bits) const;
    // Length of the stored text: up to the first NUL, never past the size.
    int textLength() const;
    // The stored text with a terminator: the data itself when a NUL lies within the size, else a
    // copy in scratch.
    const char* terminatedText(String& scratch) const;

    uint16_t m_size;
    uint16_t m_type;
    // Beyond the inline size: the byte after the block address that marks it borrowed.
    static constexpr int kBorrowedFlag = sizeof(unsigned char*);

    // The data itself (size up to kInlineSize) or the address of its block and the borrowed flag,
    // copied in and out bytewise: the field is not aligned for a pointer, which keeps the object
    // at 24 bytes.
    unsigned char m_bytes[kInlineSize];
};

static_assert(DBValue::kInlineSize > static_cast<int>(sizeof(unsigned char*)),
              "the inline bytes hold a block address and its borrowed flag");

} // namespace kz
