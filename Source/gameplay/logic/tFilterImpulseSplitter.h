#pragma once

#include "Source/gameplay/logic/tFilter.h"

namespace TriggerSystem {

// Copies every impulse to each of its eight outputs that has a receiver, in slot order, enabled
// or not. Its record is the sender record alone.
class FilterImpulseSplitter : public Filter {
public:
    explicit FilterImpulseSplitter(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void drawEditorOverlay() override;
};

} // namespace TriggerSystem
