// The virtual texture's decal lists over any bytes. The input holds the terrain list of world 0
// (after a 16-bit little-endian length) and then the objects list. Both are written into a folder
// of the process's own under vtex/, the block renderer's load job reads them, and the points the
// input's last 32 bytes name (two 16-bit values a point, scaled to the whole grid) are picked.
// Every loaded batch must keep its indices inside its vertices and its counts inside the rings.

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using kz::graphics::engine::VTBlockRendererGame;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void writeFile(const std::filesystem::path& path, const char* bytes, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes, std::streamsize(size));
}

void checkBlock(const VTBlockRendererGame::Block& block)
{
    for (const VTBlockRendererGame::Batch& batch : block.batches) {
        if (batch.vertexCount > VTBlockRendererGame::kRingVertices || batch.indexCount > VTBlockRendererGame::kRingVertices)
            std::abort();
        for (uint32_t i = 0; i < batch.indexCount; ++i) {
            if (batch.indices[i] >= batch.vertexCount)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path s_folder = [] {
        kz::setLogSink(quiet);
        if (kz::file::g_fileManager == nullptr)
            kz::file::createFileManager();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
            ("zv-fuzz-decals-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "vtex");
        kz::file::g_fileManager->setWorkingDirectory(folder.string().c_str());
        return folder;
    }();
    static VTBlockRendererGame s_blocks;
    if (size < 2 || size > (1u << 20))
        return 0;
    const size_t length = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    writeFile(s_folder / "vtex/decalsTerrain.dat", reinterpret_cast<const char*>(data) + 2, length);
    writeFile(s_folder / "vtex/decalsObjects.dat", reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

    s_blocks.load(0);
    s_blocks.waitReady();
    const int32_t count = s_blocks.getBlockCount();
    for (int32_t row = 0; row < count; ++row) {
        for (int32_t column = 0; column < count; ++column)
            checkBlock(s_blocks.getBlock(column, row));
    }
    const float span = float(s_blocks.getBlockSize()) * float(count);
    for (size_t k = 0; k + 4 <= size && k < 32; k += 4) {
        const uint8_t* named = data + size - 4 - k;
        const float x = float(uint32_t(named[0]) | uint32_t(named[1]) << 8) / 65535.0f * span;
        const float y = float(uint32_t(named[2]) | uint32_t(named[3]) << 8) / 65535.0f * span;
        s_blocks.pickMaterial(x, y);
    }
    s_blocks.clear();
    return 0;
}
