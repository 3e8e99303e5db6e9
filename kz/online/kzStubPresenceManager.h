#pragma once

#include "kz/online/kzPresenceManager.h"

namespace kz::online {

// Records the presence values and publishes nothing: no presence service exists.
class StubPresenceManager : public PresenceManager {
public:
    void init() override {}
    void update() override {}
    void setProfileContext(system::Profile*, int32_t, int32_t) override {}
    void setProfilePresence(system::Profile*, uint32_t) override {}
};

} // namespace kz::online
