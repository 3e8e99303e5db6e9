// Sequential small reads (1 to 16 bytes in a fixed pseudo-random pattern) of one file through the
// read-ahead stream in front of a disk file stream, beside fread with a 64 KiB setvbuf buffer on
// the same file. The file is written once and read before timing, so both read from the page
// cache. Prints the ratio of each read-ahead size to fread after the table.
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFileStream.h"
#include "kz/file/kzFileWin.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFileSize = 8 << 20;
constexpr int kPatternLength = 4096;

struct Fixture {
    std::string path;
    std::vector<uint8_t> sizes; // the read pattern, 1 to 16 bytes each

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "read_ahead-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        path = pattern;
        FILE* out = fdopen(fd, "wb");
        uint32_t state = 0x2545F491u;
        std::vector<unsigned char> block(1 << 16);
        for (int written = 0; written < kFileSize; written += static_cast<int>(block.size())) {
            for (auto& b : block) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                b = static_cast<unsigned char>(state);
            }
            std::fwrite(block.data(), 1, block.size(), out);
        }
        std::fclose(out);
        sizes.resize(kPatternLength);
        for (auto& s : sizes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            s = static_cast<uint8_t>(1 + state % 16);
        }
        warmPageCache();
    }
    ~Fixture() { std::remove(path.c_str()); }

    void warmPageCache() const {
        FILE* in = std::fopen(path.c_str(), "rb");
        std::vector<char> block(1 << 16);
        while (in != nullptr && std::fread(block.data(), 1, block.size(), in) > 0) {
        }
        if (in != nullptr) {
            std::fclose(in);
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// One pass over the whole file; returns a sum of the bytes so that nothing is optimised away.
void ReadAheadStream(benchmark::State& state) {
    const Fixture& f = fixture();
    const int capacity = static_cast<int>(state.range(0));
    unsigned char chunk[16];
    for (auto _ : state) {
        kz::file::File* file =
            kz::file::FileWin::create(kz::String(f.path.c_str()), kz::file::FILE_MODE_READ, nullptr);
        kz::FileInputStream source(file, kz::BaseStream::FLAG_BINARY);
        kz::CachedInputStream cached(&source, capacity);
        uint64_t sum = 0;
        int total = 0;
        for (size_t i = 0;; i = (i + 1) % f.sizes.size()) {
            const int got = cached.read(chunk, f.sizes[i]);
            if (got <= 0) {
                break;
            }
            sum += chunk[0] + chunk[got - 1];
            total += got;
        }
        if (total != kFileSize) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(ReadAheadStream)->Arg(1024)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void StdioFread(benchmark::State& state) {
    const Fixture& f = fixture();
    unsigned char chunk[16];
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        FILE* in = std::fopen(f.path.c_str(), "rb");
        std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
        uint64_t sum = 0;
        int total = 0;
        for (size_t i = 0;; i = (i + 1) % f.sizes.size()) {
            const int got = static_cast<int>(std::fread(chunk, 1, f.sizes[i], in));
            if (got <= 0) {
                break;
            }
            sum += chunk[0] + chunk[got - 1];
            total += got;
        }
        std::fclose(in);
        if (total != kFileSize) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(StdioFread)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using namespace zv::bench;
    const Ratios ratios{"Read-ahead stream against fread with a 64 KiB buffer",
                        Clock::Real,
                        {{"read-ahead block 1024", "ReadAheadStream/1024", "StdioFread", TimeOf},
                         {"read-ahead block 4096", "ReadAheadStream/4096", "StdioFread", TimeOf},
                         {"read-ahead block 65536", "ReadAheadStream/65536", "StdioFread", TimeOf}}};
    // The file is written and read once before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !fixture().sizes.empty(); }});
}
