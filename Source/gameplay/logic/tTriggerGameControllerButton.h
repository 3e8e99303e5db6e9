#pragma once

#include "Source/gameplay/logic/tTrigger.h"

#include <cstdint>

namespace TriggerSystem {

// One controller's input of one update, as the bike will read it; button triggers may change it.
struct ControllerInputRecord {
    uint32_t heldButtons = 0;
    uint32_t pressedButtons = 0;
    uint8_t analogA = 0;
    uint8_t analogB = 0;
    int32_t stick1[2] = {}; // x, y: -127..127
    int32_t stick2[2] = {};
};

// Reacts to one input of one player's controller (a button, an analog input or a stick
// direction): ON_PRESS, ON_DOWN and ON_RELEASE. While enabled it also forces the input on or
// suppresses it, as the program-wide state table says for its (controller, button) pair.
class TriggerGameControllerButton : public Trigger {
public:
    enum Output : uint32_t { OutputPress = 0, OutputDown = 1, OutputRelease = 2 };

    // The button code comes from the object's definition.
    explicit TriggerGameControllerButton(kz::BaseObject* object);

    void reset() override;
    void captureInitialState() override {}
    // Forgets the held input without sending ON_RELEASE.
    void restart(bool fromCheckpoint) override;
    // The link lines, each labelled with its output's name.
    void drawEditorLinks() override;
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    // From version 20 on a controller index of 4 or more fails the read with 1025.
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // The events of this update, then the override; only the controller it watches counts.
    void onControllerInput(uint32_t playerIndex, ControllerInputRecord& input);

    uint32_t getButtonCode() const { return m_buttonCode; }
    bool isPressed() const { return m_pressed != 0; }
    uint32_t getControllerIndex() const { return m_controllerIndex; }
    // Kept within the four controllers.
    void setControllerIndex(uint32_t index);
    // The table entry of the trigger's controller and button; a state other than 0..2 applies no
    // override.
    uint8_t getState() const;
    void setState(uint8_t state);

    bool activateOnDiagonal = false;

private:
    bool isActive(const ControllerInputRecord& input) const;
    void applyOverride(uint8_t state, ControllerInputRecord& input) const;

    uint32_t m_buttonCode = 0;
    uint32_t m_controllerIndex = 0;
    uint8_t m_pressed = 0;
};

} // namespace TriggerSystem
