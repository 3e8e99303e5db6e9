#include "ViroriDeze/Bridge/ealnet.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>

namespace Vexmar {

namespace {

std::atomic<qUnsignedInt32> g_uiNetUsers{0};
std::atomic<bool> g_bNetAvailable{false};

} // namespace

bool EALNetLibInit(qUnsignedInt32 uiVersion)
{
    if (g_uiNetUsers.fetch_add(1) == 0) {
        VX_SYSTEMCHECK_TEXT(uiVersion <= EAL_NET_VERSION, "Version <= EAL_NET_VERSION");
        // The system's sockets need no start-up here: the network is available from the start.
        g_bNetAvailable.store(true);
    }
    return true;
}

void EALNetLibShutdown()
{
    qUnsignedInt32 uiUsers = g_uiNetUsers.load();
    // A stop without a start leaves the count alone.
    while (uiUsers > 0 && !g_uiNetUsers.compare_exchange_weak(uiUsers, uiUsers - 1)) {
    }
    if (uiUsers == 1)
        g_bNetAvailable.store(false);
}

bool EalAdapterIsNetLibInitialized() { return g_bNetAvailable.load(); }

} // namespace Vexmar
