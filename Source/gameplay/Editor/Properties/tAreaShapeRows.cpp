/*
 * Puts the shape and size of a trigger area on the property sheet as one tab row and one slider
 * row. The read functions supply what the widgets show, and the write functions pass a choice on
 * to the TriggerArea. Each of them first casts the object with triggerAs; when that yields null,
 * reads fall back to a box of size 1 and writes do nothing.
 */
#include "Source/gameplay/Editor/Properties/tAreaShapeRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tTriggerArea.h"

namespace area_shape_rows {

using PropertyProtocol::ResolveItself;
using TriggerSystem::TriggerArea;

// The group is not consulted, so the same four items are offered for any selection. Their ids are
// shape numbers: writeShape hands an id to setShape with no mapping but a clamp, so they must
// agree with TriggerArea's shape values.
void shapeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_BOX"}, {1, "EP_SQUARE"}, {2, "EP_RECTANGLE"}, {3, "EP_SPHERE"}});
}

int32_t readShape(const kz::BaseObject* object)
{
    const TriggerArea* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object);
    return static_cast<int32_t>(trigger != nullptr ? trigger->getShape() : TriggerArea::ShapeBox);
}

// The node switches the volume's kind and applies its size again, on the main thread.
void writeShape(kz::BaseObject* object, int32_t itemId)
{
    if (TriggerArea* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object))
        trigger->setShape(static_cast<uint32_t>(
            TriggerNodeRows::clampItem(itemId, TriggerArea::ShapeBox, TriggerArea::ShapeSphere)));
}

// The size in hundredths: the volume's y scale, which every shape scales.
int32_t readSize(const kz::BaseObject* object)
{
    const TriggerArea* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object);
    // A size of 2.5 shows as 250, and an object that is no trigger area shows 100.
    return GameUtils::roundToInt((trigger != nullptr ? trigger->getSize() : 1.0f) * 100.0f);
}

// The value goes to applySize unscaled, so it is in the volume's own units, unlike the hundredths
// that readSize returns.
void writeSize(kz::BaseObject* object, float size)
{
    if (TriggerArea* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object))
        trigger->applySize(size);
}

const PropertyProtocol::TabRow kAreaShapeTabs[] = {
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_SHAPE, 0, true, true, ResolveItself, shapeItems,
     TriggerNodeRows::itemOf<readShape>, TriggerArea::ShapeBox, writeShape, false, nullptr},
};

// 10..50000 hundredths: the setter takes 0.1..500.
const PropertyProtocol::SliderRow kAreaSizes[] = {
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 0, true, true, ResolveItself, 10, 50000, 1, 100, ObjectProperty::UnitLength,
     readSize, PropertyProtocol::SetterForm::Clamped, writeSize, false},
};

} // namespace area_shape_rows

void AreaShapeRows::registerRows()
{
    TriggerNodeRows::registerIntRows<area_shape_rows::kAreaShapeTabs>();
    TriggerNodeRows::registerFloatRows<area_shape_rows::kAreaSizes>();
}
