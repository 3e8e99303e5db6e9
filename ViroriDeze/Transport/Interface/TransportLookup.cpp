/*
 * Finds the current Network's and scheduler's objects afresh on each call and caches nothing. Each
 * link is tested before the next is followed, so a missing Network, transport or scheduler gives
 * null, which callers must test for.
 */
#include "ViroriDeze/Transport/Interface/TransportLookup.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

namespace Vexmar {

NATTraversalEngine* CurrentNATTraversalEngine()
{
    Network* pNetwork = Network::GetInstance();
    return pNetwork != nullptr ? pNetwork->GetNATTraversalEngine() : nullptr;
}

Router* CurrentRouter()
{
    Network* pNetwork = Network::GetInstance();
    UDPTransport* pTransport = pNetwork != nullptr ? pNetwork->GetTransport() : nullptr;
    return pTransport != nullptr ? &pTransport->GetRouter() : nullptr;
}

CriticalSection* CurrentSystemLock()
{
    Scheduler* pScheduler = Scheduler::GetInstance();
    return pScheduler != nullptr ? &pScheduler->SystemLock() : nullptr;
}

} // namespace Vexmar
