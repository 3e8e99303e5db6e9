// The collision-shape cache's snapshot reader on arbitrary bytes. A snapshot that loads must save;
// from there on, saving and loading again must keep every entry and its record (the map's order
// may differ between two caches, so entries are compared by key; compound child rotations pass
// through the library's matrix form, so they are compared as rotations, within rounding).

#include <algorithm>
#include <cmath>
#include <cstring>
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

// One saved entry: its key, its record with the compound child rotations zeroed, and those
// rotations.
struct Entry {
    uint32_t key;
    Bytes record;
    std::vector<float> rotations;
};

// Moves every compound child rotation of the record at `at` out into `rotations`; returns the
// record's end.
size_t takeRotations(Bytes& record, size_t at, std::vector<float>& rotations)
{
    auto u32 = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, &record[offset], 4);
        return value;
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
            for (size_t b = at + 12; b < at + 28; b += 4) {
                float value;
                std::memcpy(&value, &record[b], 4);
                rotations.push_back(value);
                std::memset(&record[b], 0, 4);
            }
            at = takeRotations(record, at + 28, rotations);
        }
        return at;
    }
    default: return at;
    }
}

// Two lists of unit quaternions that give the same rotations (q and -q alike) within rounding.
bool sameRotations(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t q = 0; q + 4 <= a.size(); q += 4) {
        float same = 0.0f, opposite = 0.0f;
        for (size_t i = q; i < q + 4; ++i) {
            same = std::max(same, std::fabs(a[i] - b[i]));
            opposite = std::max(opposite, std::fabs(a[i] + b[i]));
        }
        if (std::min(same, opposite) > 1e-3f)
            return false;
    }
    return true;
}

bool sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].record != b[i].record || !sameRotations(a[i].rotations, b[i].rotations))
            return false;
    }
    return true;
}

// The entries of a saved snapshot as (key, record bytes), sorted by key.
std::vector<Entry> entriesOf(const Bytes& snapshot)
{
    std::vector<Entry> entries;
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
        Entry entry{key, Bytes(snapshot.begin() + start, snapshot.begin() + in.position()), {}};
        if (hasShape)
            takeRotations(entry.record, 0, entry.rotations);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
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
            !loadSnapshot(*cache, second) || !saveSnapshot(*cache, third) || !sameEntries(entriesOf(second), entriesOf(third)))
            __builtin_trap();
    }
    cache->clear();
    again->clear();
    return 0;
}
