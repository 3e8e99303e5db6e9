#pragma once

#include <cstdint>

namespace platform::steam {

// The calls the engine makes on the Steam user interface. Without a Steam client on this system
// there is no session ticket to give back: a cancel only tells the observer, when one is set.
class SteamUser {
public:
    // Sees every cancel that reaches the layer (handle 0 never does); tests record with it.
    using CancelObserver = void (*)(uint32_t ticketHandle, void* context);

    // Gives back the session ticket of the handle; 0 is no ticket and is ignored.
    static void cancelAuthTicket(uint32_t ticketHandle);

    // Replaces the observer; null removes it.
    static void setCancelObserver(CancelObserver observer, void* context);
};

} // namespace platform::steam
