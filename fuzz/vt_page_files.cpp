// The virtual texture's page files over any bytes. The input holds, in order: a world byte, a
// data-file index byte, the terrain header (a 16-bit little-endian length, then its bytes), the
// objects header (likewise) and the rest as that data file. They are written into a folder of the
// process's own under vtex/, the page files open it, and every merged entry plus the keys named by
// the input's last bytes are looked up, read and inflated. A read never reports more than a page's
// stored room, an index is one the headers hold, and a page that does not inflate is all zero.

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using kz::graphics::engine::VTPageFiles;
using kz::graphics::engine::VTPageId;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string block()
    {
        const size_t length = size_t(byte()) | size_t(byte()) << 8;
        const size_t taken = length < size - std::min(at, size) ? length : size - std::min(at, size);
        std::string bytes(reinterpret_cast<const char*>(data) + at, taken);
        at += taken;
        return bytes;
    }
};

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

void check(const VTPageFiles& files, VTPageId page, std::vector<uint8_t>& stored, std::vector<uint8_t>& inflated)
{
    const uint32_t found = files.findPage(page);
    const uint32_t index = found & VTPageFiles::kIndexMask;
    if (index != VTPageFiles::kNotFound && (index >= files.getCount() || files.keyAt(index) != page.key()))
        std::abort();
    const uint32_t size = files.readPage(index, stored.data());
    if (size > VTPageFiles::kMaxStoredBytes)
        std::abort();
    if (!VTPageFiles::inflatePage(stored.data(), size, inflated.data())) {
        for (uint8_t value : inflated) {
            if (value != 0)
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
            ("zv-fuzz-vtex-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "vtex");
        kz::file::g_fileManager->setWorkingDirectory(folder.string().c_str());
        return folder;
    }();
    if (size > (1u << 20))
        return 0;
    Input input{data, size};
    const uint32_t world = input.byte() % 3;
    const uint32_t dataIndex = input.byte();
    const std::string terrain = input.block();
    const std::string objects = input.block();
    const std::string dataFile(reinterpret_cast<const char*>(data) + std::min(input.at, size), size - std::min(input.at, size));

    std::filesystem::remove_all(s_folder / "vtex");
    std::filesystem::create_directories(s_folder / "vtex");
    writeFile(s_folder / VTPageFiles::terrainHeaderName(world).getData(), terrain);
    writeFile(s_folder / VTPageFiles::objectsHeaderName().getData(), objects);
    writeFile(s_folder / VTPageFiles::dataFileName(dataIndex, world).getData(), dataFile);

    VTPageFiles files;
    files.open(world);
    std::vector<uint8_t> stored(VTPageFiles::kMaxStoredBytes);
    std::vector<uint8_t> inflated(VTPageFiles::kPageBytes);
    for (uint32_t i = 0; i < files.getCount() && i < 64; ++i)
        check(files, VTPageId::fromKey(files.keyAt(i)), stored, inflated);
    // Keys the last 32 bytes name, whether the headers hold them or not.
    for (size_t k = 0; k + 4 <= size && k < 32; k += 4) {
        const uint8_t* named = data + size - 4 - k;
        const uint32_t key = uint32_t(named[0]) | uint32_t(named[1]) << 8 | uint32_t(named[2]) << 16 | uint32_t(named[3]) << 24;
        check(files, VTPageId::fromKey(key), stored, inflated);
    }
    return 0;
}
