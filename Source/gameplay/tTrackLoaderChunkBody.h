#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"

#include <cstdint>

namespace track_loader_chunk {

// Writes a chunk whose body `fill` builds: the id, the body's size as u32, then the body, in the
// files' byte order. Answers the body size.
template <typename Fill>
int writeChunk(kz::ByteWriter& out, const char (&id)[5], Fill&& fill)
{
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    stream.setByteSwap(true);
    {
        kz::ByteWriter body(stream, kz::ByteOrder::Swapped);
        fill(body);
    }
    const int size = stream.getSize();
    out.bytes(id, 4).u32(static_cast<uint32_t>(size)).bytes(stream.getData(), size);
    return size;
}

// The size check that ends a chunk: true when the fields ended exactly `size` bytes after `start`;
// otherwise false, with the stream moved on to that end when it stopped short.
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

} // namespace track_loader_chunk
