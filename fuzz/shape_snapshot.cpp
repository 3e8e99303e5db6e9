// The collision-shape cache's snapshot reader on arbitrary bytes. A snapshot that loads must save;
// from there on, saving and loading again must keep every entry and its record (the map's order
// may differ between two caches, so entries are compared by key; compound child rotations pass
// through the library's matrix form, so they are compared without their last bits).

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

// Clears the low mantissa bits of every compound child rotation in the record at `at`; returns the
// record's end.
size_t roundRotations(Bytes& record, size_t at)
{
    auto u32 = [&](size_t offset) {
        return uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 | uint32_t(record[offset + 2]) << 16 |
               uint32_t(record[offset + 3]) << 24;
    };
    const uint32_t type = u32(at);
    at += 4;
    switch (type) {
    case 0: return at + 12;
    case 1: return at + 36;
    case 4: return at + 4 + 12 * size_t(u32(at));
    case 8: return at + 4;
    case 10:
    case 11: return at + 9;
    case 13: return at + 13;
    case 31: {
        const uint32_t count = u32(at);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            for (size_t b = at + 12; b < at + 28; b += 4)
                record[b] = 0, record[b + 1] &= 0xF0;
            at = roundRotations(record, at + 28);
        }
        return at;
    }
    default: return at;
    }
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
        Bytes record(snapshot.begin() + start, snapshot.begin() + in.position());
        if (hasShape)
            roundRotations(record, 0);
        entries.emplace_back(key, record);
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
