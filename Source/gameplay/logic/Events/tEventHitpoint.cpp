/*
 * Changes hit points on an impulse along two paths. For a bike target the damage of its part is
 * rewritten directly, and more damage there means fewer hit points. For other targets a change is
 * entered into the modification record of each physics body, through the trigger system manager.
 * Restart gives only the non-bike targets their default hit points back. In a saved record the
 * mode and amount stand between the outputs and the targets, so save and load have to keep the
 * same order.
 */
#include "Source/gameplay/logic/Events/tEventHitpoint.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/Events/tBandedAmount.h"
#include "Source/gameplay/logic/Events/tDamageTargets.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

// Just past the limit, so that the bike's own check breaks the part.
constexpr float kPastLimit = 0.001f;

} // namespace

EventHitpoint::EventHitpoint(kz::BaseObject* object) : Event(EventKindHitpoint, object)
{
    EventHitpoint::reset();
}

void EventHitpoint::reset()
{
    Event::reset();
    m_mode = kModeSet;
    m_amount = 0.0f;
}

void EventHitpoint::setMode(int32_t mode)
{
    m_mode = std::clamp(mode, kModeSet, kModeDecrease);
}

void EventHitpoint::setAmount(float amount)
{
    m_amount = std::clamp(amount, -kAmountLimit, kAmountLimit);
}

uint8_t EventHitpoint::onImpulse()
{
    // A refused impulse changes nothing and does not reach endImpulse, yet the return value is the
    // same as for one that ran.
    if (!beginImpulse())
        return 1;
    for (kz::BaseObject* target : getTargets()) {
        const BikeDamagePart bike = bikeDamagePartOf(target);
        if (!bike.isBikeTarget)
            changeObject(target);
        else if (bike.part != nullptr)
            changeBikePart(bike.part, bike.limit);
    }
    endImpulse();
    return 1;
}

void EventHitpoint::changeBikePart(kz::BaseObject* part, float limit) const
{
    const float damage = getPartDamage(part);
    switch (m_mode) {
    case kModeSet:
        // Hit points are turned into damage by counting down from the limit: with a limit of 100,
        // an amount of 30 gives damage 70.001, and an amount of 0 gives 100.001, just over the
        // limit.
        setPartDamage(part, limit - m_amount + kPastLimit);
        break;
    case kModeIncrease:
        // Raising hit points lowers damage: damage 40 with an amount of 15 becomes 25.
        setPartDamage(part, damage - m_amount);
        break;
    case kModeDecrease:
        setPartDamage(part, damage + m_amount);
        break;
    default:
        // Other modes clear the part's damage, whereas changeObject then writes the pending change
        // back as it was.
        setPartDamage(part, 0.0f);
        break;
    }
}

// The change is hit points to take; all hit-point events of a tick on one body add up in its one
// pending record, and a set replaces what was pending.
void EventHitpoint::changeObject(kz::BaseObject* target) const
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    const TrackObjectData* data = TrackObjectData::of(target);
    // Read once from the target, not from its bodies, so a set gives each body the same change. A
    // target without track data counts as having 0.
    const float current = data != nullptr ? data->hitpoints : 0.0f;
    kz::ObjectList bodies;
    GameUtils::collectPhysicsObjects(target, bodies, 0);
    const int32_t mode = m_mode;
    const float amount = m_amount;
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        manager->modifyObject(bodies[i], [mode, amount, current](ObjectModification& record) {
            float change = record.getHitpointChange();
            // With 50 hit points now, a set to 20 makes the change 30. A later increase by 10 in
            // the same record lowers it to 20, and a decrease by 10 would raise it to 40.
            if (mode == kModeSet)
                change = current - amount;
            else if (mode == kModeIncrease)
                change -= amount;
            else if (mode == kModeDecrease)
                change += amount;
            record.setHitpointChange(change);
        });
    }
}

void EventHitpoint::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // The values go back once per reset, at a checkpoint as well as from the start;
    // resetForRestart below runs on each call.
    if (!isRestoredThisReset()) {
        setRestoredThisReset(true);
        for (kz::BaseObject* target : getTargets()) {
            if (bikeDamagePartOf(target).isBikeTarget)
                continue;
            if (TrackObjectData* data = TrackObjectData::of(target))
                data->hitpoints = data->defaultHitpoints;
        }
    }
    resetForRestart();
}

void EventHitpoint::drawEditorLinks()
{
    drawTargetLinks();
    const char* key = m_mode == kModeSet ? "EP_SET_VIS" : (m_mode == kModeIncrease ? "EP_INCREASE_VIS" : "EP_DECREASE_VIS");
    addOverlayValue(getObject(), key, m_amount);
}

void EventHitpoint::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    if (auto* other = dynamic_cast<EventHitpoint*>(&source)) {
        m_mode = other->m_mode;
        m_amount = other->m_amount;
    }
}

void EventHitpoint::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_mode));
    out.f32(m_amount);
    saveTargets(out, references);
}

int32_t EventHitpoint::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    // Version 0 records end after the outputs, so the mode, amount and targets keep their present
    // values.
    if (version == 0)
        return ChunkReferences::kOk;
    const uint8_t mode = in.u8();
    const float amount = readBandedAmount(in, version);
    // Mode and amount are assigned only after both reads succeeded; the outputs have already been
    // loaded by then.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_mode = mode;
    m_amount = amount;
    return loadTargets(in, references);
}

} // namespace TriggerSystem
