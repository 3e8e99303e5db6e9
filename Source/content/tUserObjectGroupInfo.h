#pragma once

#include <cstdint>

namespace kz::file {
class FileDevice;
}

// One of the player's saved object groups (editor favourites) and its container.
struct UserObjectGroupInfo {
    // From the same running-id counter as the tracks.
    uint16_t id = 0;
    uint64_t creatorId = 0;
    uint32_t creationTime = 0;
    // The favourite category of the group.
    uint8_t kind = 0;
    // Owned by the manager's list.
    kz::file::FileDevice* container = nullptr;
};
