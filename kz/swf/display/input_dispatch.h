#pragma once

#include "kz/swf/as_value.h"

#include <bitset>
#include <initializer_list>
#include <string_view>

namespace gameswf {

class as_object;
class character;
class root;
class sprite_instance;

// Calls `event` on every listener that addListener put on `source` (a copy of the list: handlers
// may add or remove listeners).
void broadcast(as_object* source, std::string_view event, std::initializer_list<as_value> args);

// A movie's pointer, keys and focus, and the events they give the movie:
// - the pointer: the topmost clip with button handlers under it (a clip with handlers answers
//   for its children) gets onRollOver/onRollOut as it changes, onPress when button 1 goes down
//   and onRelease, or onReleaseOutside when it goes up elsewhere; Mouse listeners get
//   onMouseMove, onMouseDown, onMouseUp and onMouseWheel (the wheel as the host gives it).
// - keys (codes 0..255): Key's state and last code, then Key listeners' onKeyDown/onKeyUp.
// - focus: Selection.setFocus moves it; the old holder's onKillFocus(new) and the new one's
//   onSetFocus(old) run once per change, then Selection listeners' onSetFocus(old, new).
class input_dispatch {
public:
    explicit input_dispatch(root* movie) : m_root(movie) {}

    // Position in movie twips.
    void notify_mouse(float x, float y, int buttons, int wheel);
    void notify_key(int player_index, int code, bool down, int controller);

    bool is_key_down(int code) const { return code >= 0 && code < 256 && m_keys.test(static_cast<size_t>(code)); }
    int last_key() const { return m_last_key; }
    int last_controller() const { return m_last_controller; }

    void set_focus(character* target);
    character* get_focus() const;

    // 1 when the active clip shows the hand cursor, else 0.
    int cursor_kind();
    // The Mouse.show (2) or Mouse.hide (3) asked since the last call, else -1.
    int take_cursor_request()
    {
        const int request = m_cursor_request;
        m_cursor_request = -1;
        return request;
    }
    void request_cursor(int kind) { m_cursor_request = kind; }

    // Drops what the movie's objects hold (the movie is going away).
    void clear();

private:
    sprite_instance* find_active(sprite_instance* clip, float x, float y, int depth);
    sprite_instance* active() const;

    root* m_root;
    float m_x = 0, m_y = 0;
    int m_buttons = 0;
    bool m_has_position = false;
    as_value m_active;
    as_value m_pressed;
    as_value m_focus;
    std::bitset<256> m_keys;
    int m_last_key = 0;
    int m_last_controller = 0;
    int m_cursor_request = -1;
};

} // namespace gameswf
