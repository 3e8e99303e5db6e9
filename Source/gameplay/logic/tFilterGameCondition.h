#pragma once

#include "Source/gameplay/logic/tFilterCondition.h"

namespace TriggerSystem {

// Routes impulses by the race state of the track or the medal the running game mode's score
// reaches.
class FilterGameCondition : public FilterCondition {
public:
    enum Condition : int32_t {
        Started = 0,
        Running = 1,
        Ended = 2,
        Bronze = 3,
        Silver = 4,
        Gold = 5,
        Platinum = 6,
    };

    explicit FilterGameCondition(kz::BaseObject* object);

    bool isConditionMet() const override;
};

} // namespace TriggerSystem
