// The collision-shape cache's snapshot reader on arbitrary bytes. A snapshot that loads must save;
// from there on, saving and loading again must keep every entry and its record (the map's order
// may differ between two caches, so entries are compared by key).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzShapeRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool loadSnapshot(kz::BulletShapeCache& cache, Bytes& bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return cache.load(in);
}

bool saveSnapshot(kz::BulletShapeCache& cache, Bytes& bytes)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    if (!cache.save(out))
        return false;
    bytes.assign(out.getData(), out.getData() + out.getSize());
    return true;
}

// The entries of a saved snapshot as (key, record bytes), sorted by key.
std::vector<std::pair<uint32_t, Bytes>> entriesOf(const Bytes& snapshot)
{
    std::vector<std::pair<uint32_t, Bytes>> entries;
    kz::ByteReader in(snapshot.data(), static_cast<int>(snapshot.size()));
    const uint32_t count = in.u32();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        const bool hasShape = in.u8() != 0;
        const uint32_t key = in.u32();
        const int start = in.position();
        if (hasShape)
            kz::deleteShapeTree(kz::readShapeRecord(in));
        if (!in.ok())
            __builtin_trap(); // a saved snapshot always reads whole
        entries.emplace_back(key, Bytes(snapshot.begin() + start, snapshot.begin() + in.position()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* cache = new kz::BulletShapeCache();
    static auto* again = new kz::BulletShapeCache();
    Bytes input(data, data + size);
    if (loadSnapshot(*cache, input)) {
        Bytes first;
        Bytes second;
        Bytes third;
        // A shape can read and give dimensions that no longer read (an overflowing height):
        // the first save may still lose such an entry, the next ones lose nothing.
        if (!saveSnapshot(*cache, first) || !loadSnapshot(*again, first) || !saveSnapshot(*again, second) ||
            !loadSnapshot(*cache, second) || !saveSnapshot(*cache, third) || entriesOf(second) != entriesOf(third))
            __builtin_trap();
    }
    cache->clear();
    again->clear();
    return 0;
}
