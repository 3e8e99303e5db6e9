#pragma once

#include <cstdint>

// A player of the local session scores: the account's id (its online id, or its local id where that
// is 0; 0 marks a free entry), when it was last used and its name as stored (at most 25 bytes).
struct LocalScorePlayer {
    static constexpr int kMaxNameLength = 25;

    uint64_t id = 0;
    uint32_t sequence = 0;
    uint8_t nameLength = 0;
    char name[kMaxNameLength] = {};

    // Keeps the first kMaxNameLength bytes of the text.
    void setName(const char* text, int length)
    {
        nameLength = static_cast<uint8_t>(length < 0 ? 0 : length > kMaxNameLength ? kMaxNameLength : length);
        for (int i = 0; i < nameLength; ++i)
            name[i] = text[i];
    }
};
