/*
 * Decodes framed LZX data in memory by running libmspack's stream decoder over callbacks instead
 * of files. scanFrames walks the chunk headers first and yields the payloads and the total size.
 * decode then checks that total against the capacity, and the decoder pulls payload bytes through
 * readChunks and pushes output through writeBlock. The chunk list points into the source buffer,
 * which must therefore outlive it.
 */
#include "platform/xcompress/xcLzx.h"

#include <mspack.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// libmspack's LZX decoder is not part of its public header; these are its entry points.
extern "C" {
// C linkage carries no parameter types, so a declaration that differs from the library's,
// including the width of off_t, would still link.
struct lzxd_stream;
lzxd_stream* lzxd_init(mspack_system* system, mspack_file* input, mspack_file* output,
                       int window_bits, int reset_interval, int input_buffer_size,
                       off_t output_length, char is_delta);
int lzxd_decompress(lzxd_stream* lzx, off_t out_bytes);
void lzxd_free(lzxd_stream* lzx);
}

namespace platform::xcompress::lzx {

namespace {

constexpr int kInputBufferSize = 4096;

// The decoder's input: the chunk payloads back to back, headers left out.
struct ChunkReader {
    const std::vector<Chunk>* chunks;
    std::size_t index;
    std::size_t offset;
};

// The decoder's output: a bounded memory block.
struct BlockWriter {
    unsigned char* data;
    std::size_t capacity;
    std::size_t written;
};

// One request may span several chunks. With payloads of 3000 and 2000 bytes, a request for 4096
// takes 3000 and then 1096, and the next one gets the remaining 904. After the last chunk it
// returns 0, which means end of input.
int readChunks(mspack_file* file, void* buffer, int bytes) {
    auto* reader = reinterpret_cast<ChunkReader*>(file);
    auto* target = static_cast<unsigned char*>(buffer);
    int delivered = 0;
    while (delivered < bytes && reader->index < reader->chunks->size()) {
        const Chunk& chunk = (*reader->chunks)[reader->index];
        const std::size_t take = std::min<std::size_t>(chunk.size - reader->offset,
                                                       static_cast<std::size_t>(bytes - delivered));
        std::memcpy(target + delivered, chunk.data + reader->offset, take);
        delivered += static_cast<int>(take);
        reader->offset += take;
        if (reader->offset == chunk.size) {
            ++reader->index;
            reader->offset = 0;
        }
    }
    return delivered;
}

int writeBlock(mspack_file* file, void* buffer, int bytes) {
    auto* writer = reinterpret_cast<BlockWriter*>(file);
    if (bytes <= 0) {
        return 0;
    }
    const std::size_t take =
        std::min<std::size_t>(static_cast<std::size_t>(bytes), writer->capacity - writer->written);
    std::memcpy(writer->data + writer->written, buffer, take);
    writer->written += take;
    // A count below the one asked for makes the decoder stop with a write error, which decode
    // reports as CorruptData.
    return static_cast<int>(take);
}

// The decoder opens, seeks and reports nothing; these only fill the table.
mspack_file* openNothing(mspack_system*, const char*, int) { return nullptr; }
void closeNothing(mspack_file*) {}
int seekNothing(mspack_file*, off_t, int) { return -1; }
off_t tellNothing(mspack_file*) { return -1; }
void messageNothing(mspack_file*, const char*, ...) {}
void* allocate(mspack_system*, std::size_t bytes) { return std::malloc(bytes); }
void release(void* pointer) { std::free(pointer); }
// libmspack passes the source first, the reverse of memcpy.
void copyBytes(void* source, void* destination, std::size_t bytes) {
    std::memcpy(destination, source, bytes);
}

unsigned readBigEndian16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

} // namespace

Result scanFrames(const unsigned char* source, std::size_t sourceSize, std::vector<Chunk>* chunks,
                  std::size_t* total) {
    std::size_t position = 0;
    std::size_t sum = 0;
    bool shortFrameSeen = false;
    chunks->clear();
    while (position < sourceSize) {
        std::size_t frameSize = kFrameSize;
        std::size_t payload = 0;
        // The marker cannot be mistaken for a full frame from this encoder: such a payload is at
        // most 32784 bytes (0x8010), so its first byte never reaches 0xFF.
        if (source[position] == 0xFF) {
            if (sourceSize - position < 5) {
                return Result::CorruptData;
            }
            frameSize = readBigEndian16(source + position + 1);
            payload = readBigEndian16(source + position + 3);
            position += 5;
        } else {
            if (sourceSize - position < 2) {
                return Result::CorruptData;
            }
            payload = readBigEndian16(source + position);
            position += 2;
        }
        // Tested before the other checks, so an end mark may follow a short frame, and whatever
        // comes after it is ignored.
        if (frameSize == 0 || payload == 0) {
            break;
        }
        // The decoder sizes frames from the total, so only the last one may be short.
        if (frameSize > kFrameSize || shortFrameSeen || payload > sourceSize - position) {
            return Result::CorruptData;
        }
        shortFrameSeen = frameSize < kFrameSize;
        chunks->push_back({source + position, payload, frameSize});
        // For 40000 bytes, a full frame adds 32768 and a short one headed FF 1C 40 adds 7232.
        sum += frameSize;
        position += payload;
    }
    *total = sum;
    return Result::Ok;
}

Result decode(const unsigned char* source, std::size_t sourceSize, unsigned char* destination,
              std::size_t* destinationSize) {
    std::vector<Chunk> chunks;
    std::size_t total = 0;
    const Result framing = scanFrames(source, sourceSize, &chunks, &total);
    if (framing != Result::Ok) {
        return framing;
    }
    if (total > *destinationSize) {
        return Result::BufferTooSmall;
    }
    // With nothing to decode, the destination may be null, so it returns before any callback could
    // touch it.
    if (total == 0) {
        *destinationSize = 0;
        return Result::Ok;
    }

    mspack_system system{};
    system.open = openNothing;
    system.close = closeNothing;
    system.read = readChunks;
    system.write = writeBlock;
    system.seek = seekNothing;
    system.tell = tellNothing;
    system.message = messageNothing;
    system.alloc = allocate;
    system.free = release;
    system.copy = copyBytes;
    system.null_ptr = nullptr;

    ChunkReader reader{&chunks, 0, 0};
    // Bounded by the announced total, not by the caller's possibly larger capacity.
    BlockWriter writer{destination, total, 0};
    // The stream keeps pointers to system, reader and writer, so all three must live until
    // lzxd_free. The first 0 means no periodic resets, the last one no delta format. The window
    // size is valid, which leaves failed allocation as the reason for null.
    lzxd_stream* stream = lzxd_init(&system, reinterpret_cast<mspack_file*>(&reader),
                                    reinterpret_cast<mspack_file*>(&writer), kWindowBits, 0,
                                    kInputBufferSize, static_cast<off_t>(total), 0);
    if (stream == nullptr) {
        return Result::OutOfMemory;
    }
    const int status = lzxd_decompress(stream, static_cast<off_t>(total));
    // Freed before the status is examined, so each return below leaves no stream behind.
    lzxd_free(stream);
    if (status == MSPACK_ERR_NOMEMORY) {
        return Result::OutOfMemory;
    }
    if (status != MSPACK_ERR_OK || writer.written != total) {
        return Result::CorruptData;
    }
    *destinationSize = total;
    return Result::Ok;
}

} // namespace platform::xcompress::lzx
