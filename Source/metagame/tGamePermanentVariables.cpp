/*
 * Keeps a table of 64-bit variables for a profile and lets callers treat each one as a whole or as
 * bits, bytes, words or dwords. The setters of every width end in setPart, which changes the
 * table, and then in store, which writes the whole table to the profile store and lets the awards
 * look at the change. The getters and bit counts go through getPart. Call load before relying on
 * the values, since it replaces the table with what the current profile holds.
 */
#include "Source/metagame/tGamePermanentVariables.h"

#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tGameContent.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <bit>

namespace {

const char kVariablesKey[] = "GamePermanentVariables";
constexpr int kVariablesBytes = GamePermanentVariables::kCount * 8;

uint64_t variablePartMask(uint32_t width)
{
    // Shifting a 64-bit number by 64 is undefined in C++, so the full width has its own case.
    // Width 8 gives 0xFF.
    return width == 64 ? ~0ull : (1ull << width) - 1;
}

} // namespace

GamePermanentVariables::GamePermanentVariables(ProfileStore& store) : m_store(store) {}

// Replaces one part and leaves its neighbours alone. With width 16 and part 2 the shift is 32 and
// the mask covers bits 32 to 47; part 4 is refused, as 64 / 16 allows 0 to 3. Bits of value beyond
// the width are cut off. If the write fails the result is false, but the new value stays in
// memory.
bool GamePermanentVariables::setPart(uint32_t index, uint32_t width, uint32_t part, uint64_t value)
{
    if (index >= kCount || part >= 64 / width)
        return false;
    const uint64_t previous = m_values[index];
    const uint32_t shift = width * part;
    const uint64_t mask = variablePartMask(width) << shift;
    m_values[index] = (previous & ~mask) | ((value << shift) & mask);
    return store(index, previous);
}

uint64_t GamePermanentVariables::getPart(uint32_t index, uint32_t width, uint32_t part) const
{
    // Out of range reads as 0, which a caller cannot tell from a stored 0.
    if (index >= kCount || part >= 64 / width)
        return 0;
    return (m_values[index] >> (width * part)) & variablePartMask(width);
}

bool GamePermanentVariables::setBit(uint32_t index, uint32_t bit, uint32_t value)
{
    // Only the lowest bit counts: a value of 2 clears the bit.
    return setPart(index, 1, bit, value & 1);
}

bool GamePermanentVariables::set(uint32_t index, uint64_t value)
{
    return setPart(index, 64, 0, value);
}

bool GamePermanentVariables::setDword(uint32_t index, uint32_t part, uint32_t value)
{
    return setPart(index, 32, part, value);
}

bool GamePermanentVariables::setWord(uint32_t index, uint32_t part, uint32_t value)
{
    return setPart(index, 16, part, value);
}

bool GamePermanentVariables::setByte(uint32_t index, uint32_t part, uint32_t value)
{
    return setPart(index, 8, part, value);
}

uint32_t GamePermanentVariables::getBit(uint32_t index, uint32_t bit) const
{
    return static_cast<uint32_t>(getPart(index, 1, bit));
}

uint64_t GamePermanentVariables::get(uint32_t index) const
{
    return getPart(index, 64, 0);
}

uint32_t GamePermanentVariables::getDword(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(getPart(index, 32, part));
}

uint32_t GamePermanentVariables::getWord(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(getPart(index, 16, part));
}

uint32_t GamePermanentVariables::getByte(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(getPart(index, 8, part));
}

uint32_t GamePermanentVariables::countBits(uint32_t index) const
{
    return static_cast<uint32_t>(std::popcount(get(index)));
}

uint32_t GamePermanentVariables::countDwordBits(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(std::popcount(getPart(index, 32, part)));
}

uint32_t GamePermanentVariables::countWordBits(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(std::popcount(getPart(index, 16, part)));
}

uint32_t GamePermanentVariables::countByteBits(uint32_t index, uint32_t part) const
{
    return static_cast<uint32_t>(std::popcount(getPart(index, 8, part)));
}

// The values go out in index order, which load relies on.
bool GamePermanentVariables::write()
{
    uint8_t bytes[kVariablesBytes];
    kz::ByteWriter writer(bytes, kVariablesBytes);
    for (uint64_t value : m_values)
        writer.u64(value);
    return m_store.write(kVariablesKey, bytes);
}

bool GamePermanentVariables::store(uint32_t index, uint64_t previous)
{
    // The awards are checked only after the write succeeded, with the old value alongside the new
    // one.
    if (index >= kCount || !write())
        return false;
    checkAwards(index, m_values[index], previous);
    return true;
}

void GamePermanentVariables::load()
{
    // Cleared first, so that a profile without stored variables does not keep those of the one
    // before. Loading does not check awards.
    clear();
    uint8_t bytes[kVariablesBytes] = {};
    if (!m_store.read(kVariablesKey, bytes, ProfileStore::getCurrentProfile()))
        return;
    kz::ByteReader reader(bytes, kVariablesBytes);
    for (uint64_t& value : m_values)
        value = reader.u64();
}

void GamePermanentVariables::reset()
{
    // Zeroes and writes the table directly, so no award check runs.
    clear();
    write();
}

void GamePermanentVariables::clear()
{
    for (uint64_t& value : m_values)
        value = 0;
}

// Without the awards: nothing.
void GamePermanentVariables::checkAwards(uint32_t index, uint64_t value, uint64_t previous)
{
    if (AwardInfoManager* awards = content::gameAwards())
        awards->checkAwardsProfVar(index, value, previous);
}
