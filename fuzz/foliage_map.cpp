// "foliage.raw" over any bytes, then decoding, iteration and editing of the cells the input names.
// An input of at least the offset table's size is the file itself; a shorter one is byte 0 = k
// (at most 64), k big-endian stream starts for the first k cells, and the streams (every other
// cell then starts at the end of the data and is empty). Decoded cells must stay within their
// record; nothing may read or write outside the map's buffers.

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kz::graphics::engine::FoliageCellRecord;
using kz::graphics::engine::FoliageInstanceIterator;
using kz::graphics::engine::FoliageMap;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

std::vector<uint8_t> fileOf(const uint8_t* data, size_t size, int32_t& named)
{
    named = 0;
    if (size >= size_t(FoliageMap::kOffsetTableBytes))
        return std::vector<uint8_t>(data, data + size);
    named = size > 0 ? std::min<int32_t>(data[0], 64) : 0;
    const size_t head = 1 + 4 * size_t(named);
    const size_t streams = size > head ? size - head : 0;
    std::vector<uint8_t> file(size_t(FoliageMap::kOffsetTableBytes) + streams, 0);
    for (int32_t cell = 0; cell < FoliageMap::kCells; ++cell) {
        for (int32_t i = 0; i < 4; ++i) {
            const size_t at = 1 + 4 * size_t(cell) + size_t(i);
            const uint8_t byte = cell < named && at < size ? data[at] : uint8_t(uint32_t(streams) >> (24 - 8 * i));
            file[4 * size_t(cell) + size_t(i)] = byte;
        }
    }
    for (size_t i = 0; i < streams; ++i)
        file[size_t(FoliageMap::kOffsetTableBytes) + i] = data[head + i];
    return file;
}

void exercise(FoliageMap& map, int32_t x, int32_t z, bool raw)
{
    map.prepareCell(x, z, raw, nullptr);
    const FoliageCellRecord* record = map.getRecord(x, z);
    if (record == nullptr)
        std::abort();
    if (map.computeDataSize(x, z) > FoliageCellRecord::kDataBytes)
        std::abort();
    int32_t count = 0;
    for (FoliageInstanceIterator it(map, x, z, false); it.valid(); ++count)
        it.next();
    if (count != map.getInstanceCount(x, z))
        std::abort();
    for (FoliageInstanceIterator it(map, x, z, true); it.valid();)
        if (it.next().m_typeId <= 128)
            std::abort();
    map.removeInstance(x, z, count / 2);
    map.markCellDirty(x, z);
    map.prepareCell(x, z, !raw, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_quiet = [] {
        kz::setLogSink(quiet);
        return true;
    }();
    (void)s_quiet;
    if (size > (4u << 20))
        return 0;
    int32_t named = 0;
    const std::vector<uint8_t> file = fileOf(data, size, named);
    // One map for every input: a load starts it afresh, records included.
    static FoliageMap& map = *new FoliageMap();
    map.loadFromBytes(file.data(), file.size());
    for (int32_t cell = 0; cell < named; ++cell)
        exercise(map, cell % FoliageMap::kCellsPerSide, cell / FoliageMap::kCellsPerSide, (cell & 1) != 0);
    // Up to eight cells named by the last sixteen bytes.
    for (size_t k = 0; k < 8 && 2 * k + 1 < size; ++k) {
        const uint32_t cell = (uint32_t(data[size - 1 - 2 * k]) << 8 | data[size - 2 - 2 * k]) % FoliageMap::kCells;
        exercise(map, int32_t(cell % 128), int32_t(cell / 128), (k & 1) != 0);
    }
    map.trimCellCache();
    return 0;
}
