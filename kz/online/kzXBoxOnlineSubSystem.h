#pragma once

// Runs on the online back end's client, no console service; named after the interface it stands in for.

#include "kz/online/kzClientOnlineSubSystem.h"

namespace kz::online {

// The online subsystem the game creates: it logs the active profile in before initialising, and
// asks for no server connection (its components talk to the online back end's own client).
class XBoxOnlineSubSystem : public ClientOnlineSubSystem {
public:
    bool init() override;
    // Nothing to connect: true in every state, so a component waits in its connecting state.
    bool connect() override { return true; }
};

// Registers the subsystem's creator under DescOnline; start-up calls it before the engine
// configuration is applied.
bool registerOnlineSubSystem();

} // namespace kz::online
