/*
 * Picks one of three stored layouts by record version, testing the newest first.
 */
#include "Source/gameplay/logic/Events/tBandedAmount.h"

#include "kz/base/kzByteReader.h"

namespace TriggerSystem {

namespace {

constexpr int32_t kIntegerAmountVersion = 10;
constexpr int32_t kFloatAmountVersion = 12;

} // namespace

float readBandedAmount(kz::ByteReader& in, int32_t version)
{
    if (version >= kFloatAmountVersion)
        return in.f32();
    if (version >= kIntegerAmountVersion)
        return static_cast<float>(in.i32());
    // The old number is still consumed so that the reader stands at the next field.
    if (in.u8() != 0)
        in.u16();
    else
        in.i32();
    return 0.0f;
}

} // namespace TriggerSystem
