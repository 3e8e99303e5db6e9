#pragma once

#include "kz/event/kzEvent.h"

#include <cstdint>

namespace kz::system {

// What the platform posts about its guide, its controllers and its profiles' sign-ins; the
// device's user is the player concerned.
class PlatformEvent : public event::Event {
public:
    // The platform guide opened (sub-kind 0) or closed (1).
    static constexpr uint32_t kTypeGuide = 2;
    // A controller was connected (0) or disconnected (1); the value goes to the menus.
    static constexpr uint32_t kTypeController = 4;
    // A profile changed its sign-in; sub-kind 3 is a sign-out, the value the user index.
    static constexpr uint32_t kTypeProfile = 8192;

    static constexpr uint32_t kGuideOpened = 0;
    static constexpr uint32_t kGuideClosed = 1;
    static constexpr uint32_t kControllerConnected = 0;
    static constexpr uint32_t kControllerDisconnected = 1;
    static constexpr uint32_t kProfileSignedOut = 3;

    PlatformEvent(uint32_t kind, const event::DeviceInfo* device, uint32_t subKind, uint32_t value)
        : Event(kind, device), m_subKind(subKind), m_value(value)
    {
    }

    uint32_t m_subKind;
    uint32_t m_value;
};

} // namespace kz::system
