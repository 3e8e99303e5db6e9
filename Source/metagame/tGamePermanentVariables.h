#pragma once

#include <cstdint>

class ProfileStore;

// Eight 64-bit variables of the profile that outlive a run: track logic marks found secrets in
// them, the statistics handler marks results, the award checks watch them. A variable is read and
// changed whole, in 32-, 16- or 8-bit parts (part 0 the lowest) or bit by bit.
//
// The changes answer whether the change was stored (written to the profile and reported to the
// award checks): false without a current profile, where it stays in memory only, and false for
// an index, part or bit out of range, which changes nothing.
class GamePermanentVariables {
public:
    static constexpr uint32_t kCount = 8;

    explicit GamePermanentVariables(ProfileStore& store);

    bool setBit(uint32_t index, uint32_t bit, uint32_t value);
    bool set(uint32_t index, uint64_t value);
    bool setDword(uint32_t index, uint32_t part, uint32_t value);
    bool setWord(uint32_t index, uint32_t part, uint32_t value);
    bool setByte(uint32_t index, uint32_t part, uint32_t value);

    // Out of range reads 0.
    uint32_t getBit(uint32_t index, uint32_t bit) const;
    uint64_t get(uint32_t index) const;
    uint32_t getDword(uint32_t index, uint32_t part) const;
    uint32_t getWord(uint32_t index, uint32_t part) const;
    uint32_t getByte(uint32_t index, uint32_t part) const;
    uint32_t countBits(uint32_t index) const;
    uint32_t countDwordBits(uint32_t index, uint32_t part) const;
    uint32_t countWordBits(uint32_t index, uint32_t part) const;
    uint32_t countByteBits(uint32_t index, uint32_t part) const;

    // Writes the variables and reports the change of one of them to the award checks.
    bool store(uint32_t index, uint64_t previous);
    void load();
    // Zeros, written without an award check.
    void reset();
    void clear();

private:
    // Replaces the bits of a part of `width` bits; false for an index or part out of range.
    bool setPart(uint32_t index, uint32_t width, uint32_t part, uint64_t value);
    uint64_t getPart(uint32_t index, uint32_t width, uint32_t part) const;
    bool write();
    void checkAwards(uint32_t index, uint64_t value, uint64_t previous);

    ProfileStore& m_store;
    uint64_t m_values[kCount] = {};
};
