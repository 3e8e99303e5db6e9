// An endurance run's leaderboard buffer read as the comparison run. The first input byte is the
// event's leg count, the next 432 bytes are the buffer (missing bytes are zero), and 8 more bytes,
// when present, give the run's total time and total faults (little-endian). Nothing may crash or
// read past the buffer; a refused buffer leaves no comparison; a comparison that loads must pack
// again into a buffer that loads back to the same legs, and to the checkpoint times the packer's
// shift gives wherever the loaded times of a leg rise in steps the buffer can hold. With
// ZV_FUZZ_SEEDS=<folder> it first writes seed inputs there: packed runs of 1, 3 and 24 legs.

#include "Source/gameplay/race/tEnduranceState.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Access = EnduranceStateTestAccess;
constexpr size_t kBufferSize = EnduranceState::kBufferSize;

struct Buffer {
    uint8_t bytes[kBufferSize] = {};
};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool isZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

uint32_t readU32(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
           static_cast<uint32_t>(data[3]) << 24;
}

// The checkpoint times the packer's shift gives for a leg whose passed times rise in steps of at
// most 24 bits after the shift; false for another leg.
bool expectedTimes(const EnduranceState::ResultSet& sent, int32_t leg, uint32_t shift, int32_t (&times)[EnduranceState::kMaxCheckpoints])
{
    const uint32_t half = shift >= 2 ? 1u << (shift - 1) : 0;
    uint32_t previous = 0;
    for (int32_t j = 0; j < sent.m_checkpointCounts[leg]; ++j) {
        times[j] = 0;
        if (sent.m_checkpointTimes[leg][j] == 0)
            continue;
        const uint32_t shifted = static_cast<uint32_t>(sent.m_checkpointTimes[leg][j]) >> shift;
        if (shifted < previous || shifted - previous > 0xFFFFFF)
            return false;
        if (shifted == previous)
            continue;
        previous = shifted;
        times[j] = static_cast<int32_t>(static_cast<uint32_t>((static_cast<uint64_t>(shifted) << shift) + half));
    }
    return true;
}

// The loaded comparison packed as a run of its own and read back with the same totals.
void packAgain(const EnduranceState& loaded, int32_t legCount, int32_t totalTime, int32_t totalFaults)
{
    EnduranceState run;
    Access::current(run) = Access::comparison(loaded);
    Access::setLegIndex(run, legCount);
    Buffer packed;
    run.compressToCPResultBuffer(packed.bytes, legCount);
    const uint32_t word = static_cast<uint32_t>(packed.bytes[0] | packed.bytes[1] << 8);
    const uint32_t size = word & 0x3FF;
    const uint32_t shift = word >> 10;
    if (size == 0) {
        check(isZero(packed.bytes, kBufferSize));
        return;
    }
    check(size <= kBufferSize - 2 && shift <= 24);
    check(isZero(packed.bytes + 2 + size, kBufferSize - 2 - size));

    EnduranceState again;
    again.uncompressFromLBBuffer(totalTime, totalFaults, packed.bytes, legCount);
    check(again.hasComparison());
    const EnduranceState::ResultSet& sent = Access::comparison(loaded);
    const EnduranceState::ResultSet& back = Access::comparison(again);
    for (int32_t leg = 0; leg < legCount; ++leg) {
        check(back.m_checkpointCounts[leg] == sent.m_checkpointCounts[leg]);
        check(back.m_legTimes[leg] == sent.m_legTimes[leg]);
        check(back.m_legFaults[leg] == sent.m_legFaults[leg]);
        int32_t times[EnduranceState::kMaxCheckpoints];
        if (!expectedTimes(sent, leg, shift, times))
            continue;
        for (int32_t j = 0; j < sent.m_checkpointCounts[leg]; ++j)
            check(back.m_checkpointTimes[leg][j] == times[j]);
    }
}

void writeSeed(const char* folder, int32_t legCount, uint32_t seed)
{
    EnduranceState run;
    EnduranceState::ResultSet& results = Access::current(run);
    for (int32_t leg = 0; leg < legCount; ++leg) {
        results.m_checkpointCounts[leg] = static_cast<uint8_t>((seed + static_cast<uint32_t>(leg)) % 21);
        results.m_legFaults[leg] = static_cast<uint16_t>(leg % 3);
        int32_t time = 0;
        for (int32_t j = 0; j < results.m_checkpointCounts[leg]; ++j) {
            seed = seed * 1103515245u + 12345u;
            time += 1000 + static_cast<int32_t>((seed >> 8) % 20000);
            results.m_checkpointTimes[leg][j] = j % 7 == 3 ? 0 : time;
        }
        results.m_legTimes[leg] = static_cast<uint32_t>(time + 5000);
    }
    Access::setLegIndex(run, legCount);
    Buffer buffer;
    run.compressToCPResultBuffer(buffer.bytes, legCount);
    const uint32_t total = static_cast<uint32_t>(run.getTotalTime());
    const uint32_t faults = static_cast<uint32_t>(run.getTotalFaults());
    const std::string path = std::string(folder) + "/legs" + std::to_string(legCount);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const auto count = static_cast<uint8_t>(legCount);
        const uint8_t totals[8] = {static_cast<uint8_t>(total),        static_cast<uint8_t>(total >> 8),
                                   static_cast<uint8_t>(total >> 16),  static_cast<uint8_t>(total >> 24),
                                   static_cast<uint8_t>(faults),       static_cast<uint8_t>(faults >> 8),
                                   static_cast<uint8_t>(faults >> 16), static_cast<uint8_t>(faults >> 24)};
        std::fwrite(&count, 1, 1, file);
        std::fwrite(buffer.bytes, 1, kBufferSize, file);
        std::fwrite(totals, 1, sizeof(totals), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        writeSeed(folder, 1, 7);
        writeSeed(folder, 3, 11);
        writeSeed(folder, 24, 5);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t legCount = data[0];
    // The buffer alone in its memory, so that any read past it is caught.
    const auto buffer = std::make_unique<Buffer>();
    const size_t given = std::min(size - 1, kBufferSize);
    std::memcpy(buffer->bytes, data + 1, given);
    int32_t totalTime = 123456;
    int32_t totalFaults = 5;
    if (size >= 1 + kBufferSize + 8) {
        totalTime = static_cast<int32_t>(readU32(data + 1 + kBufferSize));
        totalFaults = static_cast<int32_t>(readU32(data + 1 + kBufferSize + 4));
    }

    EnduranceState loaded;
    loaded.uncompressFromLBBuffer(totalTime, totalFaults, buffer->bytes, legCount);
    if (!loaded.hasComparison()) {
        check(isZero(&Access::comparison(loaded), sizeof(EnduranceState::ResultSet)));
        check(loaded.getComparisonTime(0) == 0 && loaded.getComparisonTime(1) == 0);
        return 0;
    }
    check(legCount >= 1 && legCount <= EnduranceState::kMaxLegs);
    for (int32_t leg = 0; leg < legCount; ++leg)
        check(Access::comparison(loaded).m_checkpointCounts[leg] <= EnduranceState::kMaxCheckpoints);
    packAgain(loaded, legCount, totalTime, totalFaults);
    return 0;
}
