/*
 * Shows and edits the area-force objects of the current track. Every adapter finds the object's
 * force through forceOf, then uses one getter or setter of it, converting between the sheet's
 * whole numbers and the force's floats where needed. Switches, sliders and tabs are described in
 * tables and registered by shared templates. The two object lists have a builder and a setter of
 * their own, which tell instances from types by the property id. A member without a force shows a
 * fallback value and is skipped on writing.
 */
#include "Source/gameplay/Editor/Properties/tAreaForceRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace area_force_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

constexpr int32_t kSettingsPage = 18;
constexpr int32_t kListPage = 16;
// In hundredths, so the amount and the reject value reach 150000 in either direction. The limit
// lies below 16777216, up to which a float holds every whole number, so no whole step is lost in a
// float.
constexpr int32_t kOpenLimit = 15000000;

// Null without a track, without a manager, or for an object that is no area force; the callers
// below test for it.
AreaForceObject* forceOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    AreaForceManager* forces = track != nullptr ? track->getAreaForceManager() : nullptr;
    return forces != nullptr ? forces->findAreaForce(const_cast<kz::BaseObject*>(object)) : nullptr;
}

// ---- Switches ----
template <bool (AreaForceObject::*Get)() const>
bool readSwitch(const kz::BaseObject* object)
{
    const AreaForceObject* force = forceOf(object);
    // A member without a force reads as off, even for a switch whose default is on.
    return force != nullptr && (force->*Get)();
}

// The setter is a template argument, which gives each switch a plain function that can stand in
// the table.
template <void (AreaForceObject::*Set)(bool)>
void writeSwitch(kz::BaseObject* object, bool on)
{
    if (AreaForceObject* force = forceOf(object))
        (force->*Set)(on);
}

// ---- Settings shown in hundredths ----
template <float (AreaForceObject::*Get)() const>
int32_t readHundredths(const kz::BaseObject* object)
{
    const AreaForceObject* force = forceOf(object);
    // Rounding keeps a float that falls just short of a whole step from showing one lower:
    // 28.999998 shows as 29.
    return force != nullptr ? GameUtils::roundToInt((force->*Get)() * 100.0f) : 0;
}

// The size arrives in length units (the menu divides its unit): clamped to 0.1..10000.
void writeSize(kz::BaseObject* object, float size)
{
    if (AreaForceObject* force = forceOf(object))
        force->setSize(size);
}

// The other settings arrive in hundredths.
template <void (AreaForceObject::*Set)(float)>
void writeHundredths(kz::BaseObject* object, float hundredths)
{
    // The value is still in the row's hundredths here, unlike in writeSize: a fade of 50 percent
    // is stored as 0.5 and an amount of 1000 as 10.
    if (AreaForceObject* force = forceOf(object))
        (force->*Set)(hundredths * 0.01f);
}

// ---- Tabs ----
void shapeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_SPHERE"}, {1, "EP_CUBE"}});
}

int32_t readShape(const kz::BaseObject* object)
{
    const AreaForceObject* force = forceOf(object);
    // The shape is a float, and anything below 1 counts as a sphere, as does a missing force.
    return force != nullptr && force->getShape() >= 1.0f ? 1 : 0;
}

// The force keeps its settings across the change of shape.
void writeShape(kz::BaseObject* object, int32_t itemId)
{
    // The two items are written as exactly 0 or 1, so readShape gives back the same item.
    if (AreaForceObject* force = forceOf(object))
        force->setShape(itemId >= 1 ? 1.0f : 0.0f);
}

void listTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{AreaForceListInclude, "EP_INCLUDE"}, {AreaForceListExclude, "EP_EXCLUDE"}});
}

int32_t readListType(const kz::BaseObject* object)
{
    const AreaForceObject* force = forceOf(object);
    // The list type values serve as item ids, so they need no mapping; without a force the tab
    // shows include, its default.
    return force != nullptr ? static_cast<int32_t>(force->getListType()) : static_cast<int32_t>(AreaForceListInclude);
}

void writeListType(kz::BaseObject* object, int32_t itemId)
{
    // An item outside the two list types is brought to the nearer one before it is stored.
    if (AreaForceObject* force = forceOf(object))
        force->setListType(TriggerNodeRows::clampItem(itemId, AreaForceListInclude, AreaForceListExclude));
}

// ---- Category switches: one bit of the mask each, the others kept ----
template <uint8_t Bit>
bool readCategory(const kz::BaseObject* object)
{
    const AreaForceObject* force = forceOf(object);
    // The switch is on when its bit is set, whatever the other categories hold.
    return force != nullptr && (force->getCategoryMask() & Bit) != 0;
}

template <uint8_t Bit>
void writeCategory(kz::BaseObject* object, bool on)
{
    AreaForceObject* force = forceOf(object);
    if (force == nullptr)
        return;
    // The mask is widened because setFlag32 works on a 32-bit word. The bit fits in eight bits, so
    // narrowing it again loses nothing. With mask 0x0B, switching bit 0x04 on gives 0x0F.
    uint32_t mask = force->getCategoryMask();
    GameUtils::setFlag32(mask, on, Bit);
    force->setCategoryMask(static_cast<uint8_t>(mask));
}

// The reader and the writer of a category row must name the same entry of kCategoryBits, or the
// switch would show one category and change another.
const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_AREA_FORCE_ENABLED, 0, true, true, ResolveItself, readSwitch<&AreaForceObject::isEnabled>,
     writeSwitch<&AreaForceObject::setEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_INVERTED, kSettingsPage, true, false, ResolveItself,
     readSwitch<&AreaForceObject::isInverted>, writeSwitch<&AreaForceObject::setInverted>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_APPLY_DAMAGE, kSettingsPage, true, false, ResolveItself,
     readSwitch<&AreaForceObject::getApplyDamage>, writeSwitch<&AreaForceObject::setApplyDamage>, nullptr, nullptr,
     false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY0, kListPage, true, true, ResolveItself,
     readCategory<AreaForceObject::kCategoryBits[0]>, writeCategory<AreaForceObject::kCategoryBits[0]>, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, kListPage, true, true, ResolveItself,
     readCategory<AreaForceObject::kCategoryBits[1]>, writeCategory<AreaForceObject::kCategoryBits[1]>, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY2, kListPage, true, true, ResolveItself,
     readCategory<AreaForceObject::kCategoryBits[2]>, writeCategory<AreaForceObject::kCategoryBits[2]>, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY3, kListPage, true, true, ResolveItself,
     readCategory<AreaForceObject::kCategoryBits[3]>, writeCategory<AreaForceObject::kCategoryBits[3]>, nullptr,
     nullptr, false},
};

// The size is paired with writeSize because its length unit is already divided out on arrival; the
// other rows use writeHundredths. Swapping them would store values off by a factor of 100. The
// size range 10 to 1000000 stands for 0.1 to 10000, and its default for 10.
const SliderRow kSettings[] = {
    {OBJECT_PROPERTY_ID_AREA_FORCE_SIZE, 0, true, true, ResolveItself, 10, 1000000, 1, 1000,
     ObjectProperty::UnitLength, readHundredths<&AreaForceObject::getSize>, SetterForm::Clamped, writeSize, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_AMOUNT, kSettingsPage, true, true, ResolveItself, -kOpenLimit, kOpenLimit, 1, 1000,
     ObjectProperty::UnitPlain, readHundredths<&AreaForceObject::getAmount>, SetterForm::Clamped,
     writeHundredths<&AreaForceObject::setAmount>, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_REJECT, kSettingsPage, true, true, ResolveItself, -kOpenLimit, kOpenLimit, 1, 0,
     ObjectProperty::UnitPlain, readHundredths<&AreaForceObject::getReject>, SetterForm::Clamped,
     writeHundredths<&AreaForceObject::setReject>, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_FADE, kSettingsPage, false, true, ResolveItself, 0, 100, 1, 100,
     ObjectProperty::UnitPercent, readHundredths<&AreaForceObject::getEffectFade>, SetterForm::Clamped,
     writeHundredths<&AreaForceObject::setEffectFade>, false},
    {OBJECT_PROPERTY_ID_AREA_FORCE_DAMPING, kSettingsPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPercent, readHundredths<&AreaForceObject::getDamping>, SetterForm::Clamped,
     writeHundredths<&AreaForceObject::setDamping>, false},
};

const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_AREA_FORCE_SHAPE, 0, true, true, ResolveItself, shapeItems, TriggerNodeRows::itemOf<readShape>, 0,
     writeShape, false, nullptr},
    {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_LIST_TYPE, kListPage, true, true, ResolveItself, listTypeItems,
     TriggerNodeRows::itemOf<readListType>, AreaForceListInclude, writeListType, false, nullptr},
};

// ---- Object lists: instances in their order, types by their example objects ----
ObjectProperty* buildList(ObjectGroup& group, int32_t propertyId)
{
    // The id is reduced to a flag captured by value; any id other than the types one is treated as
    // the instance list.
    const bool types = propertyId == OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES;
    return PropertyProtocol::buildPicker(group, propertyId, kListPage, ResolveItself,
                                         [types](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             const AreaForceObject* force = forceOf(object);
                                             // A member without a force adds no targets to the
                                             // picker.
                                             if (force == nullptr)
                                                 return;
                                             if (!types) {
                                                 for (kz::BaseObject* instance : force->getInstances())
                                                     targets.push_back(instance);
                                                 return;
                                             }
                                             // A type is shown through the example object held in
                                             // its entry, since the picker deals in objects.
                                             for (const AreaForceObject::Filter::TypeEntry& entry : force->getTypes())
                                                 targets.push_back(entry.object);
                                         });
}

// Every member's list is refilled from the objects in order: an object named twice is held once;
// two objects of one type keep the type once, the later as its example.
void applyList(ObjectGroup& group, int32_t propertyId, const ObjectGroup::TargetList& objects)
{
    const bool types = propertyId == OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES;
    // The same list goes to every member that has a force, so after the edit their lists come from
    // the same objects.
    for (kz::BaseObject* member : group.getMembers()) {
        AreaForceObject* force = forceOf(member);
        if (force == nullptr)
            continue;
        if (types)
            force->setTypes(objects);
        else
            force->setInstances(objects);
    }
}

} // namespace area_force_rows

void AreaForceRows::registerRows()
{
    using namespace area_force_rows;
    // Switches and sliders are set through float setters, tabs through integer ones, so the tables
    // go to different templates.
    TriggerNodeRows::registerFloatRows<kSwitches>();
    TriggerNodeRows::registerFloatRows<kSettings>();
    TriggerNodeRows::registerIntRows<kTabs>();
    // The lists are in no table and take an object-list setter, so both ids are registered by hand
    // with the shared pair of functions.
    for (int32_t id : {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES, OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_TYPES}) {
        ObjectPropertyRegistry::registerBuilder(id, buildList);
        ObjectPropertyRegistry::registerObjectListSetter(id, applyList);
    }
}
