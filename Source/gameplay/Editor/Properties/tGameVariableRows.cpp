/*
 * Lets the property sheet edit a game-variable data source node: which variable it reads, which
 * controller slot it uses and whether time stops in the finish. Readers and writers find the node
 * through variableOf; when there is none, readers give 0 or false and writers do nothing. Item ids
 * pass to and from the node unchanged, apart from a clamp on writing, so the menu order can change
 * freely but the ids cannot.
 */
#include "Source/gameplay/Editor/Properties/tGameVariableRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"

namespace game_variable_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::DataSourceGameVariable;

// Highest id in variableItems. The ids there cover 0 to 12 without a gap, so a clamped value
// always has a menu item; a new variable must extend both.
constexpr int32_t kLastVariable = 12;
// Highest slot in controllerItems, whose four items are numbered from 0.
constexpr int32_t kLastController = 3;

// Null when the object has no data source of this type, so each reader and writer tests the
// result.
DataSourceGameVariable* variableOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceGameVariable>(object);
}

// The menu's order; the ids are what the node stores.
void variableItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // Each pair is the stored id and its text key. The ids are out of sequence because the list
    // follows the menu, so never renumber them by position.
    TriggerNodeRows::addItems(items, {{0, "EP_GAME_CHARACTER_SPEED"},
                                      {11, "EP_BIKE_ID"},
                                      {9, "EP_BIKE_FIRE"},
                                      {10, "EP_RIDER_FIRE"},
                                      {7, "MENU_GENERAL_TIME"},
                                      {8, "MENU_GENERAL_FAULTS"},
                                      {1, "EP_GAS"},
                                      {2, "EP_BRAKE"},
                                      {3, "EP_LEFT_STICK_HORIZONTAL"},
                                      {4, "EP_LEFT_STICK_VERTICAL"},
                                      {5, "EP_RIGHT_STICK_HORIZONTAL"},
                                      {6, "EP_RIGHT_STICK_VERTICAL"},
                                      {12, "EP_BROKEN_BONE"}});
}

int32_t readVariable(const kz::BaseObject* object)
{
    const DataSourceGameVariable* node = variableOf(object);
    // 0 is also the id of the first menu item and the default in kTabs.
    return node != nullptr ? node->getVariable() : 0;
}

void writeVariable(kz::BaseObject* object, int32_t itemId)
{
    // The clamp keeps an id outside the menu from reaching the node: 20 becomes 12 and -1 becomes
    // 0.
    if (DataSourceGameVariable* node = variableOf(object))
        node->setVariable(TriggerNodeRows::clampItem(itemId, 0, kLastVariable), true);
}

void controllerItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_MAIN"}, {1, "EP_SECOND"}, {2, "EP_THIRD"}, {3, "EP_FOURTH"}});
}

int32_t readController(const kz::BaseObject* object)
{
    const DataSourceGameVariable* node = variableOf(object);
    return node != nullptr ? node->getControllerSlot() : 0;
}

void writeController(kz::BaseObject* object, int32_t itemId)
{
    // Clamped to slots 0 to 3, so 7 would select the fourth controller.
    if (DataSourceGameVariable* node = variableOf(object))
        node->setControllerSlot(TriggerNodeRows::clampItem(itemId, 0, kLastController), true);
}

bool readStopTime(const kz::BaseObject* object)
{
    const DataSourceGameVariable* node = variableOf(object);
    return node != nullptr && node->getStopTimeInFinish();
}

void writeStopTime(kz::BaseObject* object, bool on)
{
    if (DataSourceGameVariable* node = variableOf(object))
        node->setStopTimeInFinish(on, true);
}

// The controller and stop-time rows show only for some variables: the type re-sends the sheet.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, 0, false, false, ResolveItself, variableItems,
     TriggerNodeRows::itemOf<readVariable>, 0, writeVariable, true, nullptr},
    {OBJECT_PROPERTY_ID_GAME_VARIABLE_CONTROLLER_INDEX, 0, true, true, ResolveItself, controllerItems,
     TriggerNodeRows::itemOf<readController>, 0, writeController, false, nullptr},
};

// Unlike the variable type, this switch does not re-send the sheet, as no other row depends on it.
const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_GAME_VARIABLE_STOP_TIME_IN_FINISH, 0, true, false, ResolveItself, readStopTime, writeStopTime,
     nullptr, nullptr, false},
};

} // namespace game_variable_rows

void GameVariableRows::registerRows()
{
    using namespace game_variable_rows;
    // Tabs carry item ids and use the integer registration; the toggle uses the float one.
    TriggerNodeRows::registerIntRows<kTabs>();
    TriggerNodeRows::registerFloatRows<kSwitches>();
}
