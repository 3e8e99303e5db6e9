#pragma once

#include "kz/base/kzString.h"
#include "kz/online/kzSessionDescription.h"

#include <memory>

namespace kz::online {

// A game invite the player accepted in the platform's overlay and may now join: the session to
// join and the text the platform gave for it, kept as the invite's own copy.
struct Invite {
    std::unique_ptr<SessionDescription> m_session;
    String m_name;
};

} // namespace kz::online
