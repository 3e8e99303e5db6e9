// Typed writes and reads of a memory stream (a u32, float, u16 record mix, 4 MB) beside plain
// memcpy of the same values into and out of a std::vector<uint8_t>, which is the limit a stream
// can approach. Timed twice: through the stream's own typed calls (a virtual call per value) and
// through the binary reader and writer over the same stream (in place in the stream's window).
// Prints each stream figure as a multiple of its memcpy baseline's time.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The compiler pads this to 12 bytes in memory, while the stored form takes 10. That is why the
// fields are copied one at a time and sizeof(Record) is not used for offsets.
struct Record {
    uint32_t m_id;
    float m_weight;
    uint16_t m_flags;
};

constexpr int kRecordBytes = 4 + 4 + 2;
// Integer division rounds down: 4194304 / 10 gives 419430 records, so kTotalBytes is 4194300, four
// bytes short of 4 MB. Every buffer and loop here must use these constants, or the sides would no
// longer move the same amount of data.
constexpr int kRecordCount = 4 * 1024 * 1024 / kRecordBytes;
constexpr int kTotalBytes = kRecordCount * kRecordBytes;

const std::vector<Record>& records()
{
    // Built on the first call and kept for the life of the program, so the references handed out
    // stay valid.
    static const std::vector<Record> made = [] {
        std::vector<Record> list(kRecordCount);
        uint32_t seed = 12345;
        for (Record& record : list) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed starting seed gives the same
            // records on every run.
            seed = seed * 1664525u + 1013904223u;
            // The shift by 8 leaves at most 16777215, which a float holds exactly, so the weight
            // stays below about 16778 and the readers' cast back to uint32_t is in range. The
            // flags are the upper half of the seed, which fits 16 bits.
            record = {seed, static_cast<float>(seed >> 8) * 0.001f, static_cast<uint16_t>(seed >> 16)};
        }
        return list;
    }();
    return made;
}

// The records in their stored form, for the read benchmarks.
const std::vector<uint8_t>& storedRecords()
{
    // Building this also builds records(), so one call to storedRecords() readies both sets; main
    // relies on that to keep the work out of the timings.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out(kTotalBytes);
        uint8_t* p = out.data();
        for (const Record& record : records()) {
            // Offsets 0, 4 and 8, in the machine's own byte order. The second record starts at
            // byte 10, where a uint32_t is not aligned, hence memcpy and no pointer casts.
            std::memcpy(p, &record.m_id, 4);
            std::memcpy(p + 4, &record.m_weight, 4);
            std::memcpy(p + 8, &record.m_flags, 2);
            p += kRecordBytes;
        }
        return out;
    }();
    return bytes;
}

// The records through the stream's typed calls, and through the binary writer over the stream.
void writeTyped(kz::MemoryStream& stream)
{
    for (const Record& record : records())
        stream.writeUInt32(record.m_id).writeFloat(record.m_weight).writeUInt16(record.m_flags);
}

void writeBinary(kz::MemoryStream& stream)
{
    // Made anew for each pass, so its set-up is part of the measured time, spread over 419430
    // records. It is destroyed on return, before the caller looks at the stream.
    kz::ByteWriter out(stream);
    for (const Record& record : records())
        out.u32(record.m_id).f32(record.m_weight).u16(record.m_flags);
}

// Into a stream made big enough once.
void timeFixedWrites(benchmark::State& state, void (*writeAll)(kz::MemoryStream&))
{
    kz::MemoryStream stream(kTotalBytes, false, kz::BaseStream::FLAG_BINARY);
    for (auto _ : state) {
        // Each pass starts over, so the size checked after the loop is that of one pass, however
        // many iterations ran.
        stream.reset();
        writeAll(stream);
        // The two calls make the compiler treat the buffer as read from outside, so it cannot drop
        // the writes as unused.
        benchmark::DoNotOptimize(stream.getData());
        benchmark::ClobberMemory();
    }
    // A stream that stopped early would look fast. The check turns such a run into an error and
    // keeps it from giving a good figure.
    if (stream.getSize() != kTotalBytes)
        state.SkipWithError("the stream did not take every byte");
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Into a default stream that starts at 16 bytes and grows while it is written.
void timeGrowingWrites(benchmark::State& state, void (*writeAll)(kz::MemoryStream&))
{
    for (auto _ : state) {
        // Constructed inside the loop, so that each iteration pays for the allocation, the growth
        // and the release.
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        writeAll(stream);
        benchmark::DoNotOptimize(stream.getData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

uint32_t readTyped(kz::MemoryStream& stream)
{
    // The sum uses every value read, so none of the reads can be optimised away. It may wrap,
    // which is harmless as only its being computed matters; the other read loops do the same
    // arithmetic so that it costs all sides alike.
    uint32_t sum = 0;
    for (int i = 0; i < kRecordCount; ++i) {
        unsigned id = 0;
        float weight = 0.0f;
        unsigned short flags = 0;
        stream.readUInt32(id).readFloat(weight).readUInt16(flags);
        sum += id + static_cast<uint32_t>(weight) + flags;
    }
    return sum;
}

uint32_t readBinary(kz::MemoryStream& stream)
{
    kz::ByteReader in(stream);
    uint32_t sum = 0;
    for (int i = 0; i < kRecordCount; ++i) {
        const uint32_t id = in.u32();
        const float weight = in.f32();
        const uint16_t flags = in.u16();
        sum += id + static_cast<uint32_t>(weight) + flags;
    }
    return sum;
}

void timeReads(benchmark::State& state, uint32_t (*readAll)(kz::MemoryStream&))
{
    const std::vector<uint8_t>& bytes = storedRecords();
    // The bytes belong to the static vector, so the stream is told not to own them. The const_cast
    // only satisfies the constructor: the stream is just read from here.
    kz::MemoryStream stream(const_cast<uint8_t*>(bytes.data()), kTotalBytes,
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    for (auto _ : state) {
        // Without this the second iteration would begin where the first one ended, past the last
        // record.
        stream.setReadPosition(0);
        benchmark::DoNotOptimize(readAll(stream));
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// These wrappers give each pairing of loop and access method a function name of its own. BENCHMARK
// registers that name, and the table in main finds results by the same text, so a rename has to be
// made in both places.
void streamWriteFixed(benchmark::State& state) { timeFixedWrites(state, writeTyped); }
void streamWriteGrowing(benchmark::State& state) { timeGrowingWrites(state, writeTyped); }
void streamRead(benchmark::State& state) { timeReads(state, readTyped); }
void writerFixed(benchmark::State& state) { timeFixedWrites(state, writeBinary); }
void writerGrowing(benchmark::State& state) { timeGrowingWrites(state, writeBinary); }
void readerRead(benchmark::State& state) { timeReads(state, readBinary); }

void memcpyWrite(benchmark::State& state)
{
    const std::vector<Record>& list = records();
    // Allocated and zeroed once before timing, to match the stream of fixed size; the growing
    // stream is measured against this same baseline.
    std::vector<uint8_t> out(kTotalBytes);
    for (auto _ : state) {
        uint8_t* p = out.data();
        for (const Record& record : list) {
            std::memcpy(p, &record.m_id, 4);
            std::memcpy(p + 4, &record.m_weight, 4);
            std::memcpy(p + 8, &record.m_flags, 2);
            p += kRecordBytes;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void memcpyRead(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = storedRecords();
    for (auto _ : state) {
        const uint8_t* p = bytes.data();
        uint32_t sum = 0;
        for (int i = 0; i < kRecordCount; ++i) {
            // Left uninitialised on purpose, as the three copies below fill them at once.
            uint32_t id;
            float weight;
            uint16_t flags;
            std::memcpy(&id, p, 4);
            std::memcpy(&weight, p + 4, 4);
            std::memcpy(&flags, p + 8, 2);
            p += kRecordBytes;
            sum += id + static_cast<uint32_t>(weight) + flags;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

BENCHMARK(memcpyWrite)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(streamWriteFixed)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(streamWriteGrowing)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(memcpyRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(streamRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(writerFixed)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(writerGrowing)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));
BENCHMARK(readerRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Each row pairs a measured benchmark with its baseline: writes go against memcpyWrite and
    // reads against memcpyRead.
    const Ratios ratios{"Stream writes and reads against memcpy of the same values",
                        Clock::Real,
                        {{"fixed-size stream writes", "streamWriteFixed", "memcpyWrite", TimeOf},
                         {"growing stream writes", "streamWriteGrowing", "memcpyWrite", TimeOf},
                         {"stream reads", "streamRead", "memcpyRead", TimeOf},
                         {"fixed-size stream, binary writer", "writerFixed", "memcpyWrite", TimeOf},
                         {"growing stream, binary writer", "writerGrowing", "memcpyWrite", TimeOf},
                         {"stream, binary reader", "readerRead", "memcpyRead", TimeOf}}};
    // The records are built before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !storedRecords().empty(); }});
}
