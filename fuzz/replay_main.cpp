// The replay driver of the fuzz targets outside libFuzzer. A replay program holds one or more targets
// (those that link the same libraries); its first argument names the one to run, whose
// LLVMFuzzerTestOneInput is then fed every file named after it, and every file under every folder
// named (in name order), once, each from a buffer of exactly its size so that the sanitizers see a
// read past its end. As libFuzzer does, the target's LLVMFuzzerInitialize (when it has one) runs
// first and then an empty input, so that the seeds a target writes into ZV_FUZZ_SEEDS (made when
// missing) are in the folder before it is read. Only the target named runs in the process. An
// unknown target, or a folder named that holds no input, fails the run; an input that fails a check
// aborts the program, as it would stop the fuzzer.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/replay_targets.h"

namespace {

namespace fs = std::filesystem;

using TestOneInput = int (*)(const uint8_t* data, size_t size);

void run(TestOneInput testOneInput, const std::vector<uint8_t>& bytes)
{
    // A buffer of its own for every input, as the fuzzer hands it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() > 0 ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    testOneInput(exact.get(), bytes.size());
}

bool replayFile(TestOneInput testOneInput, const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
    run(testOneInput, bytes);
    return true;
}

const zvfuzz::ReplayTarget* findTarget(const char* name)
{
    for (size_t i = 0; i < zvfuzz::kReplayTargetCount; ++i)
        if (std::strcmp(zvfuzz::kReplayTargets[i].name, name) == 0)
            return &zvfuzz::kReplayTargets[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const zvfuzz::ReplayTarget* target = argc > 1 ? findTarget(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s <target> [file or folder]...; the targets:", argv[0]);
        for (size_t i = 0; i < zvfuzz::kReplayTargetCount; ++i)
            std::fprintf(stderr, " %s", zvfuzz::kReplayTargets[i].name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    // The target sees the program's name and its inputs, as under libFuzzer.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (const char* seeds = std::getenv("ZV_FUZZ_SEEDS")) {
        std::error_code error;
        fs::create_directories(seeds, error);
    }
    if (target->initialize != nullptr)
        target->initialize(&argc, &argv);
    run(target->testOneInput, {});
    const auto start = std::chrono::steady_clock::now();
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path named(argv[i]);
        std::error_code error;
        if (!fs::is_directory(named, error)) {
            if (!replayFile(target->testOneInput, named))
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
            if (!replayFile(target->testOneInput, file))
                return 1;
            ++count;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d inputs replayed in %.2f s\n", count, seconds);
    return 0;
}
