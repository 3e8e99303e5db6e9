#pragma once

// Chunk bodies of the small chunks and the manager chunks: each is read through a reader of its
// own that ends with the body, and written into a memory stream first so that its size is exact.

#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"

#include <cstdint>
#include <vector>

namespace track_loader_bodies {

// Consumes the rest of a body unread (a dry run's skip).
inline int skipBody(kz::ByteReader& body)
{
    body.skip(body.remaining());
    return TrackLoader::kOk;
}

// Runs read over the chunk's body alone; the chunk stream moves past the body whatever the
// reader does, so a reader never runs into the next chunk. kFormatError for a body that is not
// all there, a reader's failure, or (checked) a reader that did not use exactly the body.
template <class Read>
int readBody(const char* id, kz::ByteReader& in, int32_t size, bool checked, Read&& read)
{
    if (size < 0 || in.remaining() < size) {
        KZ_LOG_WARNING("Chunk %.4s: a body of %d bytes does not fit the file \n", id, size);
        return TrackLoader::kFormatError;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (in.bytes(bytes.data(), size) != size)
        return TrackLoader::kFormatError;
    kz::ByteReader body(bytes.data(), size, in.order());
    const int result = read(body);
    if (result != TrackLoader::kOk || !checked)
        return result;
    if (!body.ok() || body.position() != size) {
        KZ_LOG_WARNING("Chunk %.4s: %d of its %d bytes were read \n", id, body.ok() ? body.position() : size + 1, size);
        return TrackLoader::kFormatError;
    }
    return TrackLoader::kOk;
}

// Writes the chunk whose body write produces (the id, the body's size, the body) and answers the
// body's size; an empty body is written only when whenEmpty is set.
template <class Write>
int writeChunk(kz::ByteWriter& out, const char* id, bool whenEmpty, Write&& write)
{
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    stream.setByteSwap(true);
    {
        kz::ByteWriter body(stream, kz::ByteOrder::Swapped);
        write(body);
        body.sync();
    }
    const int size = stream.getSize();
    if (size == 0 && !whenEmpty)
        return 0;
    out.bytes(id, 4).i32(size);
    if (size > 0)
        out.bytes(stream.getData(), size);
    return size;
}

// The size check that ends a chunk read in place: true when the fields ended exactly `size` bytes
// after `start`; otherwise false, with the stream moved on to that end when it stopped short.
inline bool endsAtSize(kz::ByteReader& in, int start, int32_t size)
{
    // A size from the file may point past any stream: the end is reckoned without overflow.
    const long long end = static_cast<long long>(start) + size;
    const long long at = in.position();
    if (at == end)
        return true;
    if (at < end && end - at <= in.remaining())
        in.skip(static_cast<int>(end - at));
    return false;
}

} // namespace track_loader_bodies
