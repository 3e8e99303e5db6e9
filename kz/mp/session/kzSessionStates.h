#pragma once

#include "kz/mp/session/kzStateMachineSettings.h"

namespace kz::mp {

// Where a session machine finds its configured states by name ("PrivateSession", "PublicSession",
// "LocalSession"). The multiplayer subsystem answers; it lives in the module of the networked
// objects and the state synchroniser, which the session machines and the online layer do not link.
using SessionStatesLookup = const StateMachineSettings* (*)(const char* name);

// Installed by the multiplayer subsystem; null removes the lookup.
void setSessionStatesLookup(SessionStatesLookup lookup);

// Null while no lookup is installed, and for a name the lookup does not know.
const StateMachineSettings* findSessionStates(const char* name);

} // namespace kz::mp
