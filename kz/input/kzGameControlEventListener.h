#pragma once

#include <cstdint>

namespace kz::event {
class Event;
}

namespace kz::controls {

// A mapped control event: the game control a device control is bound to, and the device event.
struct GameControlEvent {
    uint32_t m_gameControl;
    const event::Event* m_event;
};

class GameControlEventListener {
public:
    virtual ~GameControlEventListener() = default;

    virtual void onGameControlEvent(const GameControlEvent& event) = 0;
};

} // namespace kz::controls
