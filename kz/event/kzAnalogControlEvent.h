#pragma once

#include "kz/event/kzControlEvent.h"

namespace kz::event {

// The position of an axis: sticks -32768 to 32767, triggers 0 to 255.
class AnalogControlEvent : public ControlEvent {
public:
    AnalogControlEvent(const DeviceInfo* device, uint32_t controlId, int32_t value)
        : ControlEvent(TypeAnalogControl, device, controlId), m_value(value)
    {
    }

    int32_t getValue() const { return m_value; }

    int32_t m_value;
};

} // namespace kz::event
