/*
 * Checks the two transformations a payload goes through, compression and RC4, and the text store
 * built on the cipher. Compression puts one byte in front of the data: 0 for a stored copy,
 * otherwise the ratio from which decompression sizes its output. The cipher is its own inverse and
 * restarts its key stream with each payload, so objects with the same key can stand in for each
 * other. Python serves as a second implementation to compare with. The fixture sets the static
 * default key before each test and clears it afterwards, and ciphers built without SetKey() rely
 * on it.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/EncryptedTextStore.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Core/ZLibCompression.h"

#include "tests/support/PythonOracle.h"
#include "tests/support/SdkSession.h"
#include "tests/support/SdkTestPeers.h"

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexmar;

using namespace vxtest;

namespace {

// The SDK started with this build's default key configured, as the host does before start-up.
class PayloadTest : public zvtest::SingleThreadedSdkTest {
protected:
    PayloadTest() { EXPECT_TRUE(RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str())); }
    // The key is static and would otherwise carry over into the next test.
    ~PayloadTest() override { RC4Encryption::ClearDefaultKey(); }

    // Compresses as the packet writer does: into a buffer of the payload's size + 64.
    std::vector<qByte> Compress(const std::vector<qByte>& payload)
    {
        Buffer source = BufferOf(payload);
        // A stored copy needs one byte more than the payload, so the extra 64 leave room for it.
        Buffer out(static_cast<qUnsignedInt32>(payload.size()) + 64);
        EXPECT_EQ(m_zlib.Compress(source, out), 0u);
        return ContentOf(out);
    }

    // One object per test: its byte counts and profiles start from zero and add up over the calls.
    ZLibCompression m_zlib;
};

TEST_F(PayloadTest, IncompressiblePayloadsTravelStored)
{
    std::mt19937 random(40);
    // Random bytes do not shrink, so the 963 go out as they are behind the marker byte, 964 in
    // all.
    const std::vector<qByte> payload = RandomBytes(random, 963);
    const std::vector<qByte> framed = Compress(payload);
    ASSERT_EQ(framed.size(), payload.size() + 1);
    EXPECT_EQ(framed[0], 0);
    EXPECT_EQ(std::vector<qByte>(framed.begin() + 1, framed.end()), payload);

    Buffer back = BufferOf(framed);
    EXPECT_EQ(m_zlib.Decompress(back), 0u);
    EXPECT_EQ(ContentOf(back), payload);
    // The counts cover compression alone: 963 bytes went in and 964 came out, and restoring them
    // afterwards added nothing.
    EXPECT_EQ(m_zlib.GetBytesIn(), 963u);
    EXPECT_EQ(m_zlib.GetBytesOut(), 964u);
    EXPECT_EQ(m_zlib.GetCompressionProfile().GetCount(), 1u);
    EXPECT_EQ(m_zlib.GetDecompressionProfile().GetCount(), 1u);
}

TEST_F(PayloadTest, RepetitivePayloadsTravelAsZlibBehindTheirRatio)
{
    const std::vector<qByte> payload(1000, 'q');
    const std::vector<qByte> framed = Compress(payload);
    const std::size_t c = framed.size() - 1;
    ASSERT_LT(c, payload.size());
    // c is the compressed size without the ratio byte. Adding 1 after the integer division rounds
    // up, so ratio x c exceeds the payload: were c 17, 1000 / 17 gives 58, the byte is 59, and 59
    // x 17 = 1003 bytes of room.
    EXPECT_EQ(framed[0], static_cast<qByte>(1000 / c + 1));
    // Another implementation restores the stream behind the ratio byte.
    const std::string restored = zvtest::runPython("import zlib\nprint(zlib.decompress(bytes.fromhex('" +
                                                   Hex(std::vector<qByte>(framed.begin() + 1, framed.end())) +
                                                   "')).hex(), end='')\n");
    // Compared as hex, which survives the trip through Python's text output.
    EXPECT_EQ(restored, Hex(payload));

    Buffer back = BufferOf(framed);
    EXPECT_EQ(m_zlib.Decompress(back), 0u);
    EXPECT_EQ(ContentOf(back), payload);
}

TEST_F(PayloadTest, TheFlatSettingStoresEveryPayload)
{
    EXPECT_FALSE(ZLibCompression::UsesFlatCompression());
    const SystemSetting flat("UseFlatCompression", 1); // a setting of the same name gives its value
    EXPECT_TRUE(ZLibCompression::UsesFlatCompression());
    const std::vector<qByte> payload(1000, 'q');
    const std::vector<qByte> framed = Compress(payload);
    // The same 1000 bytes shrink in the test above; here the setting keeps them whole behind a 0.
    ASSERT_EQ(framed.size(), 1001u);
    EXPECT_EQ(framed[0], 0);
}

TEST_F(PayloadTest, DecompressionCopesWithUnderstatedRatiosAndRefusesBadData)
{
    // 100000 bytes shrink so far that the ratio byte is capped at 255 and understates already.
    const std::vector<qByte> payload(100000, 'z');
    const std::vector<qByte> framed = Compress(payload);
    const std::size_t n = framed.size();
    EXPECT_EQ(framed[0], 255);
    // The output room is ratio x n (at least the 1024 bytes of a pooled buffer), doubled at most
    // twice: the smallest ratio that reaches the payload restores it, the one below fails.
    const std::size_t least = (payload.size() + 4 * n - 1) / (4 * n);
    // Two doublings give four times ratio x n, so least is the payload size divided by 4n, rounded
    // up. Were n 120, least would be 209: 209 x 480 = 100320 is enough, 208 x 480 = 99840 is not.
    // The assertion keeps the failing case above the 1024 byte minimum, which would otherwise give
    // it more room than its ratio says.
    ASSERT_GT((least - 1) * n, 1024u);
    struct Case {
        std::size_t ratio;
        bool restored;
    };
    const Case cases[] = {{255, true}, {least, true}, {least - 1, false}};
    for (const Case& c : cases) {
        std::vector<qByte> understated = framed;
        understated[0] = static_cast<qByte>(c.ratio);
        // Rebuilt for each case, because Decompress() replaces the buffer's content with its
        // result.
        Buffer buffer = BufferOf(understated);
        EXPECT_EQ(m_zlib.Decompress(buffer), c.restored ? 0u : 1u) << c.ratio;
        if (c.restored) {
            EXPECT_EQ(ContentOf(buffer), payload);
        }
    }

    // Bytes 1 and 2 are the zlib header behind the ratio byte, so changing 3 and 4 damages the
    // compressed data itself.
    std::vector<qByte> corrupt = framed;
    corrupt[3] ^= 0xFF;
    corrupt[4] ^= 0x55;
    std::vector<qByte> truncated(framed.begin(), framed.begin() + static_cast<std::ptrdiff_t>(n / 2));
    // The short inputs are a ratio with no data, a ratio with a single byte of a stream, and
    // nothing at all.
    const std::vector<std::vector<qByte>> bad = {corrupt, truncated, {7}, {1, 0x78}, {}};
    for (const std::vector<qByte>& input : bad) {
        Buffer buffer = BufferOf(input);
        EXPECT_EQ(m_zlib.Decompress(buffer), 1u) << Hex(input);
    }
    // The object keeps working afterwards.
    Buffer good = BufferOf(framed);
    EXPECT_EQ(m_zlib.Decompress(good), 0u);
    EXPECT_EQ(ContentOf(good), payload);
}

std::vector<qByte> Rc4(RC4Encryption& rc4, const std::vector<qByte>& data)
{
    Buffer source = BufferOf(data);
    // Only the initial room: the random rounds below can produce payloads of more than 1024 bytes,
    // which outgrow it.
    Buffer out(1024);
    EXPECT_EQ(rc4.Encrypt(source, out), 0u);
    return ContentOf(out);
}

TEST_F(PayloadTest, RC4KeyStreamRestartsAtEveryPayload)
{
    RC4Encryption rc4;
    const qByte key[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(rc4.SetKey(ByteArray(key, 5)));
    // RC4 XORs the data with its key stream, so sixteen zeros come out as the stream itself. The
    // second call must give the same bytes, and so must Decrypt(), which is the same XOR.
    const std::vector<qByte> zeros(16, 0);
    const std::vector<qByte> stream = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                       0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    EXPECT_EQ(Rc4(rc4, zeros), stream);
    EXPECT_EQ(Rc4(rc4, zeros), stream);
    Buffer inPlace = BufferOf(zeros);
    EXPECT_EQ(rc4.Decrypt(inPlace), 0u);
    EXPECT_EQ(ContentOf(inPlace), stream);

    // Seeded random keys and payloads against python's own RC4.
    std::mt19937 random(2026);
    // The script grows by one print per round and runs once after the loop, so Python starts a
    // single time for the twelve rounds.
    std::ostringstream program;
    program << "def rc4(k, d):\n"
               "    s=list(range(256)); j=0\n"
               "    for i in range(256):\n"
               "        j=(j+s[i]+k[i%len(k)])%256; s[i],s[j]=s[j],s[i]\n"
               "    i=j=0; o=bytearray()\n"
               "    for b in d:\n"
               "        i=(i+1)%256; j=(j+s[i])%256; s[i],s[j]=s[j],s[i]; o.append(b^s[(s[i]+s[j])%256])\n"
               "    return o.hex()\n";
    std::string ours;
    for (int round = 0; round < 12; ++round) {
        // 5 + (0 to 59) gives key lengths from 5 to 64, the range SetKey() accepts. Payloads run
        // from 0 to 1499 bytes, so an empty one is possible.
        const std::vector<qByte> k = RandomBytes(random, 5 + random() % 60);
        const std::vector<qByte> d = RandomBytes(random, random() % 1500);
        program << "print(rc4(bytes.fromhex('" << Hex(k) << "'), bytes.fromhex('" << Hex(d) << "')))\n";
        RC4Encryption cipher;
        ASSERT_TRUE(cipher.SetKey(k.data(), static_cast<qUnsignedInt32>(k.size())));
        ours += Hex(Rc4(cipher, d)) + "\n";
        // A fresh object with the same key deciphers whatever came before.
        RC4Encryption fresh;
        fresh.SetKey(k.data(), static_cast<qUnsignedInt32>(k.size()));
        // cipher has enciphered d once already, so this also shows that earlier use leaves no
        // trace in the result.
        EXPECT_EQ(Rc4(fresh, Rc4(cipher, d)), d);
    }
    EXPECT_EQ(ours, zvtest::runPython(program.str()));
}

TEST_F(PayloadTest, RC4KeysAndErrorText)
{
    struct Length {
        std::size_t length;
        bool taken;
    };
    // The values around both limits: 5 and 64 are taken, 4 and 65 are not.
    const Length lengths[] = {{0, false}, {4, false}, {5, true}, {64, true}, {65, false}};
    for (const Length& l : lengths) {
        RC4Encryption rc4;
        const std::vector<qByte> key(l.length, 0x11);
        EXPECT_EQ(rc4.SetKey(ByteArray(key.data(), static_cast<qUnsignedInt32>(key.size()))), l.taken) << l.length;
        EXPECT_EQ(rc4.GetKey().size(), l.taken ? l.length : 5u) << l.length; // else the default key stays
    }
    RC4Encryption rc4;
    char text[32] = "untouched";
    // The text has 16 characters and needs 17 with its terminator. With too little room the call
    // fails and leaves the buffer alone rather than cutting the text short.
    EXPECT_FALSE(rc4.GetErrorText(text, 16));
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(rc4.GetErrorText(text, 17));
    EXPECT_STREQ(text, "Encryption Error");
}

TEST_F(PayloadTest, TheDefaultKeyIsTheConfiguredOne)
{
    const std::string hex = zvtest::sdkTestValue("rc4DefaultKey");
    // Ten hex digits make a key of 5 bytes, the shortest length accepted.
    ASSERT_EQ(hex.size(), 10u);
    Buffer key;
    key.SetFromHex(hex.c_str());
    RC4Encryption byDefault;
    RC4Encryption explicitKey;
    explicitKey.SetKey(key.GetData(), key.GetContentSize());
    const std::vector<qByte> payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    EXPECT_EQ(Rc4(byDefault, payload), Rc4(explicitKey, payload));
    EXPECT_NE(Rc4(byDefault, payload), payload);
    // The game hands the SDK the key of its configuration: the same one.
    std::ifstream config(std::string(ZV_SOURCE_DIR) + "/data/config/conf_kz.xml");
    const std::string xml((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    // The closing quote makes the whole attribute value match, not just its beginning. If the file
    // cannot be opened, xml is empty and the search fails the test.
    EXPECT_NE(xml.find("<online rc4DefaultKey=\"" + hex + "\""), std::string::npos);

    // The first is too short with 2 bytes; the second has the right length but ends in characters
    // that are not hexadecimal.
    EXPECT_FALSE(RC4Encryption::SetDefaultKeyHex("0102"));
    EXPECT_FALSE(RC4Encryption::SetDefaultKeyHex("01020304zz"));
}

TEST_F(PayloadTest, WithoutAConfiguredKeyNothingGoesOutInTheClear)
{
    // Undoes what the fixture's constructor set, before the cipher is built.
    RC4Encryption::ClearDefaultKey();
    RC4Encryption rc4;
    const std::vector<qByte> payload = {'s', 'e', 'c', 'r', 'e', 't'};
    Buffer source = BufferOf(payload);
    Buffer out(64);
    EXPECT_NE(rc4.Encrypt(source, out), 0u);
    EXPECT_EQ(out.GetContentSize(), 0u);
    Buffer inPlace = BufferOf(payload);
    EXPECT_NE(rc4.Encrypt(inPlace), 0u);
    // Encrypting in place empties the buffer on failure, so a caller who ignores the result has no
    // plain text left to send.
    EXPECT_EQ(inPlace.GetContentSize(), 0u);
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"an encryption key is configured", "an encryption key is configured"}));
}

// A store that keeps its enciphered text in memory.
class MemoryTextStore : public EncryptedTextStore {
public:
    using EncryptedTextStore::EncryptedTextStore;
    // Public so that tests can inspect and damage the stored text.
    std::string m_stored;

protected:
    void ReadStoredText(String& strStored) override { strStored = m_stored.c_str(); }
    void WriteStoredText(const String& strStored) override { m_stored = strStored.CStr(); }
};

TEST_F(PayloadTest, EncryptedTextRoundTripAndDamagedStorage)
{
    RC4Encryption rc4;
    MemoryTextStore store(&rc4);
    String loaded;
    store.LoadText(loaded);
    EXPECT_STREQ(loaded.CStr(), "");

    store.StoreText("privileges: 1, 4, 9");
    // 19 characters and one checksum byte, at two hex digits each, make 40.
    EXPECT_EQ(store.m_stored.size(), 2u * (19 + 1));
    EXPECT_EQ(store.m_stored.find_first_of("abcdef"), std::string::npos); // upper-case digits
    store.LoadText(loaded);
    EXPECT_STREQ(loaded.CStr(), "privileges: 1, 4, 9");

    const std::string good = store.m_stored;
    // Empty and null text are not stored; what was there before stays.
    store.StoreText("");
    store.StoreText(nullptr);
    EXPECT_EQ(store.m_stored, good);

    // Position 4 is the first digit of the third byte. The new digit differs from the old one
    // whichever that is, or the text would stay intact. The last entry holds half a byte.
    const std::string damaged[] = {
        std::string(good).replace(4, 1, good[4] == '0' ? "1" : "0"), // a byte changed: checksum mismatch
        std::string(good).replace(6, 1, "G"),                        // not hexadecimal
        good.substr(0, 1),
    };
    for (const std::string& text : damaged) {
        store.m_stored = text;
        // On the first round loaded still holds the text of the last good load, so a failed load
        // has to clear it.
        store.LoadText(loaded);
        EXPECT_STREQ(loaded.CStr(), "") << text;
    }

    // Text ends at its first zero byte.
    Buffer plain(16);
    // A literal given to StoreText() would end at the zero, so its steps are done by hand: five
    // bytes, checksum, cipher, hex.
    plain.Write("ab\0cd", 5);
    plain.AppendChecksum(0);
    Buffer cipher(16);
    rc4.Encrypt(plain, cipher);
    store.m_stored = cipher.ToHex().CStr();
    store.LoadText(loaded);
    EXPECT_STREQ(loaded.CStr(), "ab");

    RC4Encryption otherKey;
    const qByte key[6] = {9, 9, 9, 9, 9, 9};
    otherKey.SetKey(key, 6);
    MemoryTextStore other(&otherKey);
    other.m_stored = good;
    // The wrong key yields bytes whose checksum does not match, so the load gives empty text and
    // clears the "ab" from before.
    other.LoadText(loaded);
    EXPECT_STREQ(loaded.CStr(), "") << "deciphered with a wrong key";
}

} // namespace
