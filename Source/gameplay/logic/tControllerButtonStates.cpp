/*
 * Keeps the override state of each known controller button per player row and looks buttons up in
 * one fixed table. That table gives an object's definition ID its button code, and an entry's
 * position in it is the column of m_states that get and set reach through slotOf.
 */
#include "Source/gameplay/logic/tControllerButtonStates.h"

namespace TriggerSystem {

namespace {

struct ButtonDefinition {
    uint32_t definitionId;
    uint32_t code;
};

// Codes must stay unique, as slotOf takes the first match: code 64 is the third entry, so its
// state sits in column 2. Code 0 must stay unused, since buttonCodeOf answers 0 for an unknown ID.
constexpr ButtonDefinition kButtons[ControllerButtonStates::kCodeCount] = {
    {0x1114E6CDu, 3},   {0xF0B87370u, 5},   {0xD1C43E22u, 64},  {0x5623A565u, 128}, {0x56114717u, 256},
    {0x206C1E81u, 512}, {0x38C3853Eu, 32768}, {0x26C832B6u, 129}, {0x7AB77853u, 130}, {0xF13C6FCAu, 131},
    {0x3F4082F8u, 132}, {0x54C8278Fu, 133}, {0x13ED446Bu, 134}, {0x9B21A9E2u, 135}, {0x81742A0Bu, 136},
    {0xB39131FAu, 137}, {0x96393DE1u, 138}, {0x0F3DA6D4u, 139}, {0x95BB853Cu, 140}, {0x7B6C7DB2u, 141},
    {0x9777A2A5u, 142}, {0x899FC721u, 143}, {0x0655D00Eu, 144},
};

} // namespace

ControllerButtonStates::ControllerButtonStates()
{
    for (auto& row : m_states)
        for (uint8_t& state : row)
            state = ControllerButtonDefault;
}

uint32_t ControllerButtonStates::buttonCodeOf(uint32_t definitionId)
{
    for (const ButtonDefinition& button : kButtons)
        if (button.definitionId == definitionId)
            return button.code;
    return 0;
}

int32_t ControllerButtonStates::slotOf(uint32_t code)
{
    for (uint32_t i = 0; i < kCodeCount; ++i)
        if (kButtons[i].code == code)
            return static_cast<int32_t>(i);
    return -1;
}

uint8_t ControllerButtonStates::get(uint32_t row, uint32_t code) const
{
    const int32_t slot = slotOf(code);
    return row < kRows && slot >= 0 ? m_states[row][slot] : static_cast<uint8_t>(ControllerButtonDefault);
}

void ControllerButtonStates::set(uint32_t row, uint32_t code, uint8_t state)
{
    const int32_t slot = slotOf(code);
    if (row < kRows && slot >= 0)
        m_states[row][slot] = state;
}

} // namespace TriggerSystem
