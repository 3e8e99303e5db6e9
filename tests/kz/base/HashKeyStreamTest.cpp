/*
 * Saves hash keys to memory streams and loads them back, pinning the stored form byte for byte. In
 * binary form a key is a 4-byte hash, a 2-byte name length and the name without a terminator.
 * Loading applies these fields one after another, so a stream that ends early can leave a key with
 * a new hash and its old name. Two helpers turn keys into plain byte vectors and back, which lets
 * tests compare stored bytes or build them by hand.
 */
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kz::BaseStream;
using kz::HashKey;
using kz::MemoryStream;

Bytes saved(const HashKey& key, unsigned flags)
{
    MemoryStream stream(flags);
    key.save(stream);
    const unsigned char* data = stream.getData();
    // Copied while the stream is alive, since the result must not depend on its buffer after the
    // return.
    return Bytes(data, data + stream.getSize());
}

// A key read from the given bytes, starting from `key`.
bool loadFrom(const Bytes& bytes, HashKey& key, unsigned flags = BaseStream::FLAG_BINARY)
{
    // The vector keeps ownership of its memory, so FLAG_NOT_OWNER is added whatever flags the
    // caller passes.
    MemoryStream stream(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                        flags | BaseStream::FLAG_NOT_OWNER);
    return key.load(stream);
}

Bytes textBytes(const char* text) { return Bytes(text, text + std::string(text).size()); }

TEST(HashKeyStream, StoredForm)
{
    const unsigned binary = BaseStream::FLAG_BINARY;
    const unsigned swapped = BaseStream::FLAG_BINARY | BaseStream::FLAG_BYTE_SWAP;
    const uint32_t ab = kz::hashString("ab"); // 3528194 = 0x0035D602
    struct Case {
        const char* what;
        HashKey key;
        unsigned flags;
        Bytes bytes;
    };
    // 0x0035D602 is stored low byte first as 02 D6 35 00. Swapping reverses the hash and the
    // length but not the characters. Text mode runs hash 3528194, length 2 and the name together
    // without separators.
    const Case cases[] = {
        {"no name: 6 bytes", HashKey(0x01020304u), binary, {4, 3, 2, 1, 0, 0}},
        {"empty text kept: hash 0, length 0", HashKey("", true), binary, {0, 0, 0, 0, 0, 0}},
        {"name not asked for", HashKey("ab"), binary, {0x02, 0xD6, 0x35, 0, 0, 0}},
        {"kept name, no terminator", HashKey("ab", true), binary,
         {0x02, 0xD6, 0x35, 0, 2, 0, 'a', 'b'}},
        {"byte swap", HashKey("ab", true), swapped, {0, 0x35, 0xD6, 0x02, 0, 2, 'a', 'b'}},
        {"text mode: decimal numbers", HashKey("ab", true), 0, textBytes("35281942ab")},
    };
    // The rows above spell out this hash, so a different hash function stops the test here instead
    // of failing row by row.
    ASSERT_EQ(ab, 3528194u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(saved(c.key, c.flags), c.bytes);
    }
}

TEST(HashKeyStream, NamesRoundTrip)
{
    // Around the 256-byte local buffer, a long heap-buffered name and the longest name there is.
    for (int length : {1, 255, 256, 300, 65535}) {
        SCOPED_TRACE(length);
        std::string name;
        for (int i = 0; i < length; ++i)
            name += static_cast<char>('a' + i % 26);
        const HashKey original(name.c_str(), true);
        for (unsigned flags : {BaseStream::FLAG_BINARY,
                               BaseStream::FLAG_BINARY | BaseStream::FLAG_BYTE_SWAP}) {
            MemoryStream stream(flags);
            original.save(stream);
            EXPECT_EQ(stream.getSize(), 6 + length);
            HashKey loaded;
            // Loading follows saving on the same stream without a seek, so reading must start at
            // the first byte written. A length of 65535 is the most the 2-byte field can express.
            EXPECT_TRUE(loaded.load(stream));
            EXPECT_EQ(loaded.getHash(), original.getHash());
            ASSERT_TRUE(loaded.hasName());
            EXPECT_EQ(std::string(loaded.getName().getData()), name);
            EXPECT_EQ(stream.getRemaining(), 0);
        }
    }
}

TEST(HashKeyStream, LoadTakesStoredFieldsAsTheyAre)
{
    // The hash is not recomputed from the name.
    HashKey key;
    EXPECT_TRUE(loadFrom({42, 0, 0, 0, 3, 0, 'a', 'b', 'c'}, key));
    EXPECT_EQ(key.getHash(), 42u);
    EXPECT_EQ(key.getName(), "abc");

    // Length 0 sets the hash and leaves the kept name in place.
    HashKey named("width", true);
    EXPECT_TRUE(loadFrom(saved(HashKey(7u), BaseStream::FLAG_BINARY), named));
    // Hash and name no longer belong together after this load: 7 is stored beside "width".
    EXPECT_EQ(named.getHash(), 7u);
    EXPECT_EQ(named.getName(), "width");

    // A stored name that begins with NUL is an empty text, which is never kept.
    HashKey cleared("width", true);
    EXPECT_TRUE(loadFrom({5, 0, 0, 0, 2, 0, 0, 'x'}, cleared));
    EXPECT_EQ(cleared.getHash(), 5u);
    // Unlike length 0, a stored length of 2 does replace the old name; the text ends at the NUL,
    // so the x is lost.
    EXPECT_FALSE(cleared.hasName());

    // A new name replaces the kept one.
    EXPECT_TRUE(loadFrom(saved(HashKey("ab", true), BaseStream::FLAG_BINARY), named));
    EXPECT_EQ(named.getHash(), kz::hashString("ab"));
    EXPECT_EQ(named.getName(), "ab");
}

TEST(HashKeyStream, StreamEndingEarly)
{
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t hash; // expected after the load, starting from key "width" (kept)
        const char* name;
    };
    const uint32_t width = kz::hashString("width");
    // An incomplete hash is dropped, a complete one is kept even if the rest is missing, and the
    // name changes once at least one of its characters has arrived. The bytes 2C 01 give 0x012C =
    // 300, more than the 256-byte local buffer, so the cut is tried with both kinds of buffer.
    const Case cases[] = {
        {"nothing", {}, width, "width"},
        {"half a hash", {9, 0}, width, "width"},
        {"hash only", {9, 0, 0, 0}, 9, "width"},
        {"half a length", {9, 0, 0, 0, 5}, 9, "width"},
        {"no name bytes", {9, 0, 0, 0, 10, 0}, 9, "width"},
        {"name cut short", {9, 0, 0, 0, 10, 0, 'a', 'b', 'c', 'd'}, 9, "abcd"},
        {"long name cut short", {9, 0, 0, 0, 0x2C, 0x01, 'x', 'y'}, 9, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HashKey key("width", true);
        testing::internal::CaptureStderr();
        // False reports an incomplete read, not an untouched key: the hash and name may already
        // have changed.
        EXPECT_FALSE(loadFrom(c.bytes, key));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ended inside a stored hash key"),
                  std::string::npos);
        EXPECT_EQ(key.getHash(), c.hash);
        EXPECT_EQ(key.getName(), c.name);
    }
}

} // namespace
