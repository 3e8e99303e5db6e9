/*
 * Checks the additive packet checksum, MD5 and HMAC-MD5, the trailing checksum on messages and the
 * iterated password key with its cache. Digests are compared with fixed values or with what
 * Python's hashlib and hmac compute for the same input. The key tests run the derivation as a
 * scheduler job that reports through a call context, first on a clock that forces it to split and
 * then on a worker thread. The packet checksum size is a global setting, so it is changed through
 * a guard object.
 */
#include "CallTestSupport.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/HMACMD5Checksum.h"
#include "ViroriDeze/Core/KeyCache.h"
#include "ViroriDeze/Core/MD5.h"
#include "ViroriDeze/Core/MD5Checksum.h"

#include "tests/support/PythonOracle.h"

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;

using namespace vxtest;

namespace {

using ChecksumTest = zvtest::SingleThreadedSdkTest;

// The output buffer has room for the 16 bytes of an MD5 digest. It is new for each call, while the
// algorithm object may be used again.
std::string ChecksumHex(ChecksumAlgorithm& algorithm, const Buffer& source)
{
    Buffer out(16);
    algorithm.ComputeChecksum(source, out);
    return Hex(ContentOf(out));
}

// Restores the one-byte checksum size whatever a test does.
class ChecksumSize {
public:
    explicit ChecksumSize(qUnsignedInt32 size) { Buffer::SetCheckSumSize(size); }
    ~ChecksumSize() { Buffer::SetCheckSumSize(1); }
};

// The sum runs over little-endian 32-bit words, with the left-over bytes and the key added. For 1,
// 2, 3, 4, 5 that is 0x04030201 + 5 = 0x04030206. The one-byte form then adds up the four bytes of
// the result: 6 + 2 + 3 + 4 = 0x0F.
TEST_F(ChecksumTest, PacketChecksumByteExact)
{
    struct Case {
        qUnsignedInt32 size;
        std::vector<qByte> bytes;
        qUnsignedInt32 key;
        qUnsignedInt32 expected;
    };
    // In the third row the words give 0xFF + 1 = 0x100, whose bytes add up to 1, where a plain
    // byte sum would wrap to 0. With key 0xF5 the one-byte form gives 0x0F + 0xF5 = 0x104, cut to
    // 0x04.
    const Case cases[] = {
        {1, {}, 0, 0x00},
        {1, {1, 2, 3, 4, 5}, 0, 0x0F},
        {1, {0xFF, 0, 0, 0, 1, 0, 0, 0}, 0, 0x01}, // the word carry stays: not the byte sum 0
        {1, {1, 2, 3, 4, 5}, 0x12345610, 0x1F},   // only the key's low byte
        {1, {1, 2, 3, 4, 5}, 0xF5, 0x04},         // modulo 256
        {4, {1, 2, 3, 4, 5}, 0, 0x04030206},
        {4, {1, 2, 3, 4, 5}, 0x10000001, 0x14030207},
        {4, {}, 7, 7},
    };
    for (const Case& c : cases) {
        // Lives for one pass, so each case starts from the restored size of one byte.
        ChecksumSize size(c.size);
        Buffer buffer = BufferOf(c.bytes);
        EXPECT_EQ(buffer.ComputeChecksum(buffer.GetContentSize(), c.key), c.expected) << c.size << " " << Hex(c.bytes);

        buffer.AppendChecksum(c.key);
        EXPECT_EQ(buffer.GetContentSize(), c.bytes.size() + c.size);
        EXPECT_EQ(buffer.GetTrailingChecksum(), c.expected);
        EXPECT_TRUE(buffer.CheckChecksum(buffer.GetTrailingChecksum(), c.key));
        // One flipped bit must be enough for a refusal.
        EXPECT_FALSE(buffer.CheckChecksum(buffer.GetTrailingChecksum() ^ 1, c.key));
        buffer.RemoveChecksum();
        EXPECT_EQ(ContentOf(buffer), c.bytes);
    }
    ChecksumSize four(4);
    // Three bytes cannot hold a four-byte checksum. The check fails even for an expected value of
    // 0, which is also what reading the missing checksum returns.
    Buffer shortBuffer = BufferOf(std::vector<qByte>{1, 2, 3});
    EXPECT_FALSE(shortBuffer.CheckChecksum(0, 0));
    EXPECT_EQ(shortBuffer.GetTrailingChecksum(), 0u);
}

// One MD5Checksum handles all inputs in turn, so state left over from one digest would spoil the
// next. The 62-character input leaves no room for the length in its 64-byte block and forces an
// extra padding block; the 80 and 1000 byte inputs span several blocks.
TEST_F(ChecksumTest, MD5MatchesTheReferenceSuite)
{
    const std::vector<std::string> inputs = {"", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                             std::string(80, 'x').replace(0, 80, "1234567890123456789012345678901234567890"
                                                                                 "1234567890123456789012345678901234567890"),
                                             std::string(1000, '\x5c')};
    std::string program = "import hashlib\n";
    // The input travels as hex, so quotes and backslashes need no escaping in the generated
    // program. Each print ends with a newline, which the loop below adds to its own digests as
    // well.
    for (const std::string& input : inputs)
        program += "print(hashlib.md5(bytes.fromhex('" + Hex(std::vector<qByte>(input.begin(), input.end())) + "')).hexdigest())\n";
    const std::string expected = zvtest::runPython(program);

    MD5Checksum md5;
    std::string actual;
    for (const std::string& input : inputs)
        actual += ChecksumHex(md5, BufferOf(input)) + "\n";
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(ChecksumHex(md5, BufferOf(std::string("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

// A key has to be set before the object is ready, and its length must lie between 8 and 64 bytes.
// Standard HMAC would hash a longer key down first; here it is refused.
TEST_F(ChecksumTest, HMACMD5MatchesTheReferenceCases)
{
    struct Case {
        std::vector<qByte> key;
        std::vector<qByte> data;
        const char* digest;
    };
    const Case cases[] = {
        {std::vector<qByte>(16, 0x0b), std::vector<qByte>{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'},
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {std::vector<qByte>(16, 0xaa), std::vector<qByte>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
         std::vector<qByte>(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::vector<qByte>(16, 0x0c), std::vector<qByte>{'T', 'e', 's', 't', ' ', 'W', 'i', 't', 'h', ' ', 'T', 'r', 'u', 'n',
                                                          'c', 'a', 't', 'i', 'o', 'n'},
         "56461ef2342edc00f9bab995690efd4c"},
    };
    for (const Case& c : cases) {
        HMACMD5Checksum hmac;
        EXPECT_FALSE(hmac.IsReady());
        ASSERT_TRUE(hmac.SetKey(c.key.data(), static_cast<qUnsignedInt32>(c.key.size())));
        EXPECT_EQ(ChecksumHex(hmac, BufferOf(c.data)), c.digest);
    }

    struct Length {
        std::size_t length;
        bool taken;
    };
    const Length lengths[] = {{4, false}, {7, false}, {8, true}, {64, true}, {65, false}, {80, false}};
    const std::vector<qByte> first(16, 0x0b);
    for (const Length& l : lengths) {
        HMACMD5Checksum hmac;
        // Sets a good key first, so that a refused one can be seen to leave the old 16 bytes in
        // place and the object ready.
        hmac.SetKey(first.data(), 16);
        const std::vector<qByte> key(l.length, 0x42);
        EXPECT_EQ(hmac.SetKey(key.data(), static_cast<qUnsignedInt32>(key.size())), l.taken) << l.length;
        EXPECT_EQ(hmac.GetKey().size(), l.taken ? l.length : 16u);
        EXPECT_TRUE(hmac.IsReady());
    }
    // A 64-byte key against python's hmac.
    const std::vector<qByte> key64(64, 0x37);
    HMACMD5Checksum hmac;
    hmac.SetKey(key64.data(), 64);
    const std::string expected = zvtest::runPython("import hmac, hashlib\nprint(hmac.new(bytes([0x37]*64), b'payload', "
                                                   "hashlib.md5).hexdigest(), end='')\n");
    EXPECT_EQ(ChecksumHex(hmac, BufferOf(std::string("payload"))), expected);
}

// Covers the checksum carried behind a message: appending, checking with removal, and messages too
// short to hold one.
TEST_F(ChecksumTest, TransmittedChecksumsFoldAndVerify)
{
    MD5Checksum md5;
    md5.SetTransmittedChecksumLength(1);
    Buffer message = BufferOf(std::string("abc"));
    ASSERT_TRUE(md5.AppendChecksum(message));
    // A shorter transmitted checksum is the digest folded by XOR, not cut off. XOR over the 16
    // bytes 90 01 50 98 and so on to 72 gives 0x8E.
    EXPECT_EQ(ContentOf(message), (std::vector<qByte>{'a', 'b', 'c', 0x8E}));
    EXPECT_TRUE(md5.CheckAndRemoveChecksum(message));
    EXPECT_EQ(ContentOf(message), (std::vector<qByte>{'a', 'b', 'c'}));

    MD5Checksum full;
    EXPECT_EQ(full.GetTransmittedChecksumLength(), 0);
    Buffer signed16 = BufferOf(std::string("abcdef"));
    full.AppendChecksum(signed16);
    // The length stays 0 until the first checksum is appended and is then the full digest size.
    EXPECT_EQ(full.GetTransmittedChecksumLength(), 16);
    EXPECT_EQ(signed16.GetContentSize(), 22u);
    signed16.GetData()[0] ^= 1;
    EXPECT_FALSE(full.CheckAndRemoveChecksum(signed16));
    // A wrong checksum is taken off all the same: 22 - 16 = 6 bytes remain, so the caller has to
    // go by the return value.
    EXPECT_EQ(signed16.GetContentSize(), 6u);

    // Ten bytes are fewer than the 16 of the checksum. Nothing can be removed, and the message
    // keeps its size.
    Buffer tooShort = BufferOf(std::string("0123456789"));
    EXPECT_FALSE(full.CheckAndRemoveChecksum(tooShort));
    EXPECT_EQ(tooShort.GetContentSize(), 10u);

    // Without a key there is nothing to sign with, so the append fails and adds no bytes.
    HMACMD5Checksum keyless;
    Buffer untouched = BufferOf(std::string("xyz"));
    EXPECT_FALSE(keyless.AppendChecksum(untouched));
    EXPECT_EQ(untouched.GetContentSize(), 3u);
}

TEST_F(ChecksumTest, UpdatingAFinalizedDigestIsLoggedAndChecked)
{
    MD5 digest;
    digest.Update(reinterpret_cast<const qByte*>("abc"), 3);
    digest.Finalize();
    // Empties the log, so the error found below comes from the late update.
    m_log.take();
    digest.Update(reinterpret_cast<const qByte*>("d"), 1);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(vxtest::HasLine(lines, "(Error) MD5::update:  Can't update a finalized digest!"));
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"false"}));
    // Still the digest of "abc": the refused update did not disturb the finished result.
    EXPECT_EQ(Hex(std::vector<qByte>(digest.GetDigest(), digest.GetDigest() + 16)), "900150983cd24fb0d6963f7d28e17f72");
}

// Each round hashes the 16 raw bytes of the round before, not their hex text. With count 0 no
// round runs and the password itself is the result.
TEST_F(ChecksumTest, IteratedChecksumsAndTheKeyCache)
{
    const std::string expected = zvtest::runPython(
        "import hashlib\nv=b'secret'\nfor i in range(1000): v=hashlib.md5(v).digest()\nprint(v.hex(), end='')\n");
    MD5Checksum md5;
    ByteArray result;
    md5.IterateChecksum(result, "secret", 1000);
    EXPECT_EQ(Hex(std::vector<qByte>(result.GetBytes().begin(), result.GetBytes().end())), expected);
    md5.IterateChecksum(result, "secret", 0);
    EXPECT_EQ(std::string(result.GetBytes().begin(), result.GetBytes().end()), "secret");

    KeyCache cache;
    const KeyCache::Bytes key = {1, 2, 3};
    cache.Store(7, "password", key);
    KeyCache::Bytes found;
    EXPECT_TRUE(cache.Lookup(7, "password", found));
    EXPECT_EQ(found, key);
    // A hit needs the same count and the exact password: another case, a missing last letter or
    // another count all miss.
    EXPECT_FALSE(cache.Lookup(7, "Password", found));
    EXPECT_FALSE(cache.Lookup(7, "passwor", found));
    EXPECT_FALSE(cache.Lookup(8, "password", found));
    // Storing a second password under count 7 displaces the first, so the old one misses
    // afterwards.
    cache.Store(7, "other", KeyCache::Bytes{9});
    EXPECT_FALSE(cache.Lookup(7, "password", found));
    EXPECT_TRUE(cache.Lookup(7, "other", found));
    EXPECT_EQ(found, KeyCache::Bytes{9});
}

// A clock that moves one millisecond at every reading.
class SteppingClock : public ClockObject {
public:
    // Installs itself and remembers the clock it replaced. The destructor puts that one back, so
    // nested clocks must be destroyed in reverse order.
    SteppingClock() { m_previous = SystemClock::SetClockObject(this); }
    ~SteppingClock() override { SystemClock::SetClockObject(m_previous); }
    // Time passes merely by being read. A dispatch limited to 3 ms therefore runs out after a few
    // readings, however fast the machine is.
    void GetTime(std::uint64_t& time) override { time = ++m_now; }
    void Sleep(std::uint32_t milliseconds) override { m_now += milliseconds; }

private:
    std::uint64_t m_now = 50'000;
    ClockObject* m_previous = nullptr;
};

// Adds a driver that dispatches in short slices, so a test can count how many dispatches a key job
// needed.
class IteratedKeyTest : public vxtest::SchedulerTest {
protected:
    // Dispatches with a time limit until the call ends; answers the dispatches it took.
    int RunToCompletion(CallContext& context)
    {
        int dispatches = 0;
        // The upper bound turns a job that never finishes into a failed expectation instead of a
        // hang.
        while (context.GetState() == CallContext::CallInProgress && dispatches < 100000) {
            m_scheduler.Dispatch(3, 0);
            ++dispatches;
        }
        return dispatches;
    }
};

TEST_F(IteratedKeyTest, TheKeyJobSplitsOverDispatchesAndFillsTheCache)
{
    const std::string expected = zvtest::runPython(
        "import hashlib\nv=b'hunter2'\nfor i in range(500): v=hashlib.md5(v).digest()\nprint(v.hex(), end='')\n");
    SteppingClock clock;
    KeyCache cache;
    auto* result = new ByteArray;
    CallContext context;
    // Only the job is started here; the call is still in progress on return and the result is
    // filled during later dispatches.
    ASSERT_TRUE(ChecksumAlgorithm::ComputeIteratedKey(&context, new MD5Checksum, "hunter2", 500, result, &cache, 0));
    EXPECT_EQ(context.GetState(), CallContext::CallInProgress);
    EXPECT_GT(RunToCompletion(context), 10);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(Hex(std::vector<qByte>(result->GetBytes().begin(), result->GetBytes().end())), expected);
    KeyCache::Bytes cached;
    EXPECT_TRUE(cache.Lookup(500, "hunter2", cached));

    // The same password and count come from the cache in one dispatch.
    result->GetBytes().clear();
    CallContext again;
    ASSERT_TRUE(ChecksumAlgorithm::ComputeIteratedKey(&again, new MD5Checksum, "hunter2", 500, result, &cache, 0));
    // Exactly one dispatch, against more than ten for the computation. The bytes were cleared
    // before, so the match below shows that the job filled them from the cache.
    EXPECT_EQ(RunToCompletion(again), 1);
    EXPECT_EQ(Hex(std::vector<qByte>(result->GetBytes().begin(), result->GetBytes().end())), expected);
    result->Release();
}

// Even with no rounds to compute, the result arrives through a dispatch. Until then the context is
// busy and refuses a second key job.
TEST_F(IteratedKeyTest, CountZeroGivesThePasswordAndABusyCallIsRefused)
{
    ByteArray result;
    CallContext context;
    ASSERT_TRUE(ChecksumAlgorithm::ComputeIteratedKey(&context, new MD5Checksum, "plain", 0, &result, nullptr, 0));
    EXPECT_FALSE(ChecksumAlgorithm::ComputeIteratedKey(&context, new MD5Checksum, "plain", 3, &result, nullptr, 0));
    m_scheduler.Dispatch(-1, 0);
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(std::string(result.GetBytes().begin(), result.GetBytes().end()), "plain");
    // The array lives on the stack, so a reference kept by the job would outlast the object.
    EXPECT_EQ(result.GetRefCount(), 1); // the finished job let go of it
}

using ThreadedKeyTest = zvtest::ThreadedSdkTest;

// The expected key is computed directly on this thread, so the test compares the job on the worker
// with the plain loop over the same 64 rounds.
TEST_F(ThreadedKeyTest, TheWorkerThreadDerivesTheKeyWhileTheCallerWaits)
{
    Core::AcquireCore();
    ByteArray result;
    MD5Checksum reference;
    ByteArray expected;
    reference.IterateChecksum(expected, "threaded", 64);
    {
        CallContext context;
        ASSERT_TRUE(ChecksumAlgorithm::ComputeIteratedKey(&context, new MD5Checksum, "threaded", 64, &result, nullptr, 0));
        // Far longer than 64 rounds need; the limit is there so that a stuck worker fails the test
        // instead of blocking it.
        EXPECT_TRUE(context.Wait(60000));
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    }
    EXPECT_EQ(result.GetBytes(), expected.GetBytes());
    Core::ReleaseCore();
}

} // namespace
