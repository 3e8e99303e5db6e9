/*
 * Reports a system occurrence to TypeSystem listeners by code; CodeQuit is the only one defined.
 */
#pragma once

#include "kz/event/kzEvent.h"

namespace kz::event {

class SystemEvent : public Event {
public:
    enum Code : uint32_t { CodeQuit = 0 };

    SystemEvent(const DeviceInfo* device, uint32_t code) : Event(TypeSystem, device), m_code(code) {}

    uint32_t m_code;
};

} // namespace kz::event
