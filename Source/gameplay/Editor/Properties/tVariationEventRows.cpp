#include "Source/gameplay/Editor/Properties/tVariationEventRows.h"

#include "Source/gameplay/Editor/Properties/tBuildingRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"

#include <vector>

namespace variation_event_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::TabRow;

TriggerSystem::EventVariation* variationEventOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::eventAs<TriggerSystem::EventVariation>(object);
}

// One item per variation of the reference member's first target, labelled "1", "2", ...; none
// when its event has no target. A target that is a building block offers its broken pieces too.
void variationItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    const TriggerSystem::EventVariation* event = variationEventOf(group.getFirstMember());
    if (event == nullptr || event->getTargets().isEmpty())
        return;
    kz::BaseObject* target = *event->getTargets().begin();
    std::vector<uint32_t> variations;
    ObjectProperty::getObjectVariations(target, variations, BuildingRows::seedOf(target) != nullptr);
    for (size_t i = 0; i < variations.size(); ++i)
        items.push_back({static_cast<int32_t>(variations[i]), PropertyProtocol::numberLabel(static_cast<int32_t>(i))});
}

// The first item that shares a bit with the event's variation; 0 when none does.
int32_t readVariation(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    const TriggerSystem::EventVariation* event = variationEventOf(object);
    const uint32_t variation = event != nullptr ? event->getVariation() : 0;
    for (size_t i = 0; i < items.size(); ++i)
        if ((static_cast<uint32_t>(items[i].id) & variation) != 0)
            return static_cast<int32_t>(i);
    return 0;
}

const TabRow kVariation = {OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION, 0, false, false, ResolveItself,
                           variationItems, readVariation, -1, nullptr, false, nullptr};

ObjectProperty* buildVariation(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildTab(group, kVariation);
}

} // namespace variation_event_rows

void VariationEventRows::registerRows()
{
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION,
                                            variation_event_rows::buildVariation);
}

// The chosen item's variation value into every member's event.
void ObjectGroup::setVariationEventVariation(int32_t propertyId, int32_t value)
{
    (void)propertyId;
    for (int32_t i = 0; i < getCount(); ++i)
        if (TriggerSystem::EventVariation* event = variation_event_rows::variationEventOf(getMember(i)))
            event->setVariation(static_cast<uint32_t>(value));
}
