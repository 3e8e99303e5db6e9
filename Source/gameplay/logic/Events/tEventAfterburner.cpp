/*
 * Changes the afterburner time, force and damping of the player's bike when an impulse arrives,
 * and keeps those settings through reset, copying, saving and loading. The constructor takes its
 * defaults from reset, and save and load must agree on the order of the fields.
 */
#include "Source/gameplay/logic/Events/tEventAfterburner.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

EventAfterburner::EventAfterburner(kz::BaseObject* object) : Event(EventKindAfterburner, object)
{
    EventAfterburner::reset();
}

void EventAfterburner::reset()
{
    Event::reset();
    afterburnerMode = kModeOn;
    duration = 600;
    force = 1700.0f;
    damping = 500.0f;
}

uint8_t EventAfterburner::onImpulse()
{
    if (!beginImpulse(false))
        return 1;
    if (Bike* bike = playerBike()) {
        // With 300 left and a duration of 600, on gives 900, while off and toggle give 0. With
        // nothing left, toggle gives 600.
        const float time = bike->getAfterburnerTime();
        const float added = time + static_cast<float>(duration);
        if (afterburnerMode == kModeOn)
            bike->setAfterburnerTime(added);
        else if (afterburnerMode == kModeOff)
            bike->setAfterburnerTime(0.0f);
        else if (afterburnerMode == kModeToggle)
            bike->setAfterburnerTime(time > 0.0f ? 0.0f : added);
        // Force and damping are handed over in every mode, off included.
        bike->setAfterburnerForce(force);
        bike->setAfterburnerDamping(damping);
    }
    endImpulse();
    return 1;
}

void EventAfterburner::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventAfterburner::drawEditorLinks()
{
    drawTargetLinks();
    static const char* const kLabels[] = {"EP_ON", "EP_OFF", "EP_TOGGLE"};
    // A loaded mode can be any byte, so it is checked before it indexes the labels, which stand in
    // the order of the mode constants.
    if (afterburnerMode >= kModeOn && afterburnerMode <= kModeToggle)
        addOverlayLabel(getObject(), kLabels[afterburnerMode]);
}

void EventAfterburner::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    // Outputs are copied from any kind of event, the settings only from another afterburner event.
    if (auto* other = dynamic_cast<EventAfterburner*>(&source)) {
        afterburnerMode = other->afterburnerMode;
        duration = other->duration;
        force = other->force;
        damping = other->damping;
    }
}

void EventAfterburner::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(afterburnerMode));
    out.f32(force);
    out.f32(damping);
    out.i32(duration);
}

int32_t EventAfterburner::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    // The fields go into locals first, so a record that ends early leaves the four settings as
    // they were; the outputs have already been loaded by then.
    const uint8_t mode = in.u8();
    const float loadedForce = in.f32();
    const float loadedDamping = in.f32();
    const int32_t loadedDuration = in.i32();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    afterburnerMode = mode;
    force = loadedForce;
    damping = loadedDamping;
    duration = loadedDuration;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
