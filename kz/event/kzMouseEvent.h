/*
 * Carries one mouse action as plain public fields; the constructor fixes the type to TypeMouse,
 * which selects the listener list.
 */
#pragma once

#include "kz/event/kzEvent.h"

namespace kz::event {

class MouseEvent : public Event {
public:
    enum Control : uint32_t {
        ControlLeft = 0,
        ControlMiddle = 1,
        ControlRight = 2,
        ControlWheelForward = 5,
        ControlWheelBack = 6,
    };
    enum Action : uint32_t { ActionPress = 0, ActionRelease = 1, ActionMove = 2, ActionWheel = 4 };

    MouseEvent(const DeviceInfo* device, uint32_t control, uint32_t action, int32_t x, int32_t y,
               int32_t dx, int32_t dy, int32_t wheel)
        : Event(TypeMouse, device), m_control(control), m_action(action), m_x(x), m_y(y), m_dx(dx),
          m_dy(dy), m_wheel(wheel)
    {
    }

    // A button, a wheel direction, or 0 for a move or a wheel without motion.
    uint32_t m_control;
    // Read this before m_control, because 0 there is also ControlLeft: with ActionPress it means
    // the left button, with ActionMove no button at all.
    uint32_t m_action;
    int32_t m_x;
    int32_t m_y;
    int32_t m_dx;
    int32_t m_dy;
    int32_t m_wheel;
};

} // namespace kz::event
