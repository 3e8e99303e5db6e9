// The targets of one replay program (see replay_main.cpp): each target's LLVMFuzzerTestOneInput and
// LLVMFuzzerInitialize are compiled under names of their own (zv_fuzz_test_<stem>,
// zv_fuzz_initialize_<stem>), and the build writes the program's table of them.

#pragma once

#include <cstddef>
#include <cstdint>

namespace zvfuzz {

struct ReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    // Null for a target without one.
    int (*initialize)(int* argc, char*** argv);
};

extern const ReplayTarget kReplayTargets[];
extern const size_t kReplayTargetCount;

} // namespace zvfuzz
