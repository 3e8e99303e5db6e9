/*
 * Moves a gear record to and from its stored bytes and compares two records. Reading and writing
 * share one walk over the four arrays, so the stored order is set in a single place.
 */
#include "Source/gameplay/bike/tBikeGear.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <cstring>

namespace {

// The record's values in their stored order, for reading and writing alike.
template <typename Gear, typename Visit>
void forEachValue(Gear& gear, Visit visit)
{
    for (auto& item : gear.riderItems)
        visit(item);
    for (auto& pair : gear.riderColors) {
        visit(pair[0]);
        visit(pair[1]);
    }
    for (auto& part : gear.bikeParts)
        visit(part);
    for (auto& pair : gear.bikePartColors) {
        visit(pair[0]);
        visit(pair[1]);
    }
}

} // namespace

bool BikeGear::read(kz::ByteReader& in)
{
    // When need() refuses the 198 bytes, no member has been touched yet and the old values stay.
    if (!in.need(kByteSize))
        return false;
    forEachValue(*this, [&in](uint16_t& value) { value = in.u16(); });
    return in.ok();
}

void BikeGear::write(kz::ByteWriter& out) const
{
    forEachValue(*this, [&out](const uint16_t& value) { out.u16(value); });
}

bool BikeGear::operator==(const BikeGear& other) const
{
    // Arrays of uint16_t have no padding, so equal bytes mean equal values.
    return std::memcmp(riderItems, other.riderItems, sizeof(riderItems)) == 0 &&
           std::memcmp(riderColors, other.riderColors, sizeof(riderColors)) == 0 &&
           std::memcmp(bikeParts, other.bikeParts, sizeof(bikeParts)) == 0 &&
           std::memcmp(bikePartColors, other.bikePartColors, sizeof(bikePartColors)) == 0;
}
