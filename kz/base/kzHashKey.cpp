/*
 * Computes 32-bit hashes of names and keeps them in keys that can also hold the name's text. The
 * hashes add up bytes multiplied by a chain of weights that starts from the length, so equal text
 * of equal length gives equal sums whether the weights are computed or read from a table. A key's
 * setters compute the hash first and then keep or drop the name; a kept name is a
 * reference-counted block that copied keys share. Saving writes the hash, the name's length and
 * its text, and loading reads them in that same order.
 */
#include "kz/base/kzHashKey.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"

#include <atomic>
#include <cstring>
#include <new>

namespace kz {

namespace {

inline uint32_t nextWeight(uint32_t weight) { return (weight & 0xFFFF) * 18000 + (weight >> 16); }

// Stops at the terminator; a zero byte would add nothing anyway.
inline uint32_t hashText(const char* text, uint32_t weight)
{
    // For "ab" the weight starts at 2 and the sum is 2 * 97 = 194; the next weight is 36000, which
    // adds 36000 * 98, giving 3528194. Overflow wraps modulo 2^32.
    uint32_t sum = 0;
    for (; *text != 0; ++text) {
        // The cast through signed char gives bytes above 127 a negative value whether or not plain
        // char is signed, so the hash is the same on either kind of platform: 0xE9 counts as -23.
        sum += weight * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
        weight = nextWeight(weight);
    }
    return sum;
}

} // namespace

uint32_t hashString(const char* text)
{
    if (text == nullptr)
        return 0;
    return hashText(text, static_cast<uint32_t>(std::strlen(text)));
}

uint32_t StringBase::hash() const { return hashText(m_data, m_length); }

namespace {

// The weights depend only on the text's length, so for short texts they come from a table and the
// sum is free of the weight chain; with the characters' normal forms from another table.
constexpr size_t kTabledLength = 128;

// A row is chosen by the text's length and a column by the character's position. The normal forms
// are sign-extended just as hashText does it, so a path's hash equals hashString of its lower-case
// text with forward slashes.
struct PathHashTables {
    PathHashTables()
    {
        for (size_t length = 0; length < kTabledLength; ++length) {
            uint32_t weight = static_cast<uint32_t>(length);
            for (size_t i = 0; i < kTabledLength; ++i) {
                m_weights[length][i] = weight;
                weight = nextWeight(weight);
            }
        }
        for (int c = 0; c < 256; ++c) {
            int normal = c;
            if (c == '\\')
                normal = '/';
            else if (c >= 'A' && c <= 'Z')
                normal = c - 'A' + 'a';
            m_normal[c] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(normal)));
        }
    }

    uint32_t m_weights[kTabledLength][kTabledLength];
    uint32_t m_normal[256];
};

const PathHashTables& hashTables()
{
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static const PathHashTables tables;
    return tables;
}

} // namespace

// Copies and hashes in one pass, and writes no terminator: the caller adds one if it needs it. The
// weights start from the given length, even when a zero byte ends the sum earlier.
uint32_t copyHashed(char* out, const char* text, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    // As hashText: the bytes after a zero add nothing. A short text's weights come from the table.
    if (length < kTabledLength) {
        const uint32_t* weights = hashTables().m_weights[length];
        for (; i < length && text[i] != 0; ++i) {
            out[i] = text[i];
            sum += weights[i] * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
        }
    } else {
        uint32_t weight = static_cast<uint32_t>(length);
        for (; i < length && text[i] != 0; ++i) {
            out[i] = text[i];
            sum += weight * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
            weight = nextWeight(weight);
        }
    }
    // Continues from where the hashing stopped, so bytes from an embedded zero onwards are still
    // copied.
    for (; i < length; ++i)
        out[i] = text[i];
    return sum;
}

uint32_t hashNormalisedPath(const char* text)
{
    if (text == nullptr)
        return 0;
    const PathHashTables& tables = hashTables();
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    uint32_t sum = 0;
    if (length < kTabledLength) {
        const uint32_t* weights = tables.m_weights[length];
        // The index goes through unsigned char, which keeps it within 0 to 255; a signed char
        // could index before the table.
        for (size_t i = 0; i < length; ++i)
            sum += weights[i] * tables.m_normal[in[i]];
        return sum;
    }
    uint32_t weight = static_cast<uint32_t>(length);
    for (size_t i = 0; i < length; ++i) {
        sum += weight * tables.m_normal[in[i]];
        weight = nextWeight(weight);
    }
    return sum;
}

// Bytes above 127 count as positive values here, unlike in hashString, so the two agree only for
// lower-case text without such bytes. Zero bytes do not end the loop, but they still move the
// weight on.
uint32_t hashStringNoCase(const char* bytes, size_t length)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    uint32_t weight = static_cast<uint32_t>(length);
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = in[i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        sum += weight * c;
        weight = nextWeight(weight);
    }
    return sum;
}

uint32_t hashWordBytes(const void* words, size_t byteCount)
{
    const unsigned char* in = static_cast<const unsigned char*>(words);
    uint32_t weight = static_cast<uint32_t>(byteCount);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= byteCount; i += 4) {
        uint32_t word;
        std::memcpy(&word, in + i, sizeof(word));
        // Takes each word's bytes from the highest down, so whole words hash by value, independent
        // of the machine's byte order: 0x01020304 gives 1, 2, 3, 4. The bytes left after the last
        // whole word are taken in memory order.
        for (int shift = 24; shift >= 0; shift -= 8) {
            sum += weight * ((word >> shift) & 0xFF);
            weight = nextWeight(weight);
        }
    }
    for (; i < byteCount; ++i) {
        sum += weight * in[i];
        weight = nextWeight(weight);
    }
    return sum;
}

namespace {

// A kept name lives in one block with its text and a count of the keys holding it: copying a key
// shares the block instead of copying the text, and the last key to let go frees it. A shared
// name is never changed; a key given another name takes a new block.
struct SharedName : String {
    // Starts at 1 for the key that has the block made.
    std::atomic<int32_t> m_holders{1};

    // The text begins directly behind the object, in the extra bytes makeName allocates.
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

String* makeName(const char* text)
{
    const size_t length = std::strlen(text);
    // A text too long for a string is cut by the string itself, with its warning.
    const bool inBlock = length > 0 && length <= static_cast<size_t>(StringBase::kMaxLength);
    void* memory = ::operator new(sizeof(SharedName) + (inBlock ? length + 1 : 0));
    auto* name = ::new (memory) SharedName;
    if (inBlock) {
        std::memcpy(name->bytes(), text, length + 1);
        name->useText(name->bytes(), static_cast<uint16_t>(length));
    } else {
        name->assign(text);
    }
    return name;
}

String* shareName(String* text)
{
    // The cast holds only for names made by makeName. Relaxed order is enough, since the caller
    // already has a holder that keeps the block alive.
    if (text != nullptr)
        static_cast<SharedName*>(text)->m_holders.fetch_add(1, std::memory_order_relaxed);
    return text;
}

void releaseName(String* text)
{
    if (text == nullptr)
        return;
    auto* name = static_cast<SharedName*>(text);
    // The last holder sees 1 here. The acquire-release order makes the other threads' use of the
    // block finish before it is destroyed, and the raw delete matches the raw allocation in
    // makeName.
    if (name->m_holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    name->~SharedName();
    ::operator delete(name);
}

} // namespace

HashKey::HashKey(const char* name, bool keepName) : m_hash(0), m_name(nullptr)
{
    set(name, keepName);
}

HashKey::HashKey(const StringBase& name, bool keepName) : m_hash(0), m_name(nullptr)
{
    set(name, keepName);
}

HashKey::HashKey(const HashKey& other) : m_hash(other.m_hash), m_name(shareName(other.m_name)) {}

HashKey::~HashKey() { releaseName(m_name); }

HashKey& HashKey::operator=(const HashKey& other)
{
    if (&other == this)
        return *this;
    m_hash = other.m_hash;
    // Keys that already share a block need no change to its count.
    if (other.m_name != m_name) {
        String* shared = shareName(other.m_name);
        releaseName(m_name);
        m_name = shared;
    }
    return *this;
}

// Whether the text is kept follows from the key's present state: a key with a name keeps the new
// one, and a key with only a hash stays that way. Assigning an empty name drops the text, so later
// assignments store only the hash.
HashKey& HashKey::operator=(const StringBase& name)
{
    set(name, m_name != nullptr);
    return *this;
}

HashKey& HashKey::operator=(const char* name)
{
    set(name, m_name != nullptr);
    return *this;
}

void HashKey::set(const char* name, bool keep)
{
    m_hash = hashString(name);
    // Null and empty names hash to 0, so this test also keeps a null pointer away from keepName,
    // which measures the text.
    if (keep && m_hash != 0)
        keepName(name);
    else
        dropName();
}

void HashKey::set(const StringBase& name, bool keep)
{
    m_hash = name.hash();
    if (keep && m_hash != 0)
        keepName(name.getData());
    else
        dropName();
}

// The old name is dropped because its text would no longer belong to the hash.
void HashKey::setHash(uint32_t hash)
{
    m_hash = hash;
    dropName();
}

// The reference can point into the shared block, so it must not be used after this key changes or
// is destroyed.
const String& HashKey::getName() const
{
    static const String s_noName;
    return m_name != nullptr ? *m_name : s_noName;
}

void HashKey::save(OutputStream& out) const
{
    // A key without a name writes length 0 and no text. The terminator is not written, so load
    // adds its own.
    const uint16_t length = m_name != nullptr ? m_name->getLength() : 0;
    out.writeUInt32(m_hash);
    out.writeUInt16(length);
    if (length > 0)
        out.write(m_name->getData(), length);
}

void HashKey::save(ByteWriter& out) const
{
    const uint16_t length = m_name != nullptr ? m_name->getLength() : 0;
    out.u32(m_hash).u16(length).bytes(length > 0 ? m_name->getData() : nullptr, length);
}

bool HashKey::load(InputStream& in)
{
    ByteReader reader(in);
    return load(reader);
}

// The stored hash is taken as it is, not computed again from the text. A false result does not
// mean an untouched key: the hash, and a name cut short, may already be set.
bool HashKey::load(ByteReader& in)
{
    const uint32_t hash = in.u32();
    if (in.ok())
        m_hash = hash;
    const int length = in.u16();
    if (length > 0) {
        char local[256];
        // Lengths up to 255 fit the local buffer with their terminator; longer ones go to the
        // heap.
        char* buffer = length < 256 ? local : new char[length + 1];
        const int got = in.bytes(buffer, length);
        // Placed after the bytes actually read, which may be fewer than the stored length.
        buffer[got] = 0;
        // An empty text is never kept as a name.
        if (buffer[0] != 0)
            keepName(buffer);
        else if (got > 0)
            dropName();
        if (buffer != local)
            delete[] buffer;
    }
    if (!in.ok())
        KZ_LOG_WARNING("The stream ended inside a stored hash key\n");
    return in.ok();
}

void HashKey::keepName(const char* text)
{
    // The new block is made before the old one is released, because the text may lie in the old
    // one, as when a key is given its own getName().
    String* made = makeName(text);
    releaseName(m_name);
    m_name = made;
}

void HashKey::dropName()
{
    releaseName(m_name);
    m_name = nullptr;
}

} // namespace kz
