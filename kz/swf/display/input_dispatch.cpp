/*
 * Turns the host's pointer, key and focus reports into calls of script handlers. notify_mouse
 * finds the clip under the pointer with find_active, then compares it with the clips kept in
 * m_active and m_pressed to choose which handlers run. notify_key records the key before telling
 * listeners, and set_focus moves m_focus before calling anyone. Clips and the focus holder are
 * kept between calls as script values and turned back into typed pointers by as_clip and
 * get_focus.
 */
#include "kz/swf/display/input_dispatch.h"

#include "kz/swf/as_array.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/display/text_field_hooks.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include <vector>

namespace gameswf {

namespace {

constexpr const char* kButtonEvents[] = {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut"};

// Nesting the search follows at most.
constexpr int kMaxSearchDepth = 256;

// get_member also searches the prototype chain, so a handler defined by the clip's class counts
// too.
bool has_button_handlers(sprite_instance* clip)
{
    for (const char* name : kButtonEvents) {
        as_value handler;
        if (clip->get_member(name, &handler) && handler.is_function())
            return true;
    }
    return false;
}

sprite_instance* as_clip(const as_value& value)
{
    as_object* object = value.to_object();
    return object != nullptr && object->is_clip() ? static_cast<sprite_instance*>(object) : nullptr;
}

void call_handler(as_object* object, std::string_view name, std::initializer_list<as_value> args)
{
    as_value handler;
    // A null object is skipped here, which lets callers pass an absent clip unchecked.
    if (object != nullptr && object->get_member(name, &handler) && handler.is_function())
        object->get_player()->call_method(handler, as_value(object), args);
}

as_value global_object(root* movie, std::string_view name)
{
    as_value value;
    movie->get_global()->get_own_member(name, &value);
    return value;
}

} // namespace

void broadcast(as_object* source, std::string_view event, std::initializer_list<as_value> args)
{
    as_value list;
    if (source == nullptr || !source->get_own_member("_listeners", &list) || !list.is_object() || !list.to_object()->is_array())
        return;
    const std::vector<as_value> listeners = static_cast<as_array*>(list.to_object())->elements();
    // A listener removed by an earlier handler still gets this event, and one added now waits for
    // the next.
    for (const as_value& listener : listeners)
        call_handler(listener.to_object(), event, args);
}

sprite_instance* input_dispatch::find_active(sprite_instance* clip, float x, float y, int depth)
{
    if (depth > kMaxSearchDepth || !clip->get_visible())
        return nullptr;
    // A clip with handlers settles the search for its whole subtree, even on a miss. The root clip
    // has no parent, so its own handlers do not end the search at the top.
    if (clip->get_parent() != nullptr && has_button_handlers(clip))
        return clip->hit_test_point(x, y) ? clip : nullptr;
    // Children are sorted by depth, so counting down from the last asks the topmost first.
    for (int i = clip->child_count(); i-- > 0;) {
        character* child = clip->child_at(i);
        if (!child->is_clip())
            continue;
        if (sprite_instance* found = find_active(static_cast<sprite_instance*>(child), x, y, depth + 1))
            return found;
    }
    return nullptr;
}

sprite_instance* input_dispatch::active() const
{
    sprite_instance* clip = as_clip(m_active);
    // m_active can outlast the clip's place in the tree; a detached clip counts as none.
    return clip != nullptr && clip->has_live_parent() ? clip : nullptr;
}

void input_dispatch::notify_mouse(float x, float y, int buttons, int wheel)
{
    sprite_instance* root_clip = m_root->get_root_clip();
    if (root_clip == nullptr)
        return;
    player* owner = m_root->get_player();
    const as_value mouse = global_object(m_root, "Mouse");
    // The first report counts as a move even at 0, 0, the initial m_x and m_y.
    const bool moved = !m_has_position || x != m_x || y != m_y;
    m_x = x;
    m_y = y;
    m_has_position = true;
    if (moved)
        broadcast(mouse.to_object(), "onMouseMove", {});
    if (owner->aborted())
        return;

    // Searched after onMouseMove, whose handlers may have moved or removed clips.
    sprite_instance* previous = active();
    sprite_instance* now = find_active(root_clip, x, y, 0);
    const bool was_down = (m_buttons & 1) != 0;
    const bool is_down = (buttons & 1) != 0;
    m_buttons = buttons;
    // While the button is held the pressed clip keeps the pointer: no roll events.
    if (now != previous && !was_down) {
        // Holds the old clip through its onRollOut, since m_active has already changed.
        const as_value keep_previous(static_cast<as_object*>(previous));
        m_active = as_value(static_cast<as_object*>(now));
        call_handler(previous, "onRollOut", {});
        call_handler(now, "onRollOver", {});
    }
    if (is_down && !was_down) {
        broadcast(mouse.to_object(), "onMouseDown", {});
        m_pressed = as_value(static_cast<as_object*>(now));
        call_handler(now, "onPress", {});
    } else if (!is_down && was_down) {
        broadcast(mouse.to_object(), "onMouseUp", {});
        const as_value pressed = m_pressed;
        m_pressed = as_value();
        sprite_instance* pressed_clip = as_clip(pressed);
        if (pressed_clip != nullptr)
            call_handler(pressed_clip, pressed_clip == now ? "onRelease" : "onReleaseOutside", {});
        // Delivers the roll events held back during a drag. Press on A, move to B and release: A
        // gets onReleaseOutside, then onRollOut, and B gets onRollOver.
        if (now != as_clip(m_active)) {
            sprite_instance* left = as_clip(m_active);
            const as_value keep_left(static_cast<as_object*>(left));
            m_active = as_value(static_cast<as_object*>(now));
            call_handler(left, "onRollOut", {});
            call_handler(now, "onRollOver", {});
        }
    }
    if (wheel != 0)
        broadcast(mouse.to_object(), "onMouseWheel", {as_value(wheel)});
}

void input_dispatch::notify_key(int, int code, bool down, int controller)
{
    // m_keys has 256 bits, and set() throws beyond them.
    if (code < 0 || code > 255)
        return;
    m_keys.set(static_cast<size_t>(code), down);
    m_last_key = code;
    m_last_controller = controller;
    const as_value key = global_object(m_root, "Key");
    broadcast(key.to_object(), down ? "onKeyDown" : "onKeyUp", {});
    // Focus is read after the broadcast, so a listener that moves it also redirects this key. Key
    // releases do not reach the field.
    if (auto* field = dynamic_cast<edit_text_character*>(get_focus()); field != nullptr && down && !m_root->get_player()->aborted())
        get_text_field_hooks().key_pressed(*field, code, controller);
}

character* input_dispatch::get_focus() const
{
    as_object* object = m_focus.to_object();
    return object != nullptr && object->is_character() ? static_cast<character*>(object) : nullptr;
}

void input_dispatch::set_focus(character* target)
{
    character* old = get_focus();
    if (old == target)
        return;
    const as_value old_value = m_focus;
    const as_value new_value(static_cast<as_object*>(target));
    // Set before any handler runs, so a handler that asks sees the new holder, and setting the
    // same target again returns at once.
    m_focus = new_value;
    if (auto* field = dynamic_cast<edit_text_character*>(old))
        get_text_field_hooks().focus_changed(*field, false);
    if (auto* field = dynamic_cast<edit_text_character*>(target))
        get_text_field_hooks().focus_changed(*field, true);
    // When focus moves from nothing to a field, the field gets onSetFocus(null) and the listeners
    // get null and the field.
    const as_value old_arg = old != nullptr ? old_value : as_value::null();
    const as_value new_arg = target != nullptr ? new_value : as_value::null();
    call_handler(old, "onKillFocus", {new_arg});
    call_handler(target, "onSetFocus", {old_arg});
    const as_value selection = global_object(m_root, "Selection");
    broadcast(selection.to_object(), "onSetFocus", {old_arg, new_arg});
}

int input_dispatch::cursor_kind()
{
    sprite_instance* clip = active();
    if (clip == nullptr)
        return 0;
    as_value hand;
    // An undefined useHandCursor counts as unset, which leaves the hand on.
    if (clip->get_member("useHandCursor", &hand) && !hand.is_undefined())
        return hand.to_bool() ? 1 : 0;
    return 1;
}

void input_dispatch::clear()
{
    m_active = as_value();
    m_pressed = as_value();
    m_focus = as_value();
}

} // namespace gameswf
