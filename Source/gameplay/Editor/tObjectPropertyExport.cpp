// The widgets as the object-properties menu takes them: one script object per widget.

#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <string>

namespace {

// A null string and a string without a buffer both become "", so the menu gets a text member even
// for a widget that has no name or description.
gameswf::as_value widgetExportText(const kz::String* text)
{
    return gameswf::as_value(text != nullptr && text->getData() != nullptr ? text->getData() : "");
}

// Numbers that identify something go out as decimal text. The 64-bit parameter takes signed ids
// and unsigned part ids alike: -1 becomes "-1", and a uint32_t of 4294967295 keeps its value
// instead of turning negative.
gameswf::as_value widgetExportDecimal(int64_t number)
{
    return gameswf::as_value(std::to_string(number));
}

// The handle text of a track object: "0", which names nothing, without a track.
std::string widgetExportHandle(kz::BaseObject* object)
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    return track != nullptr ? track->getObjectHandles().handleText(object) : std::string("0");
}

} // namespace

// Makes the object that every export starts from and fills in the members all kinds share. The
// result is null when the object can't be made, so callers test it before adding their own members
// and then pass it to finishExport.
gameswf::as_object* ObjectProperty::exportCommon(bool withRealId) const
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return nullptr;
    object->set_member("id", widgetExportDecimal(id));
    object->set_member("groupId", widgetExportDecimal(groupId));
    // The toggle and the button ask for no real id. For the others, an id that has no entry in the
    // stored table goes out as "-1", because realIdOf returns -1 for it.
    if (withRealId)
        object->set_member("realId", widgetExportDecimal(ObjectPropertyIds::realIdOf(id)));
    object->set_member("type", widgetExportDecimal(type));
    object->set_member("name", widgetExportText(name));
    object->set_member("desc", widgetExportText(desc));
    return object;
}

// Last step of an export: adds the status and wraps the object as a value. Status is passed as it
// is, not turned into text like the ids.
gameswf::as_value ObjectProperty::finishExport(gameswf::as_object* object) const
{
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("status", gameswf::as_value(status));
    return gameswf::as_value(object);
}

// Wraps the handle text in an object with the single member "objectPointer", the form used both
// for data sources and for the picker's targets. It returns null if that object can't be made.
gameswf::as_object* ObjectProperty::objectPointer(kz::BaseObject* object)
{
    gameswf::as_object* entry = newMenuObject();
    if (entry != nullptr)
        entry->set_member("objectPointer", gameswf::as_value(widgetExportHandle(object)));
    return entry;
}

// Builds a list of at most one entry. It stays empty when the property isn't bindable, even if a
// binding is set, and also when it is bindable but nothing is bound yet.
gameswf::as_array* ObjectProperty::dataSourcePointers(bool datasource, TriggerSystem::DataSource* binding)
{
    gameswf::as_array* pointers = newMenuArray();
    if (pointers != nullptr && datasource && binding != nullptr)
        pointers->push(gameswf::as_value(objectPointer(binding->getObject())));
    return pointers;
}

// Shared export of the slider and the value scroller, which convert their typed fields to int32_t
// before calling it.
gameswf::as_value ObjectProperty::exportNumbers(const ExportedNumbers& numbers) const
{
    // Taken before the first object is made and held until return, so the allocations made inside
    // the helpers fall within its scope too.
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(numbers.value));
    object->set_member("datasource", gameswf::as_value(numbers.datasource));
    object->set_member("datasourceObjectPointer",
                       gameswf::as_value(dataSourcePointers(numbers.datasource, numbers.binding)));
    object->set_member("min", gameswf::as_value(numbers.min));
    object->set_member("max", gameswf::as_value(numbers.max));
    // The value scroller passes a null step, and its object then has no "step" member at all. The
    // slider passes the address of a local, which is valid only during this call.
    if (numbers.step != nullptr)
        object->set_member("step", gameswf::as_value(*numbers.step));
    object->set_member("unit", gameswf::as_value(numbers.unit));
    object->set_member("defaultValue", gameswf::as_value(numbers.defaultValue));
    return finishExport(object);
}

// The value, binding and default sit directly on the widget's object here, and no real id is sent.
// The tab puts the same members one level deeper.
gameswf::as_value ObjectPropertyToggle::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(false);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(value));
    object->set_member("datasource", gameswf::as_value(datasource));
    object->set_member("datasourceObjectPointer", gameswf::as_value(dataSourcePointers(datasource, dataSourceBinding)));
    object->set_member("defaultValue", gameswf::as_value(defaultValue));
    return finishExport(object);
}

// Here "data" is an object of its own that carries the value, the binding, the default and the
// list of items, so a reader of the menu object must look inside it for them.
gameswf::as_value ObjectPropertyTab::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    gameswf::as_object* data = newMenuObject();
    gameswf::as_array* list = newMenuArray();
    // All three are needed, so if one is missing nothing is exported rather than a widget with
    // half its members.
    if (object == nullptr || data == nullptr || list == nullptr)
        return gameswf::as_value();
    // Held while the rest is made: a collection between two allocations must not free them.
    const gameswf::as_value keepObject(object);
    const gameswf::as_value keepData(data);
    const gameswf::as_value keepList(list);
    data->set_member("value", gameswf::as_value(value));
    data->set_member("datasource", gameswf::as_value(datasource));
    data->set_member("datasourceObjectPointer", gameswf::as_value(dataSourcePointers(datasource, dataSourceBinding)));
    data->set_member("defaultValue", gameswf::as_value(defaultValue));
    for (const PropertyTabItem& item : items) {
        gameswf::as_object* entry = newMenuObject();
        // Only this item is dropped; the remaining items are still exported.
        if (entry == nullptr)
            continue;
        entry->set_member("id", widgetExportDecimal(item.id));
        entry->set_member("name", widgetExportText(item.label));
        list->push(gameswf::as_value(entry));
    }
    data->set_member("items", keepList);
    object->set_member("data", keepData);
    return finishExport(object);
}

// The result is nested: "data" is an array of sets, and each set has its "partIds" and its
// "partColors". A widget without colour sets still sends an empty array.
gameswf::as_value ObjectPropertyColor::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    gameswf::as_array* sets = newMenuArray();
    if (object == nullptr || sets == nullptr)
        return gameswf::as_value();
    const gameswf::as_value keepObject(object);
    const gameswf::as_value keepSets(sets);
    for (const ColorSet& set : colorSets) {
        gameswf::as_object* entry = newMenuObject();
        gameswf::as_array* parts = newMenuArray();
        gameswf::as_array* slots = newMenuArray();
        // A set goes out complete or not at all. The check comes before the push, so no set
        // without its two lists gets into the array.
        if (entry == nullptr || parts == nullptr || slots == nullptr)
            continue;
        // Pushed and linked before it is filled: from here on the set and its two lists can be
        // reached from the held array while the colour objects below are allocated.
        sets->push(gameswf::as_value(entry));
        entry->set_member("partIds", gameswf::as_value(parts));
        entry->set_member("partColors", gameswf::as_value(slots));
        for (const uint32_t part : set.partIds)
            parts->push(widgetExportDecimal(part));
        for (const ColorSet::Slot& slot : set.partColors) {
            gameswf::as_object* colour = newMenuObject();
            if (colour == nullptr)
                continue;
            colour->set_member("colorId", widgetExportDecimal(slot.colorId));
            // Each channel times 255, truncated towards zero: 0.999 shows as 254.
            colour->set_member("r", gameswf::as_value(static_cast<int>(slot.r * 255.0f)));
            // The channels are not clamped, so 1.5 goes out as 382 (382.5 truncated).
            colour->set_member("g", gameswf::as_value(static_cast<int>(slot.g * 255.0f)));
            colour->set_member("b", gameswf::as_value(static_cast<int>(slot.b * 255.0f)));
            colour->set_member("status", gameswf::as_value(slot.status));
            slots->push(gameswf::as_value(colour));
        }
    }
    object->set_member("data", keepSets);
    return finishExport(object);
}

// The targets are listed under "objects" inside "data", one handle entry per target in the order
// they are stored. With no targets the list is there but empty.
gameswf::as_value ObjectPropertyObjectPicker::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    gameswf::as_object* data = newMenuObject();
    gameswf::as_array* list = newMenuArray();
    if (object == nullptr || data == nullptr || list == nullptr)
        return gameswf::as_value();
    const gameswf::as_value keepObject(object);
    const gameswf::as_value keepData(data);
    const gameswf::as_value keepList(list);
    for (kz::BaseObject* target : objects)
        list->push(gameswf::as_value(objectPointer(target)));
    data->set_member("objects", keepList);
    object->set_member("data", keepData);
    return finishExport(object);
}

// The value, range and default go out as raw tick counts: 90 means one and a half seconds and is
// sent as 90. The unit is fixed to UnitTicks so that the menu can tell, and no step is sent.
gameswf::as_value ObjectPropertyTicks::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(value));
    object->set_member("datasource", gameswf::as_value(datasource));
    object->set_member("datasourceObjectPointer", gameswf::as_value(dataSourcePointers(datasource, dataSourceBinding)));
    object->set_member("min", gameswf::as_value(min));
    object->set_member("max", gameswf::as_value(max));
    object->set_member("unit", gameswf::as_value(static_cast<int>(UnitTicks)));
    object->set_member("defaultValue", gameswf::as_value(defaultValue));
    return finishExport(object);
}

// Only the flag is added to the common members, and as with the toggle no real id is sent.
gameswf::as_value ObjectPropertyButton::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(false);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(data));
    return finishExport(object);
}

// The number of the page to open travels as "data", with the unit fixed to UnitPlain.
gameswf::as_value ObjectPropertyLink::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(targetPage));
    object->set_member("unit", gameswf::as_value(static_cast<int>(UnitPlain)));
    return finishExport(object);
}

// Same shape as the button's export, except that the real id is included.
gameswf::as_value ObjectPropertyMover::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(data));
    return finishExport(object);
}

// The class has no value of its own, so "data" is the constant true.
gameswf::as_value ObjectPropertySelector::exportToFlash() const
{
    const MenuHeapLock heap;
    gameswf::as_object* object = exportCommon(true);
    if (object == nullptr)
        return gameswf::as_value();
    object->set_member("data", gameswf::as_value(true));
    return finishExport(object);
}
