/*
 * Counts impulses and opens output 0 for a window of them. onImpulse notes the tick of the first
 * impulse and counts; update drops the count once the wait has expired, so the next impulse starts
 * a new window. Count and first tick are run state: reset clears them, while copySettings and save
 * leave them out.
 */
#include "Source/gameplay/logic/tFilterImpulseCounter.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>
#include <climits>

namespace TriggerSystem {

FilterImpulseCounter::FilterImpulseCounter(kz::BaseObject* object) : Filter(FilterKindImpulseCounter, object, 2) {}

// Settings from a file are not clamped, so the window is worked out in 64 bits.
uint8_t FilterImpulseCounter::onImpulse()
{
    noteImpulse();
    // A disabled counter passes the impulse on without counting it.
    if (!isEnabled())
        return 1;
    if (m_received == 0)
        m_firstTick = currentTick();
    // The count saturates, as one more step would overflow a signed int.
    if (m_received < INT32_MAX)
        ++m_received;
    // With min 2 and max 3, impulses 2, 3 and 4 give 0, 1 and 2 and pass; impulse 5 gives 3 and is
    // held.
    const int64_t intoWindow = static_cast<int64_t>(m_received) - m_min;
    return m_received >= m_min && intoWindow < m_max ? 1 : 0;
}

void FilterImpulseCounter::update()
{
    // The tick must be strictly past the wait: a first impulse at tick 100 with 600 waiting ticks
    // is still counted at 700 and forgotten at 701.
    if (m_received > 0 && m_waitTicks >= 0 &&
        static_cast<int64_t>(m_firstTick) + m_waitTicks < static_cast<int64_t>(currentTick()))
        m_received = 0;
}

void FilterImpulseCounter::reset(bool fromCheckpoint)
{
    m_received = 0;
    m_firstTick = 0;
    Filter::reset(fromCheckpoint);
}

void FilterImpulseCounter::restoreDefaults()
{
    m_received = 0;
    m_firstTick = 0;
    m_min = kDefaultMin;
    m_max = kDefaultMax;
    m_waitTicks = kDefaultWaitTicks;
}

void FilterImpulseCounter::drawEditorOverlay()
{
    drawCommonOverlay(false);
    // Derived from the count, not stored: 5 received with min 2 and max 3 gives min(3, 4) = 3. The
    // outer max gives 0 before the window opens.
    const int64_t sent = std::max<int64_t>(0, std::min<int64_t>(m_max, static_cast<int64_t>(m_received) - m_min + 1));
    addOverlayValues(getObject(), "IMPULSES_RECEIVED_AND_SENT", static_cast<float>(std::clamp(m_received, 0, kValueLimit)),
                     static_cast<float>(std::min<int64_t>(sent, kValueLimit)));
}

void FilterImpulseCounter::copySettings(Filter& other)
{
    Filter::copySettings(other);
    const auto& source = static_cast<const FilterImpulseCounter&>(other);
    m_min = source.m_min;
    m_max = source.m_max;
    m_waitTicks = source.m_waitTicks;
}

void FilterImpulseCounter::setMin(int32_t value)
{
    m_min = std::clamp(value, 1, kValueLimit);
}

void FilterImpulseCounter::setMax(int32_t value)
{
    m_max = std::clamp(value, 0, kValueLimit);
}

void FilterImpulseCounter::setWaitTicks(int32_t value)
{
    m_waitTicks = std::clamp(value, 0, kTickLimit);
}

void FilterImpulseCounter::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    Filter::save(out, references);
    out.i32(m_min).i32(m_max).i32(m_waitTicks);
}

int32_t FilterImpulseCounter::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t node = Filter::load(in, references, version); node != ChunkReferences::kOk)
        return node;
    const int32_t min = in.i32();
    const int32_t max = in.i32();
    const int32_t waitTicks = in.i32();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_min = min;
    m_max = max;
    m_waitTicks = waitTicks;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
