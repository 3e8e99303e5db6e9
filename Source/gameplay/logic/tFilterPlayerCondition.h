#pragma once

#include "Source/gameplay/logic/tFilterCondition.h"

namespace TriggerSystem {

// Routes impulses by the state of the track's first local bike. Without a local bike no
// condition holds: there is no rider to be riding, bailed out or burning.
class FilterPlayerCondition : public FilterCondition {
public:
    enum Condition : int32_t {
        Riding = 0,
        BailOut = 1,
        OnFire = 2,
    };

    explicit FilterPlayerCondition(kz::BaseObject* object);

    bool isConditionMet() const override;
};

} // namespace TriggerSystem
