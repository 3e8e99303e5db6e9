// One pack entry on arbitrary stored bytes, through every decoder a pack names by its kind byte
// (stored, zlib inflated as the reader advances, LZX, zlib whole, LZMA). The first input byte is
// the kind byte, the next four the entry's recorded size (little-endian), the next one picks the
// read step (1 << (byte % 16) bytes); the rest are the stored bytes. The entry must read the same
// in steps and at once, a stored one as its bytes, one made ready at open at its recorded size;
// nothing may crash. With ZV_FUZZ_SEEDS=<folder> it first writes seed inputs there: one entry of
// each kind, compressed by the engine's own codecs.

#include "pack_fuzz.h"

#include "kz/file/kzPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeadBytes = 6;
constexpr const char* kEntryName = "entry.bin";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("ZV_FUZZ_SEEDS");
    if (!folder)
        return 0;
    const std::string content = packfuzz::seedContent(20000);
    const uint32_t size = static_cast<uint32_t>(content.size());
    for (const uint8_t kind : packfuzz::kSeedKinds) {
        std::vector<uint8_t> seed = {kind,
                                     static_cast<uint8_t>(size),
                                     static_cast<uint8_t>(size >> 8),
                                     static_cast<uint8_t>(size >> 16),
                                     static_cast<uint8_t>(size >> 24),
                                     12};
        const std::vector<uint8_t> stored = packfuzz::storedBytes(kind, content);
        seed.insert(seed.end(), stored.begin(), stored.end());
        packfuzz::writeSeed(folder, ("kind-" + std::to_string(kind)).c_str(), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeadBytes)
        return 0;
    const uint32_t contentSize = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                                 static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    std::vector<uint8_t> bytes = packfuzz::assemblePack(
        {{kz::file::hashPath(kEntryName), data[0], contentSize, std::vector<uint8_t>(data + kHeadBytes, data + size)}});
    packfuzz::MemoryPack memory(bytes);
    if (!memory.open())
        packfuzz::fail("a well-formed pack did not open");
    const kz::file::PackEntry* entry = memory.pack().findEntry(kEntryName);
    if (!entry)
        return 0; // the record cannot produce its size from its bytes
    packfuzz::checkEntry(*entry, 1u << (data[5] % 16), bytes);
    return 0;
}
