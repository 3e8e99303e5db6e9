/*
 * Queues each impulse as the absolute tick at which it is due, and update sends the due ones.
 * onImpulse returns 0 for a queued impulse, so the caller passes nothing on at that moment; update
 * later starts a fresh chain through sendImpulse. The queue is run state: settings are copied and
 * saved without it.
 */
#include "Source/gameplay/logic/tFilterImpulseDelay.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>
#include <climits>

namespace TriggerSystem {

FilterImpulseDelay::FilterImpulseDelay(kz::BaseObject* object) : Filter(FilterKindImpulseDelay, object, 2) {}

uint8_t FilterImpulseDelay::onImpulse()
{
    noteImpulse();
    // With nothing to wait for, bit 0 lets the caller pass the impulse on at once, within the
    // current chain and its depth.
    if (!isEnabled() || m_delay == 0)
        return 1;
    if (m_pending.getCount() >= kMaxPending)
        return 0;
    // A delay read from a file is not clamped: the due tick saturates instead of wrapping.
    const int64_t due = static_cast<int64_t>(currentTick()) + m_delay;
    // With the default delay of 60, an impulse at tick 100 is stored as 160.
    m_pending.pushBack(static_cast<int32_t>(std::clamp<int64_t>(due, INT32_MIN, INT32_MAX)));
    return 0;
}

void FilterImpulseDelay::update()
{
    const int32_t now = currentTick();
    const int32_t count = m_pending.getCount();
    int32_t due = 0;
    // Stops at the first entry not yet due: with 170 and then 111 queued, neither leaves at tick
    // 120, and both leave at 170.
    while (due < count && m_pending[due] <= now)
        ++due;
    if (due == 0)
        return;
    // Out of the array before they are sent: a chain may lead back here and queue again.
    std::copy(m_pending.begin() + due, m_pending.end(), m_pending.begin());
    m_pending.truncate(count - due);
    // The number to send is fixed by now, so impulses queued by these sends wait for a later
    // update.
    for (int32_t i = 0; i < due; ++i)
        sendImpulse(0, 0);
}

void FilterImpulseDelay::reset(bool fromCheckpoint)
{
    if (!fromCheckpoint || m_resetInCheckpoint != 0)
        m_pending.clear();
    Filter::reset(fromCheckpoint);
}

void FilterImpulseDelay::restoreDefaults()
{
    m_pending.clear();
    m_delay = kDefaultDelay;
    m_resetInCheckpoint = 1;
}

void FilterImpulseDelay::drawEditorOverlay()
{
    drawCommonOverlay(false);
    addOverlayValue(getObject(), "DELAYED_IMPULSES", static_cast<float>(m_pending.getCount()));
}

void FilterImpulseDelay::copySettings(Filter& other)
{
    Filter::copySettings(other);
    const auto& source = static_cast<const FilterImpulseDelay&>(other);
    m_delay = source.m_delay;
    m_resetInCheckpoint = source.m_resetInCheckpoint;
}

void FilterImpulseDelay::setDelay(int32_t ticks)
{
    m_delay = std::clamp(ticks, 0, kTickLimit);
}

void FilterImpulseDelay::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    Filter::save(out, references);
    out.u32(static_cast<uint32_t>(m_delay)).boolean(m_resetInCheckpoint != 0);
}

int32_t FilterImpulseDelay::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t node = Filter::load(in, references, version); node != ChunkReferences::kOk)
        return node;
    // Undoes the cast in save, so a negative delay survives the round trip: -1 is stored as
    // 4294967295.
    const auto delay = static_cast<int32_t>(in.u32());
    // Files before version 36 keep the default: reset in a checkpoint restart.
    const bool resetInCheckpoint = version >= 36 ? in.boolean() : true;
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_delay = delay;
    m_resetInCheckpoint = resetInCheckpoint ? 1 : 0;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
