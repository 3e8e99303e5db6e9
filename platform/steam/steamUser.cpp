#include "platform/steam/steamUser.h"

#include <mutex>

namespace platform::steam {

namespace {

std::mutex g_observerMutex;
SteamUser::CancelObserver g_observer = nullptr;
void* g_observerContext = nullptr;

} // namespace

void SteamUser::cancelAuthTicket(uint32_t ticketHandle)
{
    if (ticketHandle == 0)
        return;
    const std::lock_guard<std::mutex> lock(g_observerMutex);
    if (g_observer != nullptr)
        g_observer(ticketHandle, g_observerContext);
}

void SteamUser::setCancelObserver(CancelObserver observer, void* context)
{
    const std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = observer;
    g_observerContext = context;
}

} // namespace platform::steam
