#pragma once

#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzSessionSettings.h"

#include <cstdint>

namespace kz::online {

// A session that can be joined: found by the session search or named by an accepted invite, and
// handed to the session manager, whose game session joins its host. Its last holder deletes it.
struct SessionDescription {
    // On the back end: the room id in the low half.
    uint64_t m_sessionId = 0;
    network::SocketAddress m_hostAddress;
    GameSessionSettings m_settings;
    // The connection quality towards the host; zero until somebody measures it.
    network::QoSInfo m_qos;
    uint32_t m_freeSlots = 0;
};

} // namespace kz::online
