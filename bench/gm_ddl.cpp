// 1,000 records (u32, a 16-character string, a date, an int64 variant) written into a message and
// read back through the generated declaration code, beside a hand-written loop over the SDK's
// byte stream that writes and reads the same bytes with the same checks: bounds on every read, the
// string's count against what remains, the variant's tag, the string setting of the wire.

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "bench/GmBenchRecordsDDL.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <list>

namespace {

using namespace Vexmar;

// The setup check and both round trips work on this many records. With 16-character names a record
// takes 4 + 2 + 17 + 8 + 1 + 8 = 40 bytes when the text is on the wire, so a message is 4 + 40,000
// bytes.
constexpr int kRecords = 1000;

// Every field is derived from i, so each run gets the same records. Entry 30 is
// "player-000000030", dated 3 January 2024 at 06:30:30, with the value 30000.
std::list<BenchEntry> MakeEntries()
{
    std::list<BenchEntry> entries;
    for (int i = 0; i < kRecords; ++i) {
        BenchEntry entry;
        entry.m_uiId = static_cast<qUnsignedInt32>(i);
        // Seven characters of "player-", nine digits and the terminator fill the 17 bytes exactly.
        char name[17];
        std::snprintf(name, sizeof(name), "player-%09d", i);
        entry.m_strName = name;
        // The remainder by 28 keeps the day between 1 and 28, which exists in every month.
        entry.m_dtWhen = DateTime(2024, 1, 1 + i % 28, i % 24, i % 60, i % 60);
        entry.m_value = Variant(qInt64(i) * 1000);
        entries.push_back(entry);
    }
    return entries;
}

// Filled by the set-up hook and deleted by the tear-down hook. Both benchmarks dereference it
// without a test, so they can run only between the two.
std::list<BenchEntry>* g_pEntries = nullptr;

void GeneratedRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        Message message;
        DDL::Add(&message, *g_pEntries);
        Message received(message.GetBuffer());
        std::list<BenchEntry> read;
        DDL::Extract(&received, &read);
        benchmark::DoNotOptimize(read.size());
    }
}
BENCHMARK(GeneratedRoundTrip);

// The same bytes by hand.
struct HandEntry {
    // The date stays the raw 64-bit value from the wire; no DateTime is built from it.
    qUnsignedInt32 m_uiId = 0;
    String m_strName;
    qUnsignedInt64 m_uiWhen = 0;
    Variant m_value;
};

void HandWrite(ByteStream& stream, const std::list<BenchEntry>& entries)
{
    const qUnsignedInt32 uiCount = static_cast<qUnsignedInt32>(entries.size());
    stream.Append(&uiCount, 4, 1);
    const bool bLatin1 = DDL::StringsAreLatin1();
    for (const BenchEntry& entry : entries) {
        stream.Append(&entry.m_uiId, 4, 1);
        const qUnsignedInt32 uiLength = entry.m_strName.GetLength();
        // The count on the wire includes the terminator, so 16 characters give 17. It has 16 bits,
        // which is enough for names of up to 65,534 characters.
        const qUnsignedInt16 uiWire = static_cast<qUnsignedInt16>(uiLength + 1);
        stream.Append(&uiWire, 2, 1);
        // Under the Latin-1 setting the count still goes out but the characters don't. HandRead
        // tests the same setting; if the two differed, every field after the name would be read
        // from the wrong place.
        if (!bLatin1)
            stream.Append(entry.m_strName.CStr(), 1, uiLength + 1);
        const qUnsignedInt64 uiWhen = entry.m_dtWhen.GetValue();
        stream.Append(&uiWhen, 8, 1);
        const qByte byTag = Variant::TypeInt64;
        stream.Append(&byTag, 1, 1);
        const qInt64 iValue = entry.m_value.GetInt64Value();
        stream.Append(&iValue, 8, 1);
    }
}

// Returns false when the count can't be read or the stream ends in error. The list is emptied
// first, and after a failure it may hold records that were only partly read.
bool HandRead(ByteStream& stream, std::list<HandEntry>& entries)
{
    entries.clear();
    qUnsignedInt32 uiCount = 0;
    if (!stream.Extract(&uiCount, 4, 1))
        return false;
    const bool bLatin1 = DDL::StringsAreLatin1();
    // Testing the stream on each pass stops a count larger than the data from running on after the
    // first failed read.
    for (qUnsignedInt32 i = 0; i < uiCount && !stream.HasError(); ++i) {
        HandEntry entry;
        stream.Extract(&entry.m_uiId, 4, 1);
        qUnsignedInt16 uiWire = 0;
        // The length is checked against the remaining bytes before anything is allocated. A count
        // of zero, or the Latin-1 setting, leaves the name empty.
        if (stream.Extract(&uiWire, 2, 1) && uiWire != 0 && stream.CanExtract(uiWire) && !bLatin1) {
            // One byte more than the count, so the text is terminated even if the wire bytes
            // aren't: 17 bytes read go into an array of 18, and index 17 is set to zero.
            qChar* szText = qSpecialNewArray(uiWire + 1u, __FILE__, __LINE__);
            stream.Extract(szText, 1, uiWire);
            szText[uiWire] = 0;
            entry.m_strName = String::Adopt(szText);
        }
        stream.Extract(&entry.m_uiWhen, 8, 1);
        qByte byTag = 0;
        qInt64 iValue = 0;
        // The payload is read only after its tag matches; with another tag the variant keeps its
        // default.
        if (stream.Extract(&byTag, 1, 1) && byTag == Variant::TypeInt64 && stream.Extract(&iValue, 8, 1))
            entry.m_value = Variant(iValue);
        entries.push_back(entry);
    }
    return !stream.HasError();
}

void HandWrittenRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        Message message;
        HandWrite(message, *g_pEntries);
        Message received(message.GetBuffer());
        std::list<HandEntry> read;
        HandRead(received, read);
        benchmark::DoNotOptimize(read.size());
    }
}
BENCHMARK(HandWrittenRoundTrip);

} // namespace

int main(int argc, char** argv)
{
    zv::bench::Hooks hooks;
    hooks.m_setUp = [] {
        // The library is started before the first entry is built, and the tear-down deletes the
        // entries before shutting it down.
        GaldermootInitialize();
        g_pEntries = new std::list<BenchEntry>(MakeEntries());
        // Both sides must carry the same bytes.
        Message generated, hand;
        DDL::Add(&generated, *g_pEntries);
        HandWrite(hand, *g_pEntries);
        const Buffer* a = generated.GetBuffer();
        const Buffer* b = hand.GetBuffer();
        // Sizes are compared first, so memcmp never reads past the end of the shorter buffer.
        return a->GetContentSize() == b->GetContentSize() &&
               std::memcmp(a->GetData(), b->GetData(), a->GetContentSize()) == 0;
    };
    hooks.m_tearDown = [] {
        delete g_pEntries;
        GaldermootFinalize();
    };
    zv::bench::Ratios ratios;
    ratios.m_title = "Declaration code against a hand-written loop";
    // These strings must equal the function names given to BENCHMARK, since those are the names
    // the results carry.
    ratios.m_lines = {{"generated round trip", "GeneratedRoundTrip", "HandWrittenRoundTrip", zv::bench::TimeOf}};
    return zvBenchMain(argc, argv, ratios, hooks);
}
