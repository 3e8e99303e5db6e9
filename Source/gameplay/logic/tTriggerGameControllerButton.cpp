/*
 * Turns the input of one controller button or stick direction into press, down and release
 * impulses, then rewrites that same input when the button's state is stuck or disabled. The button
 * code, derived from the bound object's definition, selects how input is read: as a digital bit,
 * an analog value or a stick direction. onControllerInput compares the input with m_pressed to
 * pick the output, and only afterwards lets applyOverride change the record. The state lives in
 * the manager's table by controller and code, so triggers with the same pair share it.
 */
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tControllerButtonStates.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

constexpr uint32_t kAnalogA = 3;
constexpr uint32_t kAnalogB = 5;
constexpr uint8_t kAnalogAStuck = 224;
constexpr uint8_t kAnalogBStuck = 192;
constexpr uint32_t kDigitalCodes = 0x40 | 0x80 | 0x100 | 0x200 | 0x8000;
constexpr uint32_t kFirstStickCode = 129;
constexpr uint32_t kStickCodes = 16;
constexpr int32_t kStickFull = 127;

// The eight stick directions in code order: the sign each axis must have (0: the axis is free).
struct Direction {
    int32_t x;
    int32_t y;
};
// The order is fixed by the codes: the index is (code - 129) % 8, with 129 to 136 on stick1 and
// 137 to 144 on stick2. Code 140 gives 11 % 8 = 3, the entry {1, 0} on stick2.
constexpr Direction kDirections[8] = {{-1, 0}, {-1, -1}, {-1, 1}, {1, 0}, {1, -1}, {1, 1}, {0, 1}, {0, -1}};

bool isStickCode(uint32_t code)
{
    return code >= kFirstStickCode && code < kFirstStickCode + kStickCodes;
}

bool isDigitalCode(uint32_t code)
{
    // Accepts exactly one bit of the set: 0x80 passes, while 0xC0 fails because 0xC0 & 0xBF leaves
    // 0x80. Stick code 129 fails on its lowest bit, which is not in the mask.
    return code != 0 && (code & ~kDigitalCodes) == 0 && (code & (code - 1)) == 0;
}

int32_t signOf(int32_t value)
{
    return (value > 0) - (value < 0);
}

ControllerButtonStates* buttonStates()
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? &manager->getButtonStates() : nullptr;
}

uint32_t definitionIdOf(kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

} // namespace

TriggerGameControllerButton::TriggerGameControllerButton(kz::BaseObject* object)
    : Trigger(TriggerKindGameControllerButton, object, 3),
      m_buttonCode(ControllerButtonStates::buttonCodeOf(definitionIdOf(object)))
{
}

void TriggerGameControllerButton::reset()
{
    Trigger::reset();
    m_buttonCode = ControllerButtonStates::buttonCodeOf(definitionIdOf(getObject()));
    m_pressed = 0;
    m_controllerIndex = 0;
    activateOnDiagonal = false;
}

void TriggerGameControllerButton::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // With the flag cleared, a button let go across the restart sends no release afterwards.
    m_pressed = 0;
    resetForRestart();
}

void TriggerGameControllerButton::drawEditorLinks()
{
    drawOutputLinks();
    static const char* const kLabels[] = {"ON_PRESS", "ON_DOWN", "ON_RELEASE"};
    const kz::Vector3<float> from = getObjectWorldPosition(getObject(), false);
    for (uint32_t i = 0; i < getOutputCount(); ++i)
        if (const ImpulseListener* listener = getOutput(i))
            addLinkLabels(getObject(), from, getObjectWorldPosition(listener->getObject(), false), kLabels[i]);
}

void TriggerGameControllerButton::copyFrom(Trigger& source)
{
    copyOutputsFrom(source);
    if (source.getTriggerKind() != TriggerKindGameControllerButton)
        return;
    const auto& other = static_cast<const TriggerGameControllerButton&>(source);
    // The button code and the pressed flag are not copied: the code follows from this trigger's
    // own object.
    m_controllerIndex = other.m_controllerIndex;
    activateOnDiagonal = other.activateOnDiagonal;
}

void TriggerGameControllerButton::setControllerIndex(uint32_t index)
{
    // Keeps the index inside the table's rows, since getState and setState pass it on as it is.
    m_controllerIndex = std::min(index, ControllerButtonStates::kRows - 1);
}

uint8_t TriggerGameControllerButton::getState() const
{
    const ControllerButtonStates* states = buttonStates();
    return states != nullptr ? states->get(m_controllerIndex, m_buttonCode) : static_cast<uint8_t>(ControllerButtonDefault);
}

void TriggerGameControllerButton::setState(uint8_t state)
{
    if (ControllerButtonStates* states = buttonStates())
        states->set(m_controllerIndex, m_buttonCode, state);
}

void TriggerGameControllerButton::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_controllerIndex)).u8(getState()).boolean(activateOnDiagonal);
}

int32_t TriggerGameControllerButton::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    uint32_t index = version >= 20 ? in.u8() : m_controllerIndex;
    // The range is tested only after a good read, so a record cut short gives the format error
    // below without this warning.
    if (in.ok() && index >= ControllerButtonStates::kRows) {
        KZ_LOG_WARNING("Trigger system: a controller-button record names controller %u\n", index);
        return ChunkReferences::kFormatError;
    }
    const uint8_t state = in.u8();
    const bool diagonal = version >= 39 ? in.boolean() : true;
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // Records before version 20 name no controller: their state belongs to the main one.
    if (version < 20)
        index = 0;
    else
        m_controllerIndex = index;
    // The state goes into the shared table, so the last record loaded for the same controller and
    // button decides it.
    if (ControllerButtonStates* states = buttonStates())
        states->set(index, m_buttonCode, state);
    activateOnDiagonal = diagonal;
    return ChunkReferences::kOk;
}

bool TriggerGameControllerButton::isActive(const ControllerInputRecord& input) const
{
    if (m_buttonCode == kAnalogA)
        return input.analogA != 0;
    if (m_buttonCode == kAnalogB)
        return input.analogB != 0;
    if (!isStickCode(m_buttonCode))
        return false;
    const int32_t* stick = m_buttonCode < kFirstStickCode + 8 ? input.stick1 : input.stick2;
    const Direction& direction = kDirections[(m_buttonCode - kFirstStickCode) % 8];
    // Only the sign counts, so a slight deflection weighs as much as a full one: stick (-90, 20)
    // becomes (-1, 1). That matches {-1, 1}, and matches {-1, 0} only with activateOnDiagonal.
    const int32_t x = signOf(stick[0]);
    const int32_t y = signOf(stick[1]);
    if (direction.x != 0 && direction.y != 0)
        return x == direction.x && y == direction.y;
    if (direction.x != 0)
        return x == direction.x && (activateOnDiagonal || y == 0);
    return y == direction.y && (activateOnDiagonal || x == 0);
}

void TriggerGameControllerButton::onControllerInput(uint32_t playerIndex, ControllerInputRecord& input)
{
    if (playerIndex != m_controllerIndex)
        return;
    // m_pressed is tracked even while the trigger is disabled, since only startImpulse checks the
    // enabled state. A stick direction already held when the trigger is enabled therefore sends
    // down, not press.
    if (isDigitalCode(m_buttonCode)) {
        // A press is reported as such even when the button already counted as held.
        if ((input.pressedButtons & m_buttonCode) != 0) {
            startImpulse(OutputPress);
            m_pressed = 1;
        } else if ((input.heldButtons & m_buttonCode) != 0) {
            startImpulse(OutputDown);
            m_pressed = 1;
        } else if (m_pressed != 0) {
            startImpulse(OutputRelease);
            m_pressed = 0;
        }
    } else {
        // Analog and stick inputs have no press bit, so the press is derived from the change:
        // inactive, active, active, inactive sends nothing, press, down, release.
        const bool active = isActive(input);
        if (active)
            startImpulse(m_pressed != 0 ? OutputDown : OutputPress);
        else if (m_pressed != 0)
            startImpulse(OutputRelease);
        m_pressed = active ? 1 : 0;
    }
    // Detection saw the input as it came; the override is what later triggers and the bike see.
    if (isEnabled())
        applyOverride(getState(), input);
}

void TriggerGameControllerButton::applyOverride(uint8_t state, ControllerInputRecord& input) const
{
    if (state != ControllerButtonStuck && state != ControllerButtonDisabled)
        return;
    const bool stuck = state == ControllerButtonStuck;
    if (isDigitalCode(m_buttonCode)) {
        if (stuck) {
            // The press bit is left as it came, so forcing the hold adds no press: a later trigger
            // on the same code sees down.
            input.heldButtons |= m_buttonCode;
        } else {
            // Both bits must go, because detection tests the press bit before the held bit.
            input.heldButtons &= ~m_buttonCode;
            input.pressedButtons &= ~m_buttonCode;
        }
    } else if (m_buttonCode == kAnalogA) {
        input.analogA = stuck ? kAnalogAStuck : 0;
    } else if (m_buttonCode == kAnalogB) {
        input.analogB = stuck ? kAnalogBStuck : 0;
    } else if (isStickCode(m_buttonCode)) {
        int32_t* stick = m_buttonCode < kFirstStickCode + 8 ? input.stick1 : input.stick2;
        const Direction& direction = kDirections[(m_buttonCode - kFirstStickCode) % 8];
        const int32_t signs[2] = {direction.x, direction.y};
        for (int axis = 0; axis < 2; ++axis) {
            if (signs[axis] == 0)
                continue;
            // Stuck drives the axis to its full value, such as -127 for sign -1. Disabled removes
            // only that side: for sign -1, -90 becomes 0 while 50 stays, so the opposite direction
            // still works.
            if (stuck)
                stick[axis] = signs[axis] * kStickFull;
            else
                stick[axis] = signs[axis] < 0 ? std::max(stick[axis], 0) : std::min(stick[axis], 0);
        }
    }
}

} // namespace TriggerSystem
