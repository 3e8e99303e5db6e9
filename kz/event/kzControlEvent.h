#pragma once

#include "kz/event/kzEvent.h"

namespace kz::event {

// Events of one numbered control of a device: a key, a pad button or a pad axis.
class ControlEvent : public Event {
public:
    ControlEvent(uint32_t type, const DeviceInfo* device, uint32_t controlId)
        : Event(type, device), m_controlId(controlId)
    {
    }

    uint32_t getControlId() const { return m_controlId; }

    uint32_t m_controlId;
};

} // namespace kz::event
