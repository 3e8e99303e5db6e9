/*
 * Reads and assembles the baked mesh format: four texture coordinate floats, a fixed number of
 * rows of records, then a box, all little-endian. A record either carries its own vertex and index
 * blocks or points at a mesh in an earlier row. parse only notes where the blocks lie and leaves
 * them packed, while assembleBakedMeshFile compresses them as it writes. The field order in
 * readBakedRecord and in the writing loop must change together.
 */
#include "kz/graphics/engine/kzBakedMeshFile.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/compression/kzCompressorZLIB.h"

#include <cstdio>

namespace kz::graphics::engine {

namespace {

// CompressorZLIB's level for zlib level 2 (its levels are zlib's times 51).
constexpr int kBakedZlibLevel = 102;

// Returns false in every case, so parse can report and fail in one statement. Row and record count
// from 0.
bool refuseBakedFile(String& error, const char* reason, int32_t row, size_t record)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s (row %d, record %zu)", reason, row, record);
    error = text;
    return false;
}

// A block's size and place; the reader steps over its bytes.
bool readBakedBlock(ByteReader& in, uint32_t& offset, uint32_t& size)
{
    const int32_t stored = in.i32();
    if (!in.ok() || stored < 0 || !in.need(stored))
        return false;
    // The offset is the reader's position in the parsed bytes, so it is of use only together with
    // that same buffer.
    offset = static_cast<uint32_t>(in.position());
    size = static_cast<uint32_t>(stored);
    return in.skip(stored);
}

bool readBakedRecord(ByteReader& in, BakedMeshRecord& record)
{
    record.m_shaderHash = in.u32();
    if (!in.string(record.m_shaderName, 2, String::kMaxLength))
        return false;
    record.m_near = in.f32();
    record.m_far = in.f32();
    record.m_duplicate = in.u8() == 1;
    // Checked before branching, as a flag from a failed read says nothing about which layout
    // follows.
    if (!in.ok())
        return false;
    if (record.m_duplicate) {
        record.m_row = in.i32();
        record.m_index = in.i32();
        return in.ok();
    }
    return readBakedBlock(in, record.m_vertexOffset, record.m_vertexSize) &&
           readBakedBlock(in, record.m_indexOffset, record.m_indexSize);
}

bool writeBakedBlock(ByteWriter& out, const std::vector<uint8_t>& raw)
{
    // An empty block is just the size 0, with no zlib data after it; readBakedBlock accepts that
    // as size 0.
    if (raw.empty()) {
        out.i32(0);
        return true;
    }
    compression::CompressorZLIB zlib;
    int result = 0;
    unsigned char* packed =
        zlib.compressToNewBuffer(raw.data(), static_cast<int>(raw.size()), result, kBakedZlibLevel, compression::kHintInputSize);
    if (packed == nullptr)
        return false;
    // The size written is the packed one, which lets the reader step over the block without
    // unpacking it.
    out.i32(result).bytes(packed, result);
    zlib.free(packed);
    return true;
}

} // namespace

// After a refusal the rows read so far stay filled, so the contents count only when this returns
// true.
bool BakedMeshFile::parse(const uint8_t* data, int32_t size, String& error)
{
    ByteReader in(data, size, ByteOrder::Little);
    for (float& value : m_texCoords)
        value = in.f32();
    for (int32_t row = 0; row < kRowCount; ++row) {
        std::vector<BakedMeshRecord>& records = m_rows[row];
        // The count is one byte, so even damaged input makes at most 255 records before the check
        // below.
        records.assign(in.u8(), BakedMeshRecord());
        if (!in.ok())
            return refuseBakedFile(error, "ends inside the row counts", row, 0);
        for (size_t i = 0; i < records.size(); ++i) {
            BakedMeshRecord& record = records[i];
            if (!readBakedRecord(in, record))
                return refuseBakedFile(error, "a name or block runs past the end", row, i);
            if (!record.m_duplicate)
                continue;
            // Only lower rows are complete at this point, and the rule also rules out loops. Row 2
            // may repeat from rows 0 and 1; row 0 can repeat nothing.
            if (record.m_row < 0 || record.m_row >= row)
                return refuseBakedFile(error, "repeats a row not below its own", row, i);
            // The index counts only records that add a mesh: in a row of 3 records where 2 do, 0
            // and 1 pass and 2 is refused.
            int32_t held = 0;
            for (const BakedMeshRecord& earlier : m_rows[record.m_row])
                held += earlier.addsMesh() ? 1 : 0;
            if (record.m_index < 0 || record.m_index >= held)
                return refuseBakedFile(error, "repeats a mesh its row does not hold", row, i);
        }
    }
    in.readVector(m_minimum);
    in.readVector(m_maximum);
    if (!in.ok())
        return refuseBakedFile(error, "ends inside the box", kRowCount, 0);
    return true;
}

bool assembleBakedMeshFile(const float (&texCoords)[4], const std::vector<BakedMeshGroupOut> (&rows)[5],
                           const Vector3<float>& minimum, const Vector3<float>& maximum,
                           std::vector<uint8_t>& bytes, String& error)
{
    MemoryStream stream(4096, true, BaseStream::FLAG_BINARY);
    {
        ByteWriter out(stream, ByteOrder::Little);
        out.f32s(texCoords, 4);
        for (int32_t row = 0; row < BakedMeshFile::kRowCount; ++row) {
            // The count is stored in one byte; 256 would be written as 0, and the reader would
            // take the first record for the next row's count.
            if (rows[row].size() > 255) {
                char text[96];
                std::snprintf(text, sizeof text, "row %d has %zu meshes, more than a file row holds", row, rows[row].size());
                error = text;
                return false;
            }
            out.u8(static_cast<uint8_t>(rows[row].size()));
            for (const BakedMeshGroupOut& group : rows[row]) {
                out.u32(group.m_shaderHash).string(*group.m_shaderName, 2).f32(group.m_near).f32(group.m_far);
                // A negative row marks a group with blocks of its own. m_vertices and m_indices
                // are followed only then, but m_shaderName must be set for both kinds.
                if (group.m_duplicateRow >= 0) {
                    out.u8(1).i32(group.m_duplicateRow).i32(group.m_duplicateIndex);
                    continue;
                }
                out.u8(0);
                if (!writeBakedBlock(out, *group.m_vertices) || !writeBakedBlock(out, *group.m_indices)) {
                    error = "a block does not compress";
                    return false;
                }
            }
        }
        out.vector(minimum).vector(maximum);
        if (!out.ok()) {
            error = "the file does not assemble";
            return false;
        }
    }
    // Assigned only on success; each refusal above leaves the caller's bytes as they were.
    bytes.assign(stream.getData(), stream.getData() + stream.getSize());
    return true;
}

} // namespace kz::graphics::engine
