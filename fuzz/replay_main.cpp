// The replay driver of a fuzz target outside libFuzzer: every file named, and every file under every
// folder named (in name order), is fed once to the target's LLVMFuzzerTestOneInput, each from a
// buffer of exactly its size so that the sanitizers see a read past its end. As libFuzzer does,
// LLVMFuzzerInitialize (when the target has one) runs first and then an empty input, so that the
// seeds a target writes into ZV_FUZZ_SEEDS (made when missing) are in the folder before it is read.
// A folder named that holds no input fails the run; an input that fails a check aborts the
// program, as it would stop the fuzzer.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

void run(const std::vector<uint8_t>& bytes)
{
    // A buffer of its own for every input, as the fuzzer hands it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() > 0 ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
}

bool replayFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
    run(bytes);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* seeds = std::getenv("ZV_FUZZ_SEEDS")) {
        std::error_code error;
        fs::create_directories(seeds, error);
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    run({});
    const auto start = std::chrono::steady_clock::now();
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path named(argv[i]);
        std::error_code error;
        if (!fs::is_directory(named, error)) {
            if (!replayFile(named))
                return 1;
            ++count;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(named, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "no input in %s\n", named.c_str());
            return 1;
        }
        for (const fs::path& file : files) {
            if (!replayFile(file))
                return 1;
            ++count;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d inputs replayed in %.2f s\n", count, seconds);
    return 0;
}
