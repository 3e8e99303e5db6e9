#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::file {
class FileDevice;
}

// One installed content pack: its mounted content item and the in-memory copy of its configs
// pack, both owned by the content-pack handler.
struct DLCEntry {
    kz::file::FileDevice* item = nullptr;
    // The n of the item's drive names ("content" + n, "configs" + n, ...).
    int32_t mountNumber = 0;
    int32_t world = 0;
    int32_t packId = 0;
    int32_t requiredVersion = 0;
    uint8_t* configs = nullptr;
    // The memory-block path under which the configs pack is mounted.
    kz::String configsPath;
};
