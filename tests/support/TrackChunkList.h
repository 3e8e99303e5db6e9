#pragma once

// The chunks of a decoded track chunk stream: id and body size, in file order, read with the
// engine's byte reader in the files' byte order.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

struct TrackChunk {
    std::string id;
    int32_t size = 0;
};

// The chunks up to and with END0. `whole` tells whether the stream is exactly that run: every
// size within the stream, END0 last and nothing after it.
inline std::vector<TrackChunk> listTrackChunks(const std::vector<unsigned char>& chunks, bool& whole)
{
    std::vector<TrackChunk> out;
    whole = false;
    kz::ByteReader in(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
    while (in.remaining() >= 8) {
        char id[4];
        in.bytes(id, 4);
        const int32_t size = in.i32();
        out.push_back({std::string(id, 4), size});
        if (size < 0 || size > in.remaining() || !in.skip(size))
            return out;
        if (out.back().id == "END0") {
            whole = in.remaining() == 0;
            return out;
        }
    }
    return out;
}

inline std::vector<std::string> trackChunkIds(const std::vector<TrackChunk>& chunks)
{
    std::vector<std::string> ids;
    for (const TrackChunk& chunk : chunks)
        ids.push_back(chunk.id);
    return ids;
}

// What a writer puts out (at most 8 KiB), in the files' byte order.
template <typename Write>
std::vector<unsigned char> writtenTrackBytes(Write&& write)
{
    std::vector<unsigned char> out(8192);
    kz::ByteWriter writer(out.data(), static_cast<int>(out.size()), kz::ByteOrder::Swapped);
    write(writer);
    EXPECT_TRUE(writer.ok());
    out.resize(static_cast<size_t>(writer.position()));
    return out;
}

} // namespace zvtest
