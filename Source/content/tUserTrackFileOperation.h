#pragma once

#include <cstdint>

// One member of a track container to load into or save from the caller's bytes.
struct UserTrackFileOperation {
    enum Mode : int32_t { ModeLoad = 0, ModeSave = 1 };

    // 0 track, 1 score, 2 metadata, 3 thumbnail, 4 replay, 5 global and 6 friends leaderboard.
    int32_t member = 0;
    int32_t mode = ModeLoad;
    uint8_t stopOnFailure = 0;
    // For a load the capacity, for a save the bytes to write.
    unsigned char* buffer = nullptr;
    uint32_t length = 0;
    // The caller's, passed back to the listener.
    int32_t word1 = 0;
    int32_t word2 = 0;
};
