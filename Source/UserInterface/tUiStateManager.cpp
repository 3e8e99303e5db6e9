/*
 * Copies the menus' back stack and state objects out of script values into two process-wide lists,
 * and builds fresh script values from them on request. Saving walks script objects member by
 * member, with saveMenuStateObjectInternal and saveMenuStateValueInternal calling each other for
 * nested data; loading mirrors this with restoreObject, restoreValue and restoreArray. A save
 * empties its list first, so it replaces what was stored. The back stack can be loaded repeatedly,
 * while the menu states are handed over once and then dropped. The lists have no lock, so their
 * callers must not overlap.
 */
#include "Source/UserInterface/tUiStateManager.h"

#include "Source/UserInterface/tMenuValues.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/swf/as_array.h"
#include "kz/swf/fn_call.h"

#include <cstdio>

namespace {

// The stored lists live with the process; the main loop's frame order keeps their users apart.
std::vector<kz::StaticString<32>> g_backStack;
std::vector<MenuStateObject> g_menuStates;

// Null both for a value that is no object and for an object that is no array, so callers need one
// test. The is_array check is what makes the downcast valid.
gameswf::as_array* savedStateArray(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<gameswf::as_array*>(object) : nullptr;
}

// Index 0 is the answer while the system or its profile manager does not exist, so a loaded back
// stack still carries a number.
int32_t activeMenuPlayer()
{
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr || system->m_profileManager == nullptr)
        return 0;
    return system->m_profileManager->getActiveProfileIndex();
}

} // namespace

// A unique_ptr cannot be copied, so the nested object is cloned. The clone's values are copied
// through this same constructor, which carries the deep copy down the whole tree.
MenuStateValue::MenuStateValue(const MenuStateValue& other)
    : name(other.name), kind(other.kind), number(other.number), boolean(other.boolean), text(other.text),
      object(other.object != nullptr ? std::make_unique<MenuStateObject>(*other.object) : nullptr),
      elements(other.elements)
{
}

MenuStateValue& MenuStateValue::operator=(const MenuStateValue& other)
{
    if (this != &other) {
        // The copy is finished before a member of this value is released, so a value can be
        // assigned from inside its own tree, such as one of its elements. The std::move selects
        // the defaulted move assignment; without it this operator would call itself.
        MenuStateValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void UiStateManager::saveBackStack(const gameswf::as_value& names)
{
    // Emptied before the argument is checked: a value that is no list also drops the earlier
    // stack.
    g_backStack.clear();
    gameswf::as_array* array = savedStateArray(names);
    if (array == nullptr) {
        KZ_LOG_WARNING("The menu back stack is not a list: nothing stored\n");
        return;
    }
    for (int i = 0; i < array->size(); ++i) {
        g_backStack.emplace_back(array->at(i).to_string().c_str());
        KZ_LOG_INFO("Stored BackStack %u: %s\r\n", static_cast<unsigned>(i), g_backStack.back().getData());
    }
}

gameswf::as_value UiStateManager::loadBackStack()
{
    gameswf::as_object* result = newMenuObject();
    gameswf::as_array* stack = newMenuArray();
    if (result == nullptr || stack == nullptr)
        return gameswf::as_value();
    // Read at the time of loading, not stored with the stack, so it follows a change of profile
    // between save and load.
    result->set_member("activePlayer", gameswf::as_value(static_cast<int>(activeMenuPlayer())));
    for (size_t i = 0; i < g_backStack.size(); ++i) {
        KZ_LOG_INFO("Pushing stored BackStack %u: %s\r\n", static_cast<unsigned>(i), g_backStack[i].getData());
        stack->push(gameswf::as_value(g_backStack[i].getData()));
    }
    result->set_member("backStack", gameswf::as_value(stack));
    return gameswf::as_value(result);
}

void UiStateManager::saveMenuState(const gameswf::as_value& states)
{
    g_menuStates.clear();
    gameswf::as_array* array = savedStateArray(states);
    if (array == nullptr) {
        KZ_LOG_WARNING("The menu states are not a list: nothing saved\n");
        return;
    }
    for (int i = 0; i < array->size(); ++i) {
        gameswf::as_object* element = array->at(i).to_object();
        // One bad element does not end the save: of three elements whose second is no object, the
        // first and third are stored and the closing log line reports 2.
        if (element == nullptr) {
            KZ_LOG_WARNING("Menu state %u is not an object: not saved\n", static_cast<unsigned>(i));
            continue;
        }
        MenuStateObject state;
        gameswf::as_value name;
        gameswf::as_value values;
        element->get_member("objectName", &name);
        element->get_member("values", &values);
        state.name = name.to_string().c_str();
        // A state whose "values" is no object is still stored, with its name and an empty value
        // list.
        if (values.to_object() != nullptr)
            saveMenuStateObjectInternal(values.to_object(), state);
        g_menuStates.push_back(std::move(state));
    }
    KZ_LOG_INFO("Saved %u menu states...\r\n", static_cast<unsigned>(g_menuStates.size()));
}

gameswf::as_value UiStateManager::loadMenuStates()
{
    // With nothing stored the script gets undefined instead of an empty list, which is also what a
    // second load gives.
    if (g_menuStates.empty())
        return gameswf::as_value();
    gameswf::as_array* result = newMenuArray();
    // Leaves before the list is cleared, so the states remain for a later call.
    if (result == nullptr)
        return gameswf::as_value();
    for (MenuStateObject& state : g_menuStates) {
        gameswf::as_object* entry = newMenuObject();
        gameswf::as_object* values = newMenuObject();
        entry->set_member("objectName", gameswf::as_value(state.name.getData()));
        // Empties state.values while it fills the script object; the stored list is used up here
        // and cleared after the loop.
        restoreObject(state, values);
        entry->set_member("values", gameswf::as_value(values));
        result->push(gameswf::as_value(entry));
    }
    g_menuStates.clear();
    return gameswf::as_value(result);
}

void UiStateManager::saveMenuStateObjectInternal(gameswf::as_object* object, MenuStateObject& target)
{
    for (int i = 0; i < object->member_count(); ++i) {
        const std::string& name = object->member_name(i);
        // Names with a leading underscore are left out, so a member such as "_parent" is neither
        // stored nor followed to the object it refers to.
        if (!name.empty() && name[0] == '_')
            continue;
        gameswf::as_value value;
        object->get_member(name, &value);
        MenuStateValue saved = saveMenuStateValueInternal(value);
        if (saved.kind == MenuStateNone) {
            KZ_LOG_INFO("MenuState Object %s value type is not supported. Value is not saved after reinit.\r\n",
                        name.c_str());
            continue;
        }
        // saveMenuStateValueInternal leaves the name empty. It must be set here, because
        // restoreValue turns a nameless value into undefined and the member would be lost.
        saved.name = name.c_str();
        target.values.push_back(std::move(saved));
    }
}

// Returns a nameless value whose kind stays MenuStateNone for a type it cannot keep. Nested arrays
// and objects are followed recursively, which ends at plain values, so the script data must hold
// no cycle.
MenuStateValue UiStateManager::saveMenuStateValueInternal(const gameswf::as_value& value)
{
    MenuStateValue saved;
    const std::string type = value.type_name();
    gameswf::as_object* object = value.to_object();
    if (type == "number") {
        saved.kind = MenuStateNumber;
        saved.number = value.to_number();
    } else if (type == "string") {
        saved.kind = MenuStateString;
        saved.text = value.to_string().c_str();
    } else if (type == "boolean") {
        saved.kind = MenuStateBoolean;
        saved.boolean = value.to_bool() ? 1 : 0;
    } else if (type == "object" && object != nullptr && object->is_array()) {
        // Arrays also report the type "object", so this branch has to come before the one for
        // plain objects.
        saved.kind = MenuStateArray;
        gameswf::as_array* array = static_cast<gameswf::as_array*>(object);
        for (int i = 0; i < array->size(); ++i) {
            MenuStateValue element = saveMenuStateValueInternal(array->at(i));
            char name[32];
            std::snprintf(name, sizeof(name), "Array_%u", static_cast<unsigned>(i));
            // The generated name ("Array_0", "Array_1") exists to get the element past
            // restoreValue's test for an empty name; restoreArray does not read it.
            element.name = name;
            saved.elements.push_back(std::move(element));
        }
    } else if (type == "object" && object != nullptr) {
        saved.kind = MenuStateObject_;
        saved.object = std::make_unique<MenuStateObject>();
        // A fixed label that restoring does not read: the member's real name stands in the value
        // that owns this object.
        saved.object->name = "SUB_OBJECT";
        saveMenuStateObjectInternal(object, *saved.object);
    } else {
        KZ_LOG_INFO("Tried to store unsupported MenuState value type: %s! \r\n", type.c_str());
    }
    return saved;
}

// Uses the state up: its values are gone afterwards, so a caller that still needs them must pass a
// copy.
void UiStateManager::restoreObject(MenuStateObject& state, gameswf::as_object* object)
{
    for (const MenuStateValue& value : state.values) {
        const gameswf::as_value restored = restoreValue(value);
        if (!restored.is_undefined())
            object->set_member(value.name.getData(), restored);
    }
    state.values.clear();
}

gameswf::as_value UiStateManager::restoreValue(const MenuStateValue& value)
{
    if (value.name.isEmpty())
        return gameswf::as_value();
    switch (value.kind) {
    case MenuStateNumber:
        return gameswf::as_value(value.number);
    case MenuStateBoolean:
        return gameswf::as_value(value.boolean != 0);
    case MenuStateString:
        return gameswf::as_value(value.text.getData());
    case MenuStateObject_: {
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr || value.object == nullptr)
            return gameswf::as_value();
        // The saved value is const and restoreObject empties what it is given, so a copy is used
        // up instead.
        MenuStateObject copy(*value.object);
        restoreObject(copy, object);
        return gameswf::as_value(object);
    }
    case MenuStateArray:
        return restoreArray(value);
    default:
        return gameswf::as_value();
    }
}

gameswf::as_value UiStateManager::restoreArray(const MenuStateValue& value)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return gameswf::as_value();
    for (const MenuStateValue& element : value.elements) {
        // Elements of an unsupported kind come back undefined and are not pushed, so later ones
        // move down: a saved [1, undefined, 3] is restored as [1, 3].
        const gameswf::as_value restored = restoreValue(element);
        if (!restored.is_undefined())
            array->push(restored);
    }
    return gameswf::as_value(array);
}

// A reference to the live list: the next save or clear changes what the caller sees.
const std::vector<kz::StaticString<32>>& UiStateManager::getBackStack()
{
    return g_backStack;
}

const std::vector<MenuStateObject>& UiStateManager::getMenuStates()
{
    return g_menuStates;
}

void UiStateManager::clear()
{
    g_backStack.clear();
    g_menuStates.clear();
}

void UiStateManager::nativeStoreMenuStateObject(const gameswf::fn_call& call)
{
    saveMenuState(call.arg(0));
}

void UiStateManager::nativeGetMenuBackStack(const gameswf::fn_call& call)
{
    *call.result = loadBackStack();
}

void UiStateManager::nativeGetMenuStates(const gameswf::fn_call& call)
{
    *call.result = loadMenuStates();
}
