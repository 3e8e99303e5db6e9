/*
 * Shows and edits which kinds of objects an area-clear object removes, as a table of switches.
 * Each read or write looks up the object's record afresh through recordOf, so nothing is cached
 * between calls. An object without a record reads as off and ignores writes.
 */
#include "Source/gameplay/Editor/Properties/tAreaClearRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace area_clear_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::ToggleRow;

// Filter group N is on when it lists types and the record clears every one of them; groups may
// share types, so switching one off can turn another off too. Each change re-applies the area at
// once.
template <int32_t N>
bool readFilter(const kz::BaseObject* object)
{
    const AreaClearRecord* record = AreaClearRows::recordOf(object);
    return record != nullptr && record->hasFilter(N);
}
// The group number is a template argument, so every switch has its own plain function that needs
// no captured state.
template <int32_t N>
void writeFilter(kz::BaseObject* object, bool on)
{
    AreaClearRecord* record = AreaClearRows::recordOf(object);
    if (record == nullptr)
        return;
    if (on)
        record->addFilter(N, false);
    else
        record->removeFilter(N);
}

bool readBaseWorld(const kz::BaseObject* object)
{
    const AreaClearRecord* record = AreaClearRows::recordOf(object);
    return record != nullptr && record->getBaseWorldObjects();
}
void writeBaseWorld(kz::BaseObject* object, bool on)
{
    if (AreaClearRecord* record = AreaClearRows::recordOf(object))
        record->setBaseWorldObjects(on, false);
}

template <int32_t N>
constexpr ToggleRow filterRow()
{
    // The id is computed from N, so the nine filter ids must be consecutive and in group order:
    // filterRow<3> is FILTER0 + 3.
    return {OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER0 + N, 0, false, false, ResolveItself, readFilter<N>, writeFilter<N>,
            nullptr, nullptr, false};
}

const ToggleRow kSwitches[] = {
    filterRow<0>(), filterRow<1>(), filterRow<2>(), filterRow<3>(), filterRow<4>(),
    filterRow<5>(), filterRow<6>(), filterRow<7>(), filterRow<8>(),
    {OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, 0, false, false, ResolveItself, readBaseWorld,
     writeBaseWorld, nullptr, nullptr, false},
};

} // namespace area_clear_rows

AreaClearRecord* AreaClearRows::recordOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    AreaClearManager* clears = track != nullptr ? track->getAreaClearManager() : nullptr;
    // The manager looks records up by a non-const pointer, hence the cast. Without a current track
    // or a manager the answer is null, which the adapters above take as no record.
    return clears != nullptr ? clears->findRecord(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void AreaClearRows::registerRows()
{
    TriggerNodeRows::registerFloatRows<area_clear_rows::kSwitches>();
}
