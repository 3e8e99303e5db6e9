#pragma once

#include <cstdint>

namespace platform::steam {

// The calls the engine and the game make on the Steam user interface. A cancel only tells the
// observer, when one is set.
class SteamUser {
public:
    // Sees every cancel that reaches the layer (handle 0 never does); tests record with it.
    using CancelObserver = void (*)(uint32_t ticketHandle, void* context);

    // The player's own 64-bit Steam id; 0 while Steam is absent.
    static uint64_t getSteamId();
    // Writes an authentication session ticket for this player into the buffer and its length;
    // returns the ticket's handle. While Steam is absent, or when the buffer cannot hold the
    // ticket: handle 0 and length 0.
    static uint32_t getAuthSessionTicket(uint8_t* buffer, uint32_t capacity, uint32_t& length);

    // Gives back the session ticket of the handle; 0 is no ticket and is ignored.
    static void cancelAuthTicket(uint32_t ticketHandle);

    // Replaces the observer; null removes it.
    static void setCancelObserver(CancelObserver observer, void* context);
};

} // namespace platform::steam
