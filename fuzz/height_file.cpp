// The terrain height file over any bytes: the map opens the input as its file (through the file
// manager's memory drive, confined as the terrain opens it), then reads samples of the tiles that
// the input's last bytes name, on every level, blocking and not. A file the map refuses must read
// as flat 0 everywhere; nothing may read or write outside its buffers.

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

const int32_t kFirstTile[5] = {0, 1024, 1145, 1161, 1165};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kz::file::FileManager* s_files = [] {
        kz::setLogSink(quiet);
        return kz::file::g_fileManager != nullptr ? kz::file::g_fileManager : kz::file::createFileManager();
    }();
    if (size > (16u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const kz::String path = kz::file::registerMemoryBlock(bytes.data(), int(bytes.size()));
    {
        kz::graphics::engine::TerrainHeightMap map(path, nullptr);
        // Up to eight tiles named by the last sixteen bytes.
        for (size_t k = 0; k < 8 && 2 * k + 1 < size; ++k) {
            const uint32_t named = (uint32_t(data[size - 1 - 2 * k]) << 8 | data[size - 2 - 2 * k]) % 1166;
            int32_t level = 4;
            while (level > 0 && int32_t(named) < kFirstTile[level])
                --level;
            const int32_t side = kz::graphics::engine::TerrainHeightMap::getTilesPerSide(level);
            const int32_t within = int32_t(named) - kFirstTile[level];
            const int32_t x0 = (within % side) * 256 + int32_t(named % 251);
            const int32_t y0 = (within / side) * 256 + int32_t(named % 241);
            uint16_t rect[7 * 7];
            map.readRect(level, x0, y0, 7, rect, 7);
            if (!map.isValid()) {
                for (uint16_t value : rect) {
                    if (value != 0)
                        std::abort();
                }
            }
            if (level == 0) {
                const uint16_t blocking = map.sample(x0, y0);
                if (map.sampleResident(x0, y0) != blocking || blocking != rect[0])
                    std::abort();
            }
        }
        map.invalidateRect(0, 0, 8192);
        if (map.sampleResident(100, 100) != 0)
            std::abort();
    }
    kz::file::unregisterMemoryBlock(path);
    (void)s_files;
    return 0;
}
