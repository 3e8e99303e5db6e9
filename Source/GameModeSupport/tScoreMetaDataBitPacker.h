#pragma once

#include "Source/GameModeSupport/tScoreValue.h"
#include "kz/base/kzString.h"

#include <cstdint>

class IGameMode;

// The 64-bit score metadata word that travels with a shared user track and tells any reader of
// its leaderboard how to read the packed scores: bit 8 marks metadata; bits 9-11 value 1's type,
// 12-14 its hidden, 15-21 its label, 22-24 its format, 25 its ascending flag; bits 26-42 the same of
// value 0. A word of 0 means no metadata: the scores are a timed mode's faults and time.
class ScoreMetaDataBitPacker {
public:
    static constexpr uint64_t kPresent = 0x100;

    // The word of a skill game's values 0 and 1; 0 for a null mode or any other mode. Each field is
    // held to its width.
    static uint64_t pack(const IGameMode* mode);
    // 2 for a word of 0, else the count of values whose type is not 0.
    static int32_t getScoreValueCount(uint64_t word);
    // The fields of value i (0 or 1); 0 without metadata or for any other i.
    static int32_t getLabel(uint64_t word, int32_t index);
    static int32_t getFormat(uint64_t word, int32_t index);
    static int32_t getType(uint64_t word, int32_t index);
    // Value 0 for i = 0, value 1 for any other i, in the direction the word gives; without metadata
    // both lower-is-better as in the standard mode.
    static int32_t decodeScoreValue(uint64_t word, int32_t index, ScoreValue score);
    // The localised label of value i; the standard mode's label without metadata.
    static kz::String getLabelText(uint64_t word, int32_t index);
    // The value in value i's format; the standard mode's text without metadata.
    static kz::String formatScoreValue(uint64_t word, int32_t index, int32_t value);
};
