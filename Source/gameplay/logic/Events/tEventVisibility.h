#pragma once

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

class GlueGroup;
class TriggerSystemManager;

namespace TriggerSystem {

// Shows, hides or flips the visibility of its targets; a glue group's object or handle stands
// for every member of the group. The start state comes back on restart.
class EventVisibility : public EventFlagSwitch {
public:
    explicit EventVisibility(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;

    bool hasStartState(kz::BaseObject* target) const { return m_startHidden.contains(target); }

protected:
    int32_t typeOfStoredByte(uint8_t stored, int32_t version) const override;
    const char* labelOf(int32_t type) const override;

private:
    struct MemberHidden {
        kz::BaseObject* member;
        uint8_t hidden;
    };
    // A target's own hidden bit, or for a glue-group target each member's.
    struct StartHidden {
        StartHidden() {}
        uint8_t hidden = 0;
        kz::DynamicArray<MemberHidden> members;
    };
    using GroupList = kz::DynamicArray<GlueGroup*>;

    // The group the target stands for (its glue object or handle) in the manager's track, or null.
    static GlueGroup* groupOfTarget(TriggerSystemManager& manager, kz::BaseObject* target);
    static bool supportsVisibility(TriggerSystemManager& manager, kz::BaseObject* member);
    static void collectOnce(GroupList& groups, GlueGroup* group);

    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, StartHidden> m_startHidden;
};

} // namespace TriggerSystem
