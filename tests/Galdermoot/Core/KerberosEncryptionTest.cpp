// The ticket authentication's message cipher and the password's key derivation, each checked
// against an independent python computation (hashlib, hmac and an RC4 of its own).

#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/Scheduler.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vexmar;
using Bytes = std::vector<qByte>;

// Compares the cipher and the key derivation with answers from a Python process, passing bytes as
// lower-case hexadecimal text. Each question is one line of words separated by spaces, and the
// reply is compared as text with the SDK's result. Inputs come from generators with fixed seeds,
// so a failing case comes back on the next run. The cipher tests also cover round trips, altered
// messages and key lengths; the derivation tests cover the direct, job and default forms. The
// default derivation is shared state, which the derivation fixture clears after each test.
std::string LowerHex(const qByte* pData, std::size_t uiSize)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < uiSize; ++i) {
        text += kDigits[pData[i] >> 4];
        text += kDigits[pData[i] & 15];
    }
    // An empty value becomes "-", since an empty word would vanish from a question whose words are
    // split at spaces.
    return text.empty() ? "-" : text;
}
std::string LowerHex(const Bytes& bytes) { return LowerHex(bytes.data(), bytes.size()); }
std::string LowerHex(const Buffer& buffer) { return LowerHex(buffer.GetData(), buffer.GetContentSize()); }

Buffer BufferOf(const Bytes& bytes)
{
    // The spare byte keeps the requested capacity above zero for empty input; the content size is
    // still that of the bytes.
    Buffer buffer(static_cast<qUnsignedInt32>(bytes.size() + 1));
    buffer.Write(bytes.data(), static_cast<qUnsignedInt32>(bytes.size()));
    return buffer;
}

// Takes the low eight bits of each draw. The generator is passed by reference, so a second call
// continues the sequence and gives a plaintext that is not a repeat of the key.
Bytes Seeded(std::mt19937& random, std::size_t uiSize)
{
    Bytes bytes(uiSize);
    for (qByte& byte : bytes)
        byte = static_cast<qByte>(random());
    return bytes;
}

// One checker for every case: starting a process from the sanitized test costs seconds.
zvtest::PythonPeerProcess& Checker()
{
    // Started at the first call and kept until the program exits.
    static zvtest::PythonPeerProcess s_python({ZV_SOURCE_DIR "/tests/Galdermoot/peers/kerberos_check.py"});
    return s_python;
}

class KerberosCheck : public zvtest::SingleThreadedSdkTest {
protected:
    zvtest::PythonPeerProcess& m_python = Checker();
};

TEST_F(KerberosCheck, TheMessageIsTheCipherTextAndItsKeyedChecksumAsPythonComputesThem)
{
    std::mt19937 random(166);
    // 8 and 64 are the shortest and longest keys accepted; the test further down refuses 7 and 65.
    for (const std::size_t uiKeyLength : {8u, 16u, 64u}) {
        for (const std::size_t uiPlainLength : {0u, 1u, 12u, 300u}) {
            const Bytes key = Seeded(random, uiKeyLength);
            const Bytes plain = Seeded(random, uiPlainLength);
            Buffer out;
            ASSERT_TRUE(KerberosEncryption::Encrypt(BufferOf(plain), out, ByteArray(key.data(), qUnsignedInt32(key.size()))));
            EXPECT_EQ(LowerHex(out), m_python.ask("cipher " + LowerHex(key) + " " + LowerHex(plain)))
                << uiKeyLength << " " << uiPlainLength;
            EXPECT_EQ(out.GetContentSize(), uiPlainLength + KerberosEncryption::kChecksumLength);

            // The same plaintext twice gives the same bytes, and the message deciphers back.
            KerberosEncryption keyed;
            // One keyed object encrypts twice into the same buffer. The comparison would fail if
            // cipher state carried over from the first call, or if the second message were
            // appended to the first.
            ASSERT_TRUE(keyed.SetKey(key.data(), qUnsignedInt32(key.size())));
            Buffer again;
            ASSERT_TRUE(keyed.Encrypt(BufferOf(plain), again));
            ASSERT_TRUE(keyed.Encrypt(BufferOf(plain), again));
            EXPECT_EQ(LowerHex(again), LowerHex(out));
            Buffer back;
            ASSERT_TRUE(keyed.Decrypt(out, back));
            EXPECT_EQ(LowerHex(back), LowerHex(plain));
        }
    }
}

TEST_F(KerberosCheck, AnAlteredShortOrOtherKeyedMessageFailsAndLeavesTheOutputAlone)
{
    std::mt19937 random(7);
    const Bytes key = Seeded(random, 16);
    const Bytes otherKey = Seeded(random, 16);
    const Bytes plain = Seeded(random, 24);
    KerberosEncryption keyed;
    ASSERT_TRUE(keyed.SetKey(key.data(), 16));
    Buffer message;
    ASSERT_TRUE(keyed.Encrypt(BufferOf(plain), message));
    const Bytes good(message.GetData(), message.GetData() + message.GetContentSize());

    std::vector<Bytes> bad;
    // Makes one message for each bit, in the ciphertext and the checksum alike. Bit 13, for
    // example, is in byte 1 under the mask 0x20.
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes flipped = good;
        flipped[bit / 8] ^= qByte(1u << (bit % 8));
        bad.push_back(flipped);
    }
    // Adds the prefixes too short to hold a checksum, from the empty message up to one byte less
    // than its length.
    for (std::size_t length = 0; length < KerberosEncryption::kChecksumLength; ++length)
        bad.emplace_back(good.begin(), good.begin() + long(length));
    // Marker bytes put in the output beforehand; finding them unchanged shows that a failed
    // Decrypt wrote nothing.
    const Bytes untouched = {0xAA, 0xBB, 0xCC};
    for (const Bytes& message2 : bad) {
        Buffer out = BufferOf(untouched);
        EXPECT_FALSE(keyed.Decrypt(BufferOf(message2), out)) << LowerHex(message2);
        EXPECT_EQ(LowerHex(out), LowerHex(untouched));
    }
    Buffer out = BufferOf(untouched);
    EXPECT_FALSE(KerberosEncryption::Decrypt(message, out, ByteArray(otherKey.data(), 16)));
    EXPECT_EQ(LowerHex(out), LowerHex(untouched));
    // The same message and output buffer succeed with the right key, so the failure above came
    // from the key. The plaintext replaces the marker bytes.
    EXPECT_TRUE(KerberosEncryption::Decrypt(message, out, ByteArray(key.data(), 16)));
    EXPECT_EQ(LowerHex(out), LowerHex(plain));
}

TEST_F(KerberosCheck, KeysOutsideEightToSixtyFourBytesAreRefused)
{
    std::mt19937 random(3);
    KerberosEncryption unkeyed;
    Buffer out;
    // Encrypting before any SetKey fails as well.
    EXPECT_FALSE(unkeyed.Encrypt(BufferOf({1, 2, 3}), out));
    for (const std::size_t uiLength : {0u, 7u, 65u}) {
        const Bytes key = Seeded(random, uiLength);
        KerberosEncryption keyed;
        EXPECT_FALSE(keyed.SetKey(key.data(), qUnsignedInt32(key.size()))) << uiLength;
        // A refused key leaves the object unkeyed, and the static form turns down the same
        // lengths.
        EXPECT_FALSE(keyed.IsKeyed());
        EXPECT_FALSE(KerberosEncryption::Encrypt(BufferOf({1, 2, 3}), out, ByteArray(key.data(), qUnsignedInt32(key.size()))));
    }
}

class KeyDerivationCheck : public KerberosCheck {
protected:
    // The default derivation outlives the test, so its numbers are cleared here to keep them from
    // reaching the next one.
    ~KeyDerivationCheck() override { KeyDerivation::GetDefault()->Clear(); }

    // The password travels as hexadecimal text, so that its spaces don't split the question and an
    // empty one arrives as "-".
    std::string Python(qUnsignedInt32 uiRounds, const std::string& password)
    {
        return m_python.ask("derive " + std::to_string(uiRounds) + " " +
                            LowerHex(reinterpret_cast<const qByte*>(password.data()), password.size()));
    }
};

TEST_F(KeyDerivationCheck, TheKeyIsMD5AppliedBasePlusPidModuloModulusTimes)
{
    // A base of 500 rounds and a modulus of 64.
    KeyDerivation derivation(500, 64);
    const struct {
        qUnsignedInt32 m_pid;
        const char* m_password;
    } cases[] = {{1, "secret"}, {2, "zv-secure-sample"}, {64, "x"}, {1000, "a longer password with spaces"}, {0xFFFFFFFF, ""}};
    for (const auto& c : cases) {
        ByteArray key;
        ASSERT_TRUE(derivation.DeriveKey(c.m_pid, c.m_password, &key));
        // Principal 1000 leaves 40, so 540 rounds; principal 64 leaves 0, so 500; 0xFFFFFFFF
        // leaves 63, so 563.
        EXPECT_EQ(LowerHex(key.GetBytes().data(), key.GetLength()), Python(500 + c.m_pid % 64, c.m_password)) << c.m_pid;
        // The base-only and the remainder-only forms.
        ASSERT_TRUE(derivation.DeriveKey(c.m_password, &key));
        EXPECT_EQ(LowerHex(key.GetBytes().data(), key.GetLength()), Python(500, c.m_password));
        Buffer password;
        password.Write(c.m_password, qUnsignedInt32(std::string(c.m_password).size()));
        // Given a buffer, the derivation applies just the remainder: 40 rounds for principal 1000
        // and none for principal 64.
        ASSERT_TRUE(derivation.DeriveKey(c.m_pid, password, &key));
        EXPECT_EQ(LowerHex(key.GetBytes().data(), key.GetLength()), Python(c.m_pid % 64, c.m_password));
    }
    // Two remainders, two keys; one remainder, one key.
    ByteArray a, b, c;
    ASSERT_TRUE(derivation.DeriveKey(3, "same", &a));
    ASSERT_TRUE(derivation.DeriveKey(4, "same", &b));
    // 67 leaves 3 like principal 3, so both take 503 rounds, while principal 4 takes 504.
    ASSERT_TRUE(derivation.DeriveKey(3 + 64, "same", &c));
    EXPECT_NE(a.GetBytes(), b.GetBytes());
    EXPECT_EQ(a.GetBytes(), c.GetBytes());
}

TEST_F(KeyDerivationCheck, TheJobFormGivesTheKeyOfTheAtOnceForm)
{
    KeyDerivation derivation(3000, 100);
    ByteArray atOnce;
    // The reference key, after 3000 + 77 = 3077 rounds.
    ASSERT_TRUE(derivation.DeriveKey(77, "password", &atOnce));
    auto* pKey = new ByteArray();
    auto* pContext = new CallContext();
    Core* pCore = Core::AcquireCore();
    ASSERT_TRUE(derivation.StartDeriveKey(pContext, 77, "password", pKey));
    // The job advances only while the scheduler is dispatched, here on the test's own thread. The
    // limit, 10000 turns of 5 ms on the manual clock, turns a job that never ends into a failed
    // expectation instead of a hang.
    for (int i = 0; i < 10000 && pContext->GetState() == CallContext::CallInProgress; ++i) {
        m_pClock->advance(5);
        pCore->GetScheduler()->Dispatch(-1, 0);
    }
    EXPECT_EQ(pContext->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pKey->GetBytes(), atOnce.GetBytes());
    // The context and the key are released after the job has ended and both have been read.
    pContext->Release();
    pKey->Release();
    Core::ReleaseCore();
}

TEST_F(KeyDerivationCheck, AnUnsetDerivationFailsItsCheckAndGivesNoKey)
{
    KeyDerivation* pDefault = KeyDerivation::GetDefault();
    // Starts from no numbers at all, whatever ran before.
    pDefault->Clear();
    ByteArray key;
    EXPECT_FALSE(pDefault->DeriveKey(5, "secret", &key));
    EXPECT_EQ(key.GetLength(), 0u);
    // Taking the recorded check here also empties the list, so the last line of the test sees just
    // what came later.
    EXPECT_FALSE(m_checks.take().empty());
    // Only digits of a number within the bounds are taken; each setter sets its own number.
    for (const char* bad : {"", "0", "-5", "12a", "99999999999", "16777217"}) {
        EXPECT_FALSE(KeyDerivation::SetDefaultBaseRounds(bad)) << bad;
        EXPECT_FALSE(KeyDerivation::SetDefaultModulus(bad)) << bad;
    }
    EXPECT_TRUE(KeyDerivation::SetDefaultBaseRounds("20"));
    // A base without a modulus is not enough; the derivation counts as configured once both are
    // set.
    EXPECT_FALSE(pDefault->IsConfigured());
    EXPECT_TRUE(KeyDerivation::SetDefaultModulus("8"));
    ASSERT_TRUE(pDefault->DeriveKey(5, "secret", &key));
    // The static setters act on the object pDefault points to: 20 + 5 % 8 = 25 rounds.
    EXPECT_EQ(LowerHex(key.GetBytes().data(), key.GetLength()), Python(25, "secret"));
    EXPECT_TRUE(m_checks.take().empty());
}

} // namespace
