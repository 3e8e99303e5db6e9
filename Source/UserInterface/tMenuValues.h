#pragma once

#include "kz/swf/as_value.h"

#include <cstdint>
#include <vector>

namespace kz {
class FlashMovie;
class String;
} // namespace kz
namespace gameswf {
class as_array;
class player;
} // namespace gameswf

// A growable list of menu values: grown by 16 values whenever it is full.
using MenuValueArray = std::vector<gameswf::as_value>;
void appendMenuValue(MenuValueArray& values, const gameswf::as_value& value);

// The main menu host's player, where the values sent to the menus are made; null without a host.
gameswf::player* getMenuPlayer();
// A new object or array on that player; null without one.
gameswf::as_object* newMenuObject();
gameswf::as_array* newMenuArray();
// A menu number as an integer, truncated towards zero; NaN and values out of the 32-bit range give
// 0, undefined gives the fallback.
int32_t menuInteger(const gameswf::as_value& value, int32_t fallback = 0);
// The value's array; null for anything else.
gameswf::as_array* menuArray(const gameswf::as_value& value);
// A member of a menu object; undefined for anything that is not an object or lacks it.
gameswf::as_value menuMember(const gameswf::as_value& object, const char* name);
// A 64-bit id as the menus take it: its decimal text, never a number.
gameswf::as_value menuIdValue(uint64_t id);
// The movie's "MenuManager.currentMenuName" as text; false without the movie, the clip or while
// the member is undefined.
bool readCurrentMenuName(const kz::FlashMovie* movie, kz::String& name);
// A member of the movie's "MenuManager" as text (a number as the player writes it); false without
// the movie, the clip or while the member is undefined.
bool readMenuManagerMember(const kz::FlashMovie* movie, const char* member, kz::String& text);
