/*
 * Turns an impulse into a throttle, brake or lean offset on the player's bike, or into a rider
 * bailout, according to the control type. The value is held as a float and reduced to one byte
 * only when it is handed to the bike. Editing through setControlType clamps the value, while load
 * stores type and value directly.
 */
#include "Source/gameplay/logic/Events/tEventBikeControl.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

// From this version on the value is a float; before it a signed byte in steps of 64 (brake) or
// 32 (the others).
constexpr int32_t kFloatValueVersion = 40;
constexpr float kBailoutCharge = 0.5f;

// The value as the input offsets take it: toward zero, then its low byte.
uint8_t offsetByte(float value)
{
    // The low byte keeps a negative number in two's complement: -3.7 truncates to -3 and becomes
    // 253. A value of 224.9 becomes 224.
    return static_cast<uint8_t>(static_cast<uint32_t>(kz::truncateToInt32(value)) & 0xFFu);
}

} // namespace

EventBikeControl::EventBikeControl(kz::BaseObject* object) : Event(EventKindBikeControl, object)
{
    EventBikeControl::reset();
}

void EventBikeControl::reset()
{
    Event::reset();
    m_controlType = kTypeGas;
    m_controlValue = 0.0f;
}

void EventBikeControl::setControlType(uint32_t type)
{
    // The old value is carried into the new type's range: 200 set for gas becomes 127 on a change
    // to lean, and -50 set for lean becomes 0 on a change to gas. Bailing out has no range, so the
    // value stays.
    m_controlType = type;
    if (type == kTypeGas)
        m_controlValue = std::clamp(m_controlValue, 0.0f, kGasLimit);
    else if (type == kTypeBrake)
        m_controlValue = std::clamp(m_controlValue, 0.0f, kBrakeLimit);
    else if (type == kTypeLean)
        m_controlValue = std::clamp(m_controlValue, -kLeanLimit, kLeanLimit);
}

uint8_t EventBikeControl::onImpulse()
{
    if (!beginImpulse(false))
        return 1;
    if (Bike* bike = playerBike()) {
        const uint8_t offset = offsetByte(m_controlValue);
        switch (m_controlType) {
        case kTypeGas:
            bike->setThrottleOffset(offset);
            break;
        case kTypeBrake:
            bike->setBrakeOffset(offset);
            break;
        case kTypeLean:
            // The cast brings the sign back, so byte 253 leans by -3.
            bike->setLeanOffset(static_cast<int8_t>(offset));
            break;
        case kTypeBailOut:
            bike->doRiderBailout(kBailoutCharge);
            break;
        // A loaded type can be any byte; those without a case leave the bike alone.
        default:
            break;
        }
    }
    endImpulse();
    return 1;
}

void EventBikeControl::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventBikeControl::drawEditorLinks()
{
    drawTargetLinks();
    static const char* const kLabels[] = {"EP_BIKE_GAS_VIS", "EP_BIKE_BRAKE_VIS", "EP_LEAN_VIS"};
    // The type is unsigned, so this one comparison bounds the index; bailing out has no value to
    // show.
    if (m_controlType <= kTypeLean)
        addOverlayValue(getObject(), kLabels[m_controlType], m_controlValue);
}

void EventBikeControl::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    if (auto* other = dynamic_cast<EventBikeControl*>(&source)) {
        m_controlType = other->m_controlType;
        m_controlValue = other->m_controlValue;
    }
}

void EventBikeControl::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    // Type before value, since load needs the type to scale an old value.
    out.u8(static_cast<uint8_t>(m_controlType));
    out.f32(m_controlValue);
}

int32_t EventBikeControl::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t type = in.u8();
    float value = 0.0f;
    if (version >= kFloatValueVersion)
        value = in.f32();
    else
        value = static_cast<float>(in.i8()) * (type == kTypeBrake ? 64.0f : 32.0f);
    // Checked before the members are written, so a failed read keeps the old type and value.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_controlType = type;
    m_controlValue = value;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
