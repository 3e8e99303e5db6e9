// Reading whole pack entries, each kind beside its limit on the same bytes:
// - stored entries beside the same files read whole from disk through the engine's disk file;
// - zlib entries (streamed and whole) beside one bare inflate of the stored bytes in memory;
// - LZMA entries beside the LZMA SDK's decoder loop alone, memory to memory.
// Files and packs are written once and read before timing, so every side reads from the page
// cache. Prints each ratio (limit time / pack time, 1.0 = as fast as the limit) after the table.
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/compression/kzLZMACoder.h"
#include "kz/file/kzFilePack.h"
#include "kz/file/kzFileWin.h"
#include "kz/file/kzPath.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each timed iteration covers 24 files of 262,144 bytes, 6,291,456 bytes in all. finish() checks
// the bytes read against this product, so every side must go through all the files in every
// iteration.
constexpr int kFiles = 24;
constexpr uint32_t kFileSize = 256 << 10;

// Text-like runs with random runs between them: about 2:1 for zlib.
std::string sampleContent(uint32_t size, uint32_t seed)
{
    static const char* const words[] = {"throttle ", "brake ", "ramp ", "<node name=\"a\"/>", "\n", "loop "};
    // The xorshift below maps zero to zero for ever, so the + 1 keeps a seed of 0 from producing
    // an endless run of the same value. The fixture passes seeds 1 to 24.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string out;
    while (out.size() < size) {
        // Seven draws in ten add a word that compresses well, the rest add 40 raw random bytes
        // that hardly compress. Changing either share shifts the ratio and with it the work the
        // decoders do.
        if (next() % 10 < 7) {
            out += words[next() % 6];
        } else {
            for (int i = 0; i < 40; ++i)
                out += static_cast<char>(next());
        }
    }
    // The last piece may run past the target by up to 39 bytes. Cutting it back matters because
    // writePack records kFileSize as the unpacked size of every entry.
    out.resize(size);
    return out;
}

// Writes the low byte first whatever the host's byte order: 262,144 (0x00040000) becomes 00 00 04
// 00. The four bytes at the given position must already exist, since this overwrites and never
// grows the string.
void putLE32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The stored bytes are exactly what goes into the pack, raw or already compressed. No unpacked
// size is kept because all the contents have kFileSize bytes.
struct Entry {
    std::string name;
    uint8_t kind;
    std::string stored;
};

// Lays out a 12-byte head (magic, table length, entry count), then one 17-byte record per entry,
// then the entries' bytes back to back. With 24 entries the table ends at 12 + 408 = 420, which is
// where the first entry's bytes start.
void writePack(const fs::path& path, const std::vector<Entry>& entries)
{
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::string bytes(12 + 17 * count, '\0');
    putLE32(bytes, 0, kz::file::FilePack::kMagic);
    // The table length counts the entry count field and the records but neither the magic nor
    // itself: 4 + 17 * 24 = 412.
    putLE32(bytes, 4, 4 + 17 * count);
    putLE32(bytes, 8, count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + 17 * i;
        // A record holds the hash of the path and not the path itself, so readPack has to ask for
        // the entry by the same name that was hashed here.
        putLE32(bytes, record, kz::file::hashPath(entries[i].name.c_str()));
        putLE32(bytes, record + 4, static_cast<uint32_t>(entries[i].stored.size()));
        putLE32(bytes, record + 8, kFileSize);
        bytes[record + 12] = static_cast<char>(entries[i].kind);
        // The offset is the current end of the string, so it must be taken before the entry's
        // bytes are appended. In the stored pack the second entry gets 420 + 262,144 = 262,564.
        putLE32(bytes, record + 13, static_cast<uint32_t>(bytes.size()));
        bytes += entries[i].stored;
    }
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // pack is complete on disk before it is warmed and opened.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the compressor's buffer into a string and gives the buffer back to the same compressor. A
// result of zero or less ends the program, as a pack with a missing entry would make the figures
// meaningless.
std::string compressWith(kz::compression::Compressor& compressor, const std::string& data, int level)
{
    int result = 0;
    unsigned char* packed = compressor.compressToNewBuffer(data.data(), static_cast<int>(data.size()), result,
                                                           level, kz::compression::kHintInputSize);
    if (result <= 0) {
        std::fprintf(stderr, "%s compression failed: %d\n", compressor.name(), result);
        std::exit(1);
    }
    std::string bytes(reinterpret_cast<const char*>(packed), result);
    compressor.free(packed);
    return bytes;
}

void warm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    // A read that ends in a partial block fails but still has a count, so the second test keeps
    // that block. A 256 KiB file takes four full reads, and a fifth that gets nothing ends the
    // loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

struct Fixture {
    fs::path folder;
    std::vector<std::string> names;
    std::vector<std::string> deflated; // what the zlib entries hold
    std::vector<std::string> lzma;     // what the LZMA entries hold
    // The four packs hold the same names and unpacked contents. They differ only in the entry kind
    // and the stored bytes, which lets one readPack serve them all.
    kz::file::FilePack stored, zlibStreamed, zlibWhole, lzmaPack;

    Fixture()
    {
        folder = fs::temp_directory_path() / ("pack_read-" + std::to_string(std::rand()) + "-" +
                                              std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFF));
        // Creates the scratch folder itself as well as the folder for the loose files inside it.
        fs::create_directories(folder / "loose");
        kz::compression::CompressorZLIB zlib;
        kz::compression::CompressorLZMA lzmaCompressor;
        std::vector<Entry> storedEntries, streamedEntries, wholeEntries, lzmaEntries;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "data/file" + std::to_string(i) + ".bin";
            const std::string content = sampleContent(kFileSize, static_cast<uint32_t>(i + 1));
            names.push_back(name);
            std::ofstream(folder / "loose" / ("file" + std::to_string(i) + ".bin"), std::ios::binary)
                .write(content.data(), static_cast<std::streamsize>(content.size()));
            // The level commit writes its entries at.
            deflated.push_back(compressWith(zlib, content, kz::file::FilePack::kCommitLevel));
            lzma.push_back(compressWith(lzmaCompressor, content, 255));
            storedEntries.push_back({name, kz::file::PACK_KIND_STORED, content});
            // The streamed and whole entries share one set of zlib bytes, so a difference between
            // their times comes from the way the pack reads them and not from the data.
            streamedEntries.push_back({name, kz::file::PACK_KIND_ZLIB_STREAMED, deflated.back()});
            wholeEntries.push_back({name, kz::file::PACK_KIND_ZLIB_WHOLE, deflated.back()});
            lzmaEntries.push_back({name, kz::file::PACK_KIND_LZMA, lzma.back()});
        }
        writePack(folder / "stored.pak", storedEntries);
        writePack(folder / "streamed.pak", streamedEntries);
        writePack(folder / "whole.pak", wholeEntries);
        writePack(folder / "lzma.pak", lzmaEntries);
        // Runs after the last write, so that it reaches the loose files and all four packs.
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            if (item.is_regular_file())
                warm(item.path());
        }
        // The packs stay open until the fixture goes. The timed loops therefore pay for opening
        // entries but not for opening a pack.
        open(stored, "stored.pak");
        open(zlibStreamed, "streamed.pak");
        open(zlibWhole, "whole.pak");
        open(lzmaPack, "lzma.pak");
    }
    ~Fixture()
    {
        // The packs are closed before their folder is removed, because some systems refuse to
        // delete an open file. The error code overload keeps a failed removal from throwing out of
        // the destructor.
        stored.close();
        zlibStreamed.close();
        zlibWhole.close();
        lzmaPack.close();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void open(kz::file::FilePack& pack, const char* name)
    {
        if (!pack.open((folder / name).string().c_str())) {
            std::fprintf(stderr, "cannot open %s\n", name);
            std::exit(1);
        }
    }

    std::string loose(int i) const { return (folder / "loose" / ("file" + std::to_string(i) + ".bin")).string(); }
};

// Built on the first call and shared by all the benchmarks. The set-up hook in main makes that
// first call, which keeps the compression and writing out of the timed loops.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// An entry that fails to open or decode adds nothing to the total, so the benchmark ends in an
// error instead of reporting a flattering time. The cast comes first to keep the product in 64
// bits.
void finish(benchmark::State& state, uint64_t total)
{
    if (total != static_cast<uint64_t>(kFiles) * kFileSize * state.iterations())
        state.SkipWithError("short read");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
}

// Every entry of the pack opened, read whole and closed.
void readPack(benchmark::State& state, kz::file::FilePack& pack)
{
    const Fixture& f = fixture();
    std::vector<char> buffer(kFileSize);
    uint64_t total = 0;
    for (auto _ : state) {
        for (const std::string& name : f.names) {
            // The caller owns the returned file, and the pointer deletes it at the end of each
            // pass, so opening, reading and closing are all inside the timing. PlainFile does the
            // same with its disk files.
            std::unique_ptr<kz::file::File> file(pack.openEntry(name.c_str()));
            total += file ? file->read(buffer.data(), kFileSize) : 0;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}

void PlainFile(benchmark::State& state)
{
    const Fixture& f = fixture();
    // The paths are put together before the loop so that building strings is not charged to the
    // disk side.
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back(f.loose(i));
    std::vector<char> buffer(kFileSize);
    uint64_t total = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            std::unique_ptr<kz::file::File> file(
                kz::file::FileWin::create(kz::String(path.c_str()), kz::file::FILE_MODE_READ, nullptr));
            total += file ? file->read(buffer.data(), kFileSize) : 0;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(PlainFile)->Unit(benchmark::kMillisecond);

void StoredEntries(benchmark::State& state)
{
    readPack(state, fixture().stored);
}
BENCHMARK(StoredEntries)->Unit(benchmark::kMillisecond);

void BareInflate(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<unsigned char> buffer(kFileSize);
    uint64_t total = 0;
    for (auto _ : state) {
        for (const std::string& packed : f.deflated) {
            // Zeroed fields make zlib use its own allocation functions and start with no input.
            // Setting up and ending the stream for every entry is part of the measured limit.
            z_stream stream{};
            inflateInit(&stream);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
            stream.avail_in = static_cast<uInt>(packed.size());
            stream.next_out = buffer.data();
            stream.avail_out = kFileSize;
            // The buffer has room for the whole output, so one call with Z_FINISH can reach the
            // end of the stream. Any other result adds nothing, and finish() then reports a short
            // read.
            if (inflate(&stream, Z_FINISH) == Z_STREAM_END)
                total += stream.total_out;
            inflateEnd(&stream);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(BareInflate)->Unit(benchmark::kMillisecond);

void ZlibStreamedEntries(benchmark::State& state)
{
    readPack(state, fixture().zlibStreamed);
}
BENCHMARK(ZlibStreamedEntries)->Unit(benchmark::kMillisecond);

void ZlibWholeEntries(benchmark::State& state)
{
    readPack(state, fixture().zlibWhole);
}
BENCHMARK(ZlibWholeEntries)->Unit(benchmark::kMillisecond);

void BareLzmaDecoder(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<unsigned char> buffer(kFileSize);
    uint64_t total = 0;
    // The compressed data starts after the properties and four more bytes. The reader is placed
    // there, while the decode call also receives the start of the block.
    constexpr size_t kHeader = kz::compression::kLZMAPropertiesSize + 4;
    for (auto _ : state) {
        for (const std::string& packed : f.lzma) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
            kz::compression::MemoryLZMAReader reader(bytes + kHeader, packed.size() - kHeader);
            kz::compression::MemoryLZMAWriter writer(buffer.data(), buffer.size());
            // Counts what the writer really took, its capacity less the room left, so output that
            // stops early shows up in finish().
            if (kz::compression::decodeLZMAData(bytes, kFileSize, reader, writer) == kz::compression::kLZMAOk)
                total += kFileSize - writer.getRemaining();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(BareLzmaDecoder)->Unit(benchmark::kMillisecond);

void LzmaEntries(benchmark::State& state)
{
    readPack(state, fixture().lzmaPack);
}
BENCHMARK(LzmaEntries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The second and third strings must match the registered benchmark names. If plain files take
    // 1.0 ms and stored entries 1.25 ms, the ratio is 0.8, just at the bound. The LZMA row has no
    // bound and is only reported.
    const Ratios ratios{"Pack entries against their limits on the same bytes",
                        Clock::Real,
                        {{"stored entries", "StoredEntries", "PlainFile", Faster, atLeast(0.8)},
                         {"streamed zlib entries", "ZlibStreamedEntries", "BareInflate", Faster, atLeast(0.9)},
                         {"whole zlib entries", "ZlibWholeEntries", "BareInflate", Faster, atLeast(0.9)},
                         {"LZMA entries", "LzmaEntries", "BareLzmaDecoder", Faster}}};
    // The files and packs are written and read once before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !fixture().names.empty(); }});
}
