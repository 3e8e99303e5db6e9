/*
 * Publishes the lookup through an atomic pointer: the release store pairs with the acquire load,
 * so what the installer wrote before is visible to the caller.
 */
#include "kz/mp/session/kzSessionStates.h"

#include <atomic>

namespace kz::mp {

namespace {

std::atomic<SessionStatesLookup> s_sessionStatesLookup{nullptr};

} // namespace

void setSessionStatesLookup(SessionStatesLookup lookup) { s_sessionStatesLookup.store(lookup, std::memory_order_release); }

const StateMachineSettings* findSessionStates(const char* name)
{
    const SessionStatesLookup lookup = s_sessionStatesLookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(name) : nullptr;
}

} // namespace kz::mp
