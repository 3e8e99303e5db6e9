#pragma once

#include <cstdint>

namespace kz {

class String;

// What the log rules by user need from the profile and event services: the name of a local
// profile, and word when the local user may have changed. The services implement it; until one
// is handed to the logger, "$USER" in a rule stays unresolved.
class UserNameSource {
public:
    // Events that may announce a change of the local user.
    static constexpr uint32_t kUserEventType = 0x2000;
    static constexpr uint32_t kUserChangedCode = 4;

    class Listener {
    public:
        virtual ~Listener() = default;
        // Called on the thread that delivers the event.
        virtual void onEvent(uint32_t type, uint32_t code) = 0;
    };

    virtual ~UserNameSource() = default;

    // The name of local profile `index`; false when there is no such profile.
    virtual bool getLocalProfileName(int index, String& name) = 0;
    // The listener hears events of the type until it is removed.
    virtual void addListener(Listener* listener, uint32_t eventType) = 0;
    virtual void removeListener(Listener* listener) = 0;
};

} // namespace kz
