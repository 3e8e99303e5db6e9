#pragma once

#include "kz/online/kzGameSession.h"

namespace kz::online {

// Moves a listener of a session's events and of its deletion from the session it follows (if any)
// to next (if any); followed becomes next.
template <typename Listener>
void followSession(GameSession*& followed, GameSession* next, Listener* listener)
{
    if (next == followed)
        return;
    if (followed != nullptr) {
        followed->removeEventListener(listener);
        followed->removeDeletionListener(listener);
    }
    followed = next;
    if (followed != nullptr) {
        followed->addEventListener(listener);
        followed->addDeletionListener(listener);
    }
}

} // namespace kz::online
