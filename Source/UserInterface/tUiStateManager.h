#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gameswf {
class as_array;
class as_object;
class as_value;
struct fn_call;
} // namespace gameswf

enum MenuStateKind : int32_t {
    MenuStateNone = -1,
    MenuStateNumber = 0,
    MenuStateBoolean = 1,
    MenuStateString = 2,
    MenuStateObject_ = 3,
    MenuStateArray = 4,
};

struct MenuStateValue;

// A menu's saved state: its name and its values.
struct MenuStateObject {
    kz::StaticString<32> name;
    std::vector<MenuStateValue> values;
};

// One saved value, owned by the engine: copies are deep.
struct MenuStateValue {
    kz::StaticString<32> name;
    MenuStateKind kind = MenuStateNone;
    float number = 0.0f;
    uint8_t boolean = 0;
    kz::StaticString<32> text;
    std::unique_ptr<MenuStateObject> object;
    std::vector<MenuStateValue> elements;

    MenuStateValue() = default;
    MenuStateValue(const MenuStateValue& other);
    MenuStateValue& operator=(const MenuStateValue& other);
    MenuStateValue(MenuStateValue&&) = default;
    MenuStateValue& operator=(MenuStateValue&&) = default;
};

// What the menus need to come back where they were after the main movie is re-initialised: the
// back stack of menu names and the menus' state objects, kept as engine values while the old
// player goes and handed to the new movie as fresh values.
class UiStateManager {
public:
    // Arrays of names; anything else saves nothing (one log line).
    static void saveBackStack(const gameswf::as_value& names);
    // {"activePlayer", "backStack"}; the stack stays for the next call.
    static gameswf::as_value loadBackStack();
    // Arrays of {"objectName", "values"}; anything else saves nothing (one log line).
    static void saveMenuState(const gameswf::as_value& states);
    // The saved states once, then undefined.
    static gameswf::as_value loadMenuStates();

    static void saveMenuStateObjectInternal(gameswf::as_object* object, MenuStateObject& target);
    static MenuStateValue saveMenuStateValueInternal(const gameswf::as_value& value);
    static void restoreObject(MenuStateObject& state, gameswf::as_object* object);
    static gameswf::as_value restoreValue(const MenuStateValue& value);
    static gameswf::as_value restoreArray(const MenuStateValue& value);

    static const std::vector<kz::StaticString<32>>& getBackStack();
    static const std::vector<MenuStateObject>& getMenuStates();
    // Both lists emptied (tests).
    static void clear();

    // The natives "storeMenuStateObject", "getMenuBackStack" and "getMenuStates".
    static void nativeStoreMenuStateObject(const gameswf::fn_call& call);
    static void nativeGetMenuBackStack(const gameswf::fn_call& call);
    static void nativeGetMenuStates(const gameswf::fn_call& call);
};
