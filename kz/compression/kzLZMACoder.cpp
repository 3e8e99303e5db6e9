/*
 * Decodes raw LZMA data from a reader to a writer through two fixed buffers, and supplies the
 * memory-backed reader and writer. The dictionary size is bounded before the decoder allocates,
 * then one loop refills input, decodes a piece and writes it until the size is reached, the end
 * marker is found or something fails.
 */
#include "kz/compression/kzLZMACoder.h"

#include "LzmaDec.h"
#include "kz/compression/kzLZMAHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kz::compression {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
// The decoder's own lower bound for its dictionary.
constexpr unsigned long long kMinDictionary = 1 << 12;

void* heapAlloc(void*, size_t size) { return std::malloc(size); }
void heapFree(void*, void* address) { std::free(address); }

} // namespace

ISzAlloc g_lzmaHeap = {heapAlloc, heapFree};

std::size_t MemoryLZMAReader::read(void* buffer, std::size_t size) {
    const std::size_t take = std::min(size, m_remaining);
    // Null data was given a remaining size of 0 by the constructor, so this also keeps memcpy away
    // from a null pointer.
    if (take > 0) {
        std::memcpy(buffer, m_data, take);
        m_data += take;
        m_remaining -= take;
    }
    return take;
}

std::size_t MemoryLZMAWriter::write(const void* data, std::size_t size) {
    const std::size_t take = std::min(size, m_remaining);
    if (take > 0) {
        std::memcpy(m_data, data, take);
        m_data += take;
        m_remaining -= take;
    }
    // A count below the size offered is how the decoding loop learns that the block is full.
    return take;
}

unsigned long long decoderDictionarySize(unsigned long long requested, unsigned long long size) {
    unsigned long long limit = kLZMAMaxDictionary;
    if (size != kLZMAUnknownSize) {
        // A request for 8 MiB with a known size of 10,000 gives 10,000, and a size of 100 gives
        // 4096. With the size unknown only the general maximum applies.
        limit = std::min(limit, std::max(size, kMinDictionary));
    }
    return std::min(requested, limit);
}

int decodeLZMAData(const unsigned char* properties, unsigned long long size, LZMAReader& reader,
                   LZMAWriter& writer) {
    const bool sizeKnown = size != kLZMAUnknownSize;
    Byte props[kLZMAPropertiesSize];
    std::memcpy(props, properties, sizeof(props));
    const unsigned long long requested = props[1] | (props[2] << 8) | (props[3] << 16) |
                                         (static_cast<unsigned long long>(props[4]) << 24);
    const unsigned long long dictionary = decoderDictionarySize(requested, size);
    for (int i = 0; i < 4; ++i) {
        // Puts the bounded size back in little-endian order, in the local copy, since the decoder
        // takes its allocation size from these bytes.
        props[1 + i] = static_cast<Byte>(dictionary >> (8 * i));
    }

    CLzmaDec state;
    LzmaDec_Construct(&state);
    SRes result = LzmaDec_Allocate(&state, props, kLZMAPropertiesSize, &g_lzmaHeap);
    if (result != SZ_OK) {
        return result;
    }
    const std::unique_ptr<Byte[]> in(new Byte[kBufferSize]);
    const std::unique_ptr<Byte[]> out(new Byte[kBufferSize]);
    LzmaDec_Init(&state);
    std::size_t inPosition = 0;
    std::size_t inSize = 0;
    unsigned long long left = size;
    for (;;) {
        // Refilled only when used up, because the decoder may stop partway when its output piece
        // is full.
        if (inPosition == inSize) {
            inSize = std::min(reader.read(in.get(), kBufferSize), kBufferSize);
            inPosition = 0;
        }
        SizeT inProcessed = inSize - inPosition;
        SizeT outProcessed = kBufferSize;
        ELzmaFinishMode finish = LZMA_FINISH_ANY;
        // The piece that reaches the stated size is decoded as the last one, so that data running
        // on past it fails also when the size is a whole number of pieces.
        if (sizeKnown && outProcessed >= left) {
            outProcessed = static_cast<SizeT>(left);
            finish = LZMA_FINISH_END;
        }
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        result = LzmaDec_DecodeToBuf(&state, out.get(), &outProcessed, in.get() + inPosition,
                                     &inProcessed, finish, &status);
        inPosition += inProcessed;
        if (sizeKnown) {
            left -= outProcessed;
        }
        // Written before the result is checked, so bytes decoded ahead of an error still reach the
        // writer.
        if (outProcessed > 0 && writer.write(out.get(), outProcessed) != outProcessed) {
            result = SZ_ERROR_WRITE;
            break;
        }
        if (result != SZ_OK || (sizeKnown && left == 0)) {
            break;
        }
        // No progress either way means the input has run out. With a known size bytes are still
        // owed, so that is an error; otherwise only the end marker makes it a proper end.
        if (inProcessed == 0 && outProcessed == 0) {
            if (sizeKnown || status != LZMA_STATUS_FINISHED_WITH_MARK) {
                result = SZ_ERROR_DATA;
            }
            break;
        }
    }
    LzmaDec_Free(&state, &g_lzmaHeap);
    // The SDK's codes are returned unchanged; the kLZMA constants have the same numbers.
    return result;
}

} // namespace kz::compression
