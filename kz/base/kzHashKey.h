#pragma once

#include <cstddef>
#include <cstdint>

namespace kz {

class StringBase;
class String;
class ByteReader;
class ByteWriter;
class InputStream;
class OutputStream;

// The engine's 32-bit string hash. Weights follow a multiply-with-carry generator (multiplier
// 18000) seeded with the length; characters count as signed bytes. Stored files hold these values,
// so the function must never change.
uint32_t hashString(const char* text);
// Copies length bytes from text to out and returns the hash StringBase::hash gives a string
// holding them, in one pass over the bytes.
uint32_t copyHashed(char* out, const char* text, size_t length);
// hashString of the text as a path in one form: '\\' read as '/' and 'A'..'Z' as lower case.
uint32_t hashNormalisedPath(const char* text);
// Same weights over exactly length bytes, each taken unsigned and lower-cased ('A'..'Z' only).
uint32_t hashStringNoCase(const char* bytes, size_t length);
// Same weights over byteCount bytes of 32-bit words, each word's bytes taken unsigned from the
// most significant to the least, so the result does not depend on the machine's byte order; no
// stop at a zero byte. Trailing bytes beyond the last whole word count in memory order.
uint32_t hashWordBytes(const void* words, size_t byteCount);
// Integer mix of a 64-bit key (shift-add-xor rounds, unsigned arithmetic); maps keyed by 64-bit
// values take their slot from its low 32 bits.
constexpr uint64_t hash64shift(uint64_t key)
{
    key = ~key + (key << 18);
    key ^= key >> 31;
    key *= 21;
    key ^= key >> 11;
    key *= 65;
    key ^= key >> 22;
    return key;
}

// A name carried as its hash; the name itself is kept only on request (tools, writers). Keys compare
// by hash alone. Copies of a key share its kept name (one block, counted); a kept name is never
// changed in place, so a name a key is given afterwards is a new one.
class HashKey {
public:
    HashKey() : m_hash(0), m_name(nullptr) {}
    explicit HashKey(uint32_t hash) : m_hash(hash), m_name(nullptr) {}
    HashKey(const char* name, bool keepName = false);
    HashKey(const StringBase& name, bool keepName = false);
    HashKey(const HashKey& other);
    ~HashKey();

    HashKey& operator=(const HashKey& other);
    // Keep the name exactly when one is kept now.
    HashKey& operator=(const StringBase& name);
    HashKey& operator=(const char* name);

    void set(const char* name, bool keepName);
    void set(const StringBase& name, bool keepName);
    // For a hash known without its name: any kept name is dropped.
    void setHash(uint32_t hash);

    uint32_t getHash() const { return m_hash; }
    bool hasName() const { return m_name != nullptr; }
    // The kept name, or a shared empty string.
    const String& getName() const;

    // Stored form, in the stream's byte order and mode: hash (u32), name length (u16, 0 without a
    // kept name), name bytes without terminator.
    void save(OutputStream& out) const;
    // Reads the stored form. The hash is taken as stored, not recomputed from the name; a length of
    // 0 leaves a name kept before in place. False when the stream ends early: the fields that
    // arrived are kept, and a name cut short keeps only the bytes that arrived.
    bool load(InputStream& in);
    // The same inside a record read or written through the binary reader and writer.
    bool load(ByteReader& in);
    void save(ByteWriter& out) const;

    bool operator==(const HashKey& other) const { return m_hash == other.m_hash; }
    bool operator<(const HashKey& other) const { return m_hash < other.m_hash; }

private:
    // Stores text as the kept name, in a block of its own.
    void keepName(const char* text);
    void dropName();

    uint32_t m_hash;
    String* m_name;
};

} // namespace kz
