/*
 * Gives the menu code its basic tools: making values on the main menu's player, converting what
 * the movie sends, and reading members of the movie's MenuManager. A missing game, host, player,
 * movie or member is answered with null, undefined, a fallback or false, so callers have to check
 * the result.
 */
#include "Source/UserInterface/tMenuValues.h"

#include "Source/tGameBase.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_array.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include <cmath>
#include <cstdio>

void appendMenuValue(MenuValueArray& values, const gameswf::as_value& value)
{
    // Growing by a fixed step replaces the vector's own growth: capacity 16 becomes 32, then 48.
    // The value must not be an element of this same list, since reserve may move the elements
    // before the copy is made.
    if (values.size() == values.capacity())
        values.reserve(values.capacity() + 16);
    values.push_back(value);
}

gameswf::player* getMenuPlayer()
{
    GameBase* game = GameBase::getInstance();
    kz::FlashMenuHost* host = game != nullptr ? game->getMenuManager() : nullptr;
    return host != nullptr ? host->getPlayer() : nullptr;
}

gameswf::as_object* newMenuObject()
{
    gameswf::player* player = getMenuPlayer();
    return player != nullptr ? player->create_object() : nullptr;
}

gameswf::as_array* newMenuArray()
{
    gameswf::player* player = getMenuPlayer();
    return player != nullptr ? player->create_array() : nullptr;
}

int32_t menuInteger(const gameswf::as_value& value, int32_t fallback)
{
    // Tested before the conversion, since the fallback is for undefined alone; other unusable
    // values end as 0.
    if (value.is_undefined())
        return fallback;
    // A float holds whole numbers exactly up to 16777216; 16777217 would come back as 16777216.
    const float number = value.to_number();
    // Casting a float outside the int32_t range is undefined behaviour. The upper test uses 2 to
    // the 31st, which a float holds exactly, unlike 2147483647; the lowest integer is itself
    // allowed.
    if (!std::isfinite(number) || number >= 2147483648.0f || number < -2147483648.0f)
        return 0;
    return static_cast<int32_t>(number);
}

gameswf::as_array* menuArray(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<gameswf::as_array*>(object) : nullptr;
}

gameswf::as_value menuMember(const gameswf::as_value& object, const char* name)
{
    gameswf::as_value value;
    // When the lookup finds nothing, the value stays undefined as constructed.
    if (gameswf::as_object* target = object.to_object())
        target->get_member(name, &value);
    return value;
}

gameswf::as_value menuIdValue(uint64_t id)
{
    // The largest 64-bit number has 20 digits, so 24 characters leave room for the terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(id));
    return gameswf::as_value(text);
}

bool readMenuManagerMember(const kz::FlashMovie* movie, const char* member, kz::String& text)
{
    gameswf::root* root = movie != nullptr ? movie->getRoot() : nullptr;
    gameswf::sprite_instance* clip = root != nullptr ? root->get_root_clip() : nullptr;
    gameswf::as_value manager;
    if (clip == nullptr || !clip->get_member("MenuManager", &manager) || manager.to_object() == nullptr)
        return false;
    gameswf::as_value value;
    // An undefined member counts as absent, and the text is left untouched.
    if (!manager.to_object()->get_member(member, &value) || value.is_undefined())
        return false;
    text = value.to_string().c_str();
    return true;
}

bool readCurrentMenuName(const kz::FlashMovie* movie, kz::String& name)
{
    return readMenuManagerMember(movie, "currentMenuName", name);
}
