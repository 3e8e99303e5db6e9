/*
 * Connects the editor rows of two measuring data sources, distance and object info, to the nodes
 * that hold the settings. Both nodes have a tab row for what is measured, kept in one shared
 * table, and pickers for the objects involved. Builders are registered in registerRows, while the
 * setters are ObjectGroup methods defined at the end. Builders and setters alike fetch the data
 * source anew from each member, and members that lack it are skipped on writing and show a
 * fallback or nothing on reading.
 */
#include "Source/gameplay/Editor/Properties/tMeasureRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"

namespace measure_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::TabRow;
using TriggerSystem::DataSourceDistance;
using TriggerSystem::DataSourceObjectInfo;

// Null when the object's data source is of another type or absent; the callers here all test for
// it, which lets a group mix different objects.
DataSourceDistance* distanceOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceDistance>(object);
}

// The counterpart of distanceOf for the other node type, with the same rule that the result may be
// null.
DataSourceObjectInfo* objectInfoOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceObjectInfo>(object);
}

// The plane measure stands before the height one although its id follows it.
void measureItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The order here is only the order of the tabs. The node stores the id, so entries can be
    // moved without changing saved meaning, but an id must stay with its label.
    TriggerNodeRows::addItems(items, {{DataSourceDistance::MeasureWorld, "EP_WORLD"},
                                      {DataSourceDistance::MeasurePlane, "EP_PLANE"},
                                      {DataSourceDistance::MeasureHeight, "EP_HEIGHT"},
                                      {DataSourceDistance::MeasureDrivingLine, "EP_DRIVING_LINE"}});
}

// The side axis stands before the up axis although its ids follow it.
void quantityItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // Position and id part ways after the ninth entry: EP_SIDE_X is at index 9 with id 12, and
    // EP_UP_X at index 12 with id 9. Code that has an id must therefore look up the index instead
    // of using the id as one.
    TriggerNodeRows::addItems(items, {{0, "EP_POSITION_X"},   {1, "EP_POSITION_Y"},   {2, "EP_POSITION_Z"},
                                      {3, "EP_ANGLE_X"},      {4, "EP_ANGLE_Y"},      {5, "EP_ANGLE_Z"},
                                      {6, "EP_DIR_X"},        {7, "EP_DIR_Y"},        {8, "EP_DIR_Z"},
                                      {12, "EP_SIDE_X"},      {13, "EP_SIDE_Y"},      {14, "EP_SIDE_Z"},
                                      {9, "EP_UP_X"},         {10, "EP_UP_Y"},        {11, "EP_UP_Z"},
                                      {15, "EP_APPLIED_FORCE"}, {16, "EP_HITPOINTS"}, {17, "EP_VEL_X"},
                                      {18, "EP_VEL_Y"},       {19, "EP_VEL_Z"},       {20, "EP_ANG_VEL_X"},
                                      {21, "EP_ANG_VEL_Y"},   {22, "EP_ANG_VEL_Z"},   {23, "EP_SPEED"},
                                      {24, "EP_DRIVING_LINE_POS"}});
}

// Returns the item id, not its position; itemOf in the table adapts it to the row. The fallback is
// the same measure the table names, so a member without the node looks like one with the default
// setting.
int32_t readMeasure(const kz::BaseObject* object)
{
    const DataSourceDistance* source = distanceOf(object);
    return source != nullptr ? source->getMeasure() : DataSourceDistance::MeasureWorld;
}

// The node evaluates again only when its setting changes.
void writeMeasure(kz::BaseObject* object, int32_t itemId)
{
    if (DataSourceDistance* source = distanceOf(object))
        source->setMeasure(TriggerNodeRows::clampItem(itemId, 0, DataSourceDistance::kMeasureCount - 1), true);
}

// Follows the same pattern as readMeasure, with PositionX as the value for a member that lacks the
// node.
int32_t readQuantity(const kz::BaseObject* object)
{
    const DataSourceObjectInfo* source = objectInfoOf(object);
    return source != nullptr ? source->getQuantity() : DataSourceObjectInfo::PositionX;
}

void writeQuantity(kz::BaseObject* object, int32_t itemId)
{
    if (DataSourceObjectInfo* source = objectInfoOf(object))
        source->setQuantity(TriggerNodeRows::clampItem(itemId, 0, DataSourceObjectInfo::kQuantityCount - 1), true);
}

// One table serves both nodes. The setters for either type pass it whole and let the property id
// choose the row, so the ids must differ.
const TabRow kMeasureTabs[] = {
    {OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, 0, true, true, ResolveItself, measureItems,
     TriggerNodeRows::itemOf<readMeasure>, DataSourceDistance::MeasureWorld, writeMeasure, false, nullptr},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, 0, true, true, ResolveItself, quantityItems,
     TriggerNodeRows::itemOf<readQuantity>, DataSourceObjectInfo::PositionX, writeQuantity, false, nullptr},
};

// An unset source or target is null and is left out, so the picker shows an empty list instead of
// a null entry.
void addObject(kz::BaseObject* object, std::vector<kz::BaseObject*>& targets)
{
    if (object != nullptr)
        targets.push_back(object);
}

// The source of the id (107 the first, 108 the second) as a list of one, or empty.
ObjectProperty* buildSource(ObjectGroup& group, int32_t propertyId)
{
    // The two source ids must be consecutive: 107 - 107 gives index 0 and 108 - 107 gives index 1.
    // setDistanceOperationSource uses the same subtraction.
    const int32_t index = propertyId - OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1;
    // The index is captured by value, so the lambda does not depend on this function's locals.
    return PropertyProtocol::buildPicker(group, propertyId, 0, ResolveItself,
                                         [index](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             if (const DataSourceDistance* source = distanceOf(object))
                                                 addObject(source->getSource(index), targets);
                                         });
}

// There is a single target, so the id serves only to label the row and no index is derived from
// it.
ObjectProperty* buildTarget(ObjectGroup& group, int32_t propertyId)
{
    return PropertyProtocol::buildPicker(group, propertyId, 0, ResolveItself,
                                         [](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             if (const DataSourceObjectInfo* source = objectInfoOf(object))
                                                 addObject(source->getTarget(), targets);
                                         });
}

// A picker's setting is the list's first object; an empty list clears it.
kz::BaseObject* firstOf(const ObjectGroup::TargetList& objects)
{
    return objects.isEmpty() ? nullptr : objects[0];
}

} // namespace measure_rows

// Every setter here is an operation of the group.
void MeasureRows::registerRows()
{
    using namespace measure_rows;
    TriggerNodeRows::registerBuilders<kMeasureTabs>();
    // Both ids share one builder, which tells them apart by the id it is passed.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1, buildSource);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE2, buildSource);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT, buildTarget);
}

// Does the same as setObjectInfoType; the row found by the id decides which node is written.
void ObjectGroup::setDistanceOperationType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<measure_rows::kMeasureTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setDistanceOperationSource(int32_t propertyId, const TargetList& value)
{
    const int32_t index = propertyId - OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1;
    // Taken once before the loop, so all members end up with the same source. Null is passed on as
    // well and clears the setting.
    kz::BaseObject* source = measure_rows::firstOf(value);
    // Only the source of this index changes; the other one of the pair stays as it was.
    for (kz::BaseObject* member : getMembers())
        if (auto* distance = measure_rows::distanceOf(member))
            distance->setSource(index, source, true);
}

// The value is an item id, and writeQuantity clamps it before it reaches the node.
void ObjectGroup::setObjectInfoType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<measure_rows::kMeasureTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setObjectInfoTarget(int32_t propertyId, const TargetList& value)
{
    (void)propertyId;
    kz::BaseObject* target = measure_rows::firstOf(value);
    // Members without an object-info source are passed over, so the rest of a mixed selection
    // still gets the target.
    for (kz::BaseObject* member : getMembers())
        if (auto* info = measure_rows::objectInfoOf(member))
            info->setTarget(target, true);
}
