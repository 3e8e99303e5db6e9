#pragma once

#include "Source/DelayedOperation/tDOObjectIdChange.h"

#include <cstdint>

namespace TriggerSystem {

// Every body at or below the volume keeps reporting contacts with static objects although it
// does not push.
void keepStaticContacts(kz::BaseObject* volume);

// An area volume's switch to the definition of its shape (variation 1, shown again afterwards):
// the library gives the new bodies without the keep-static-contacts flag, so the change sets it
// again, on the main thread at once or later from the delayed-operation queue.
class AreaShapeChange : public DOObjectIdChange {
public:
    AreaShapeChange(kz::BaseObject* volume, uint32_t definitionId);

    void run() override;
};

} // namespace TriggerSystem
