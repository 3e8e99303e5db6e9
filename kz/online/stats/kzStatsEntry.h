#pragma once

#include <cstdint>

namespace kz::online {

// One statistic to write. Only the game's mapping reads the data and the kind.
struct StatsEntry {
    static constexpr uint32_t KindScoreRepair = 50;

    const void* data = nullptr; // not owned; valid until the operation ends
    uint32_t kind = 0;          // 0 for ordinary writes
    uint32_t boardId = 0;
};

// One blob to upload as the player's user content.
struct StatsBlob {
    uint32_t contentSlot = 0; // its low 16 bits name the storage slot
    uint16_t userIndex = 0;   // kept with the request, not sent
    const void* data = nullptr;
    uint32_t size = 0;
};

} // namespace kz::online
