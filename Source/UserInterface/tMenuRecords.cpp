/*
 * Builds the objects and arrays the menus read as ranges, option lists and colours, and reads the
 * user's choice back out of them. The makers create their containers through newMenuObject and
 * newMenuArray and answer undefined when a container can't be made. The readers go through
 * menuMember, so a missing member arrives as undefined and not as an error.
 */
#include "Source/UserInterface/tMenuRecords.h"

#include "Source/UserInterface/tMenuValues.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <string>

gameswf::as_value makeMenuRange(int32_t value, int32_t min, int32_t max, int32_t step, int32_t unit, bool looping)
{
    gameswf::as_object* range = newMenuObject();
    if (range == nullptr)
        return gameswf::as_value();
    // gameswf objects are reference counted: this value owns the range while its members are set
    // and is then returned.
    const gameswf::as_value held(range);
    // A value of 12 in 0..10 becomes 10. The bounds themselves are not checked: with min above
    // max, a value below min becomes min and any other becomes max.
    if (value < min)
        value = min;
    else if (value > max)
        value = max;
    range->set_member("value", gameswf::as_value(static_cast<int>(value)));
    range->set_member("min", gameswf::as_value(static_cast<int>(min)));
    range->set_member("max", gameswf::as_value(static_cast<int>(max)));
    range->set_member("step", gameswf::as_value(static_cast<int>(step)));
    range->set_member("unit", gameswf::as_value(static_cast<int>(unit)));
    range->set_member("looping", gameswf::as_value(looping ? 1 : 0));
    return held;
}

gameswf::as_value makeMenuOptionList(const std::vector<MenuOptionEntry>& entries, int32_t selectedKey, bool looping,
                                     bool custom)
{
    gameswf::as_object* list = newMenuObject();
    gameswf::as_array* items = newMenuArray();
    if (list == nullptr || items == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(list);
    const gameswf::as_value heldItems(items);
    // Stays 0 for an empty list too, so a reader must still check it against the items.
    int32_t selected = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        gameswf::as_object* item = newMenuObject();
        // The items made so far are kept and the list is still returned, only shorter.
        if (item == nullptr)
            break;
        const gameswf::as_value heldItem(item);
        item->set_member("id", gameswf::as_value(std::to_string(entries[i].key)));
        item->set_member("name", gameswf::as_value(std::string(entries[i].text.getData())));
        // Items are pushed in entry order with none skipped, so the index i is also the item's
        // place in the menu's array.
        items->push(heldItem);
        if (entries[i].key == selectedKey)
            selected = static_cast<int32_t>(i);
    }
    list->set_member("items", heldItems);
    list->set_member("selectedItem", gameswf::as_value(static_cast<int>(selected)));
    list->set_member("custom", gameswf::as_value(custom));
    list->set_member("looping", gameswf::as_value(looping));
    return held;
}

gameswf::as_value makeMenuColor(const uint8_t rgb[3])
{
    gameswf::as_array* colour = newMenuArray();
    if (colour == nullptr)
        return gameswf::as_value();
    const gameswf::as_value held(colour);
    for (int i = 0; i < 3; ++i)
        colour->push(gameswf::as_value(static_cast<int>(rgb[i])));
    return held;
}

bool getSelectedOptionId(const gameswf::as_value& list, int32_t& key)
{
    // A list without "selectedItem" reads as 0 and so selects the first item, if there is one.
    const int32_t selected = menuInteger(menuMember(list, "selectedItem"));
    gameswf::as_object* items = menuMember(list, "items").to_object();
    if (items == nullptr || !items->is_array())
        return false;
    const auto* array = static_cast<gameswf::as_array*>(items);
    if (selected < 0 || selected >= array->size())
        return false;
    // Reverses the decimal text makeMenuOptionList wrote as "id": key 7 went out as "7" and comes
    // back as 7.
    key = kz::parseInt(menuMember(array->at(selected), "id").to_string().c_str());
    return true;
}

int32_t getMenuRangeValue(const gameswf::as_value& range)
{
    return menuInteger(menuMember(range, "value"));
}
