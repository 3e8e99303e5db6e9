/*
 * Reads, writes and compares single fields of a statistics block in place, with one table giving
 * each property id its byte offset and type. Each accessor checks the id before it touches the
 * table, and an unknown id reads as zero. The integer and double accessors convert when the field
 * holds the other kind. The block pointer must cover all kSize bytes.
 */
#include "Source/stats/tStatsBlock.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <cstdint>

namespace {

struct StatsBlockField {
    uint8_t offset;
    StatsBlock::Type type;
};

// 160..176 in order; the 64-bit fields stay 8-byte aligned, so 170 is followed by four bytes of
// padding.
constexpr StatsBlockField kStatsBlockFields[StatsBlock::kFieldCount] = {
    {0, StatsBlock::TypeU64},    {8, StatsBlock::TypeU64},  {16, StatsBlock::TypeDouble}, {24, StatsBlock::TypeI32},
    {28, StatsBlock::TypeI32},   {32, StatsBlock::TypeI32}, {36, StatsBlock::TypeI32},    {40, StatsBlock::TypeI32},
    {44, StatsBlock::TypeI32},   {48, StatsBlock::TypeU64}, {56, StatsBlock::TypeI32},    {64, StatsBlock::TypeU64},
    {72, StatsBlock::TypeU64},   {80, StatsBlock::TypeI32}, {84, StatsBlock::TypeI32},    {88, StatsBlock::TypeU64},
    {96, StatsBlock::TypeU64},
};

// The id must have passed has, since the subtraction is used directly as index: 170 gives entry
// 10, at offset 56.
const StatsBlockField& statsBlockField(uint32_t id) { return kStatsBlockFields[id - StatsBlock::kFirstId]; }

int statsFieldWidth(StatsBlock::Type type) { return type == StatsBlock::TypeI32 ? 4 : 8; }

// A value from outside may be anything: not a number reads 0, the rest is clamped to the range.
int64_t statsWholeOf(double value)
{
    // Only NaN differs from itself; it must go first because casting it to an integer is
    // undefined.
    if (!(value == value))
        return 0;
    // This bound lies just under 2^63, about 9.223e18, so the final cast cannot overflow.
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

} // namespace

// An unknown id counts as TypeI32, so compare reads zero on both sides and returns 0.
StatsBlock::Type StatsBlock::typeOf(uint32_t id) { return has(id) ? statsBlockField(id).type : TypeI32; }

int64_t StatsBlock::getInteger(const uint8_t* block, uint32_t id)
{
    if (!has(id))
        return 0;
    const StatsBlockField& field = statsBlockField(id);
    kz::ByteReader reader(block + field.offset, statsFieldWidth(field.type));
    switch (field.type) {
    case TypeI32:
        return reader.i32();
    case TypeDouble:
        return statsWholeOf(reader.f64());
    default:
        // A TypeU64 value above INT64_MAX comes back negative with its bits intact.
        return reader.i64();
    }
}

double StatsBlock::getDouble(const uint8_t* block, uint32_t id)
{
    if (!has(id))
        return 0.0;
    if (statsBlockField(id).type != TypeDouble)
        return static_cast<double>(getInteger(block, id));
    kz::ByteReader reader(block + statsBlockField(id).offset, 8);
    return reader.f64();
}

void StatsBlock::setInteger(uint8_t* block, uint32_t id, int64_t value)
{
    if (!has(id))
        return;
    const StatsBlockField& field = statsBlockField(id);
    kz::ByteWriter writer(block + field.offset, statsFieldWidth(field.type));
    switch (field.type) {
    case TypeI32:
        // Keeps the low 32 bits without clamping: 4294967301 is stored as 5.
        writer.i32(static_cast<int32_t>(value));
        break;
    case TypeDouble:
        writer.f64(static_cast<double>(value));
        break;
    default:
        writer.i64(value);
        break;
    }
}

void StatsBlock::setDouble(uint8_t* block, uint32_t id, double value)
{
    if (!has(id))
        return;
    if (statsBlockField(id).type != TypeDouble) {
        setInteger(block, id, statsWholeOf(value));
        return;
    }
    kz::ByteWriter writer(block + statsBlockField(id).offset, 8);
    writer.f64(value);
}

int StatsBlock::compare(const uint8_t* a, const uint8_t* b, uint32_t id)
{
    switch (typeOf(id)) {
    case TypeDouble: {
        const double x = getDouble(a, id);
        const double y = getDouble(b, id);
        // If either side is NaN, both tests fail and the fields count as equal.
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case TypeU64: {
        // The cast restores unsigned order, so a word read as -1 ranks above 1.
        const auto x = static_cast<uint64_t>(getInteger(a, id));
        const auto y = static_cast<uint64_t>(getInteger(b, id));
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
        const int64_t x = getInteger(a, id);
        const int64_t y = getInteger(b, id);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}
