#pragma once

#include <cstdint>

class GameBase;

namespace kz::event {
class Event;
}

// How an input event reaches the menus: mouse buttons, moves and the wheel, keys and pad buttons
// become GameBase's menu input calls, and the device in use switches the menus between their pad
// look and their mouse-and-keyboard look once the menus are ready. translate gives the calls of
// one event, in the order they are made; apply makes them.
class MenuInput {
public:
    struct Call {
        enum Kind : uint8_t {
            MouseButton, // (button, pressed)
            MouseMove,   // (x, y)
            MouseWheel,  // (delta, 0)
            Key,         // (key code, pressed)
            UsingPad,    // (using a pad, 0)
        };
        Kind m_kind;
        int32_t m_first;
        int32_t m_second;

        bool operator==(const Call& other) const = default;
    };

    struct Calls {
        static constexpr int kMax = 2;
        Call m_calls[kMax];
        int m_count = 0;

        void add(Call::Kind kind, int32_t first, int32_t second);
        const Call* begin() const { return m_calls; }
        const Call* end() const { return m_calls + m_count; }
    };

    static Calls translate(const kz::event::Event& event, bool menusReady);
    static void apply(GameBase& game, const Calls& calls);
};
