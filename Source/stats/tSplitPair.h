#pragma once

#include <cstdint>

// One stored split: the low (first) and high (second) half of the statistics handler's 64-bit split
// word, the same 8 bytes. The skill game stores its run's packed end position as one such pair.
struct SplitPair {
    int32_t first = 0;
    int32_t second = 0;

    static SplitPair fromWord(uint64_t word)
    {
        return {static_cast<int32_t>(static_cast<uint32_t>(word)), static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
    }
    uint64_t toWord() const
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32) | static_cast<uint32_t>(first);
    }
};
