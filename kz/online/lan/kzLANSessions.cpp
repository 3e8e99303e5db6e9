#include "kz/online/lan/kzLANSessions.h"

namespace kz::mp {

bool installLANSessions()
{
    // Lives until the process ends; the multiplayer subsystem's uninit closes its sockets.
    static LANSessions* sessions = new LANSessions();
    setLANSessionAccess(sessions);
    return true;
}

} // namespace kz::mp
