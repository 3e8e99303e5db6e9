/*
 * Switches and recolours the lights found under each target, writing to them directly on an
 * impulse. TargetLights gathers a target's lights afresh each time, so no light is held between
 * calls. captureInitialState must run before restart can give anything back, since restart looks
 * each target up in the captured map and passes over those it does not find. Mode and reset rules
 * come from the flag-switch base; the colour settings are kept here.
 */
#include "Source/gameplay/logic/Events/tEventLight.h"

#include "Source/gameplay/logic/Events/tTargetLights.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/kzLightObject.h"

namespace TriggerSystem {

namespace {

// Records store changeColor and the colour from this version on.
constexpr int32_t kLightColourVersion = 16;
const kz::Color kLightWhite{1.0f, 1.0f, 1.0f, 0.0f};

} // namespace

EventLight::EventLight(kz::BaseObject* object) : EventFlagSwitch(EventKindLight, object, kTypeOn) {}

void EventLight::reset()
{
    EventFlagSwitch::reset();
    m_changeColor = false;
    m_lightColor = kLightWhite;
}

uint8_t EventLight::onImpulse()
{
    if (!beginImpulse())
        return 1;
    for (kz::BaseObject* target : getTargets()) {
        const TargetLights lights(target);
        for (int32_t i = 0; i < lights.getCount(); ++i) {
            kz::graphics::engine::LightObject& light = lights[i];
            // On gives true and off gives false. In the remaining mode each light is inverted by
            // its own state, so under one target a lit and an unlit light swap.
            light.setOn(getType() == kTypeOn || (getType() != kTypeOff && !light.isOn()));
            if (m_changeColor)
                light.setColor(0, m_lightColor);
        }
    }
    endImpulse();
    return 1;
}

void EventLight::captureInitialState()
{
    m_startLights.clear();
    for (kz::BaseObject* target : getTargets()) {
        const TargetLights lights(target);
        StartLight start;
        // Only the first light is recorded, and it stands for the whole target. The entry is made
        // even without a light, with hasLight left false.
        if (lights.getCount() > 0) {
            start.hasLight = true;
            start.on = lights.first().isOn();
            start.colour = lights.first().getColor(0);
        }
        m_startLights.insert(target, start);
    }
}

// The saved colour comes back even when the event does not recolour.
void EventLight::restart(bool fromCheckpoint)
{
    if (beginRestore(fromCheckpoint)) {
        for (kz::BaseObject* target : getTargets()) {
            const StartLight* start = m_startLights.find(target);
            if (start == nullptr || !start->hasLight)
                continue;
            const TargetLights lights(target);
            // All the target's lights receive the state of its first one, so lights that differed
            // at capture come back alike.
            for (int32_t i = 0; i < lights.getCount(); ++i) {
                lights[i].setOn(start->on);
                lights[i].setColor(0, start->colour);
            }
        }
    }
    resetForRestart();
}

void EventLight::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    // Without its entry, a target added again later gets nothing back until the next capture.
    m_startLights.erase(object);
}

void EventLight::copyFrom(Event& source)
{
    EventFlagSwitch::copyFrom(source);
    if (auto* other = dynamic_cast<EventLight*>(&source)) {
        m_changeColor = other->m_changeColor;
        m_lightColor = other->m_lightColor;
    }
}

void EventLight::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveSenderAndTargets(out, references);
    out.u8(static_cast<uint8_t>(getType()));
    out.boolean(m_changeColor);
    out.boolean(getResetOnRespawn());
    TrackLoader::writeColorRGB(out, m_lightColor);
}

int32_t EventLight::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadSenderAndTargets(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t stored = in.u8();
    // Fields absent from an older record keep the event's present values. The colour shares its
    // version with changeColor but is stored after resetOnRespawn, so these reads have to stay in
    // this order.
    const bool changeColor = version >= kLightColourVersion ? in.boolean() : m_changeColor;
    const bool onRespawn = version >= kResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    const kz::Color colour = version >= kLightColourVersion ? TrackLoader::readColorRGB(in) : m_lightColor;
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // The settings change only once the whole record has been read; the sender and targets are
    // already loaded by then.
    setStoredType(stored, version);
    m_changeColor = changeColor;
    setResetOnRespawn(onRespawn);
    m_lightColor = colour;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
