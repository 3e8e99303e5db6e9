/*
 * Keeps one switch type together with its reset, copy, editor label and chunk record; it defines
 * no impulse handling itself. The type can be set in two ways: setType clamps it, while load keeps
 * whatever typeOfStoredByte returns. That is why switchBit and labelOf both have a branch for
 * values outside 0 to 2.
 */
#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>

namespace TriggerSystem {

EventFlagSwitch::EventFlagSwitch(int32_t kind, kz::BaseObject* object, int32_t defaultType)
    : Event(kind, object), m_defaultType(defaultType), m_type(defaultType)
{
}

void EventFlagSwitch::reset()
{
    Event::reset();
    m_type = m_defaultType;
}

void EventFlagSwitch::setType(int32_t type)
{
    m_type = std::clamp(type, kTypeOff, kTypeToggle);
}

uint16_t EventFlagSwitch::switchBit(uint16_t flags, uint16_t bit, int32_t type)
{
    // With flags 0b0110 and bit 0b0010, off gives 0b0100, on leaves 0b0110 and toggle gives
    // 0b0100. The casts bring the result back to 16 bits, because the operators promote to int.
    switch (type) {
    case kTypeOff:
        return static_cast<uint16_t>(flags & ~bit);
    case kTypeOn:
        return static_cast<uint16_t>(flags | bit);
    case kTypeToggle:
        return static_cast<uint16_t>(flags ^ bit);
    default:
        return flags;
    }
}

const char* EventFlagSwitch::labelOf(int32_t type) const
{
    switch (type) {
    case kTypeOff:
        return "EP_OFF";
    case kTypeOn:
        return "EP_ON";
    case kTypeToggle:
        return "EP_TOGGLE";
    default:
        return nullptr;
    }
}

void EventFlagSwitch::drawEditorLinks()
{
    drawTargetLinks();
    if (const char* key = labelOf(m_type))
        addOverlayLabel(getObject(), key);
}

void EventFlagSwitch::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    // The default type is not copied, so a later reset of the copy returns to the copy's own
    // default.
    if (auto* other = dynamic_cast<EventFlagSwitch*>(&source)) {
        m_type = other->m_type;
        setResetOnRespawn(other->getResetOnRespawn());
    }
}

void EventFlagSwitch::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_type));
    out.boolean(getResetOnRespawn());
    saveTargets(out, references);
}

int32_t EventFlagSwitch::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t stored = in.u8();
    const bool onRespawn = version >= kResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    setStoredType(stored, version);
    setResetOnRespawn(onRespawn);
    // The indexed form is handled just for reading, since save writes the list through
    // saveTargets. An event whose version 0 records used the plain form overrides the query.
    return version == 0 && hasIndexedTargetsInFirstVersion() ? loadIndexedTargets(in, references)
                                                              : loadTargets(in, references);
}

} // namespace TriggerSystem
