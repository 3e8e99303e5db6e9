#pragma once

#include <cstdint>

namespace TriggerSystem {

// What a game-controller-button trigger does to its input before the bike reads it.
enum ControllerButtonState : uint8_t {
    ControllerButtonDefault = 0,  // the input passes unchanged
    ControllerButtonStuck = 1,    // forced on
    ControllerButtonDisabled = 2, // suppressed
};

// The override state of every (player index, button code) pair. One table lives for the whole
// program: a track's load, reset or clear never empties it, so a new button trigger shows the
// state its pair already has.
class ControllerButtonStates {
public:
    static constexpr uint32_t kRows = 4;
    static constexpr uint32_t kCodeCount = 23;

    // Every known code in every row at ControllerButtonDefault.
    ControllerButtonStates();

    // The button codes there are, by the definition ID of a controller-button object; 0 for
    // another ID.
    static uint32_t buttonCodeOf(uint32_t definitionId);

    // A row of 4 or more, or a code the table does not know, reads 0 and is never written.
    uint8_t get(uint32_t row, uint32_t code) const;
    void set(uint32_t row, uint32_t code, uint8_t state);

private:
    static int32_t slotOf(uint32_t code);

    uint8_t m_states[kRows][kCodeCount];
};

} // namespace TriggerSystem
