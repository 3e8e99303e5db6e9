// The bike image head: the eleven values an owner sends before its replicated tree, and what an
// image bike makes of them.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Every head value travels as one 32-bit word, floats by their bit pattern, so the eleven values
// take 44 bytes.
constexpr int kValueBytes = 4;

} // namespace

// The order of this chain is the message layout: readHead() takes the values back by position
// alone, so an added or moved value has to change in both places. NetworkedImage::saveState()
// writes the tree directly after it.
void Bike::writeImageHead(kz::mp::StateWriter& writer) const
{
    writer.u32(m_flags)
        .f32(m_linePosition)
        .f32(m_headLinePosition)
        .f32(m_lineDirX)
        .f32(m_lineDirZ)
        .f32(m_underwater)
        .f32(m_engineLoad)
        .f32(m_traction)
        .f32(m_rpm)
        .f32(m_rpmSeekSpeed)
        .f32(static_cast<float>(m_shiftDirection));
}

// The length is tested before the read, so a cut message fails here with value untouched.
bool Bike::RemoteImage::take(kz::mp::StateReader& reader, uint32_t& value)
{
    if (reader.remaining() < kValueBytes) {
        noteShortMessage(reader);
        return false;
    }
    value = reader.u32();
    return true;
}

// False means only that bytes were missing. A NaN or infinity is still consumed and counted, the
// field keeps its old value and the result is true, so the values behind it stay aligned.
bool Bike::RemoteImage::takeFloat(kz::mp::StateReader& reader, float& field)
{
    uint32_t bits = 0;
    if (!take(reader, bits))
        return false;
    const float value = std::bit_cast<float>(bits);
    if (std::isfinite(value))
        field = value;
    else
        ++m_nonFiniteValues;
    return true;
}

void Bike::RemoteImage::noteShortMessage(kz::mp::StateReader& reader)
{
    // Every short message is counted, but only the first one of this image is logged.
    if (m_shortMessages++ == 0)
        KZ_LOG_WARNING("Bike::RemoteImage::readHead: state of bike %u ends inside its head (%d bytes in) -- the rest "
                       "is not read\n",
                       m_owner->m_bikeNumber, reader.position());
}

bool Bike::RemoteImage::readHead(kz::mp::StateReader& reader)
{
    Bike& bike = *m_owner;
    uint32_t flags = 0;
    if (!take(reader, flags))
        return false;
    // Replaces all flags at once; bits outside the mask end up clear.
    bike.m_flags = flags & kImageFlagMask;
    if (!takeFloat(reader, bike.m_linePosition) || !takeFloat(reader, bike.m_headLinePosition))
        return false;
    // Reported as soon as the line positions are in, so a message cut after these 12 bytes still
    // moves the ranking.
    reportProgress();
    float* const fields[] = {&bike.m_lineDirX, &bike.m_lineDirZ, &bike.m_underwater, &bike.m_engineLoad,
                             &bike.m_traction, &bike.m_rpm, &bike.m_rpmSeekSpeed};
    for (float* field : fields) {
        if (!takeFloat(reader, *field))
            return false;
    }
    // The shift direction is 0, 1 (up) or 2 (down); anything else keeps the last one.
    float shift = static_cast<float>(bike.m_shiftDirection);
    if (!takeFloat(reader, shift))
        return false;
    // The cast drops the fraction: 1.9 gives 1, while 2.5 is refused.
    if (shift >= 0.0f && shift <= 2.0f)
        bike.m_shiftDirection = static_cast<int32_t>(shift);
    return true;
}

bool Bike::RemoteImage::raceProgressOf(float linePosition, int64_t& progress)
{
    if (std::isnan(linePosition))
        return false;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    const double scaled = static_cast<double>(linePosition) * 10000.0;
    // Clamping as double keeps the cast defined: 12.5 gives 125000, and 300000 would give
    // 3000000000 but stops at 2147483647.
    const double clamped = scaled < lowest ? lowest : (scaled > highest ? highest : scaled);
    progress = static_cast<int64_t>(static_cast<int32_t>(clamped));
    return true;
}

void Bike::RemoteImage::reportProgress()
{
    int64_t progress = 0;
    if (raceProgressOf(m_owner->m_linePosition, progress))
        m_owner->reportOnlineProgress(progress);
}
