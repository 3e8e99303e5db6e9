/*
 * Collects the nine header bytes, asking again whenever the reader gives fewer than wanted, then
 * hands the properties and size to decodeLZMAData for the rest.
 */
#include "kz/compression/kzDecodeLZMA.h"

#include <algorithm>

namespace kz::file {

using namespace kz::compression;

int decodeLZMA(LZMAReader& reader, LZMAWriter& writer) {
    constexpr std::size_t kHeaderSize = kLZMAPropertiesSize + 4;
    unsigned char header[kHeaderSize];
    std::size_t got = 0;
    while (got < kHeaderSize) {
        const std::size_t piece = reader.read(header + got, kHeaderSize - got);
        if (piece == 0) {
            return kLZMAInputEnd;
        }
        got += std::min(piece, kHeaderSize - got);
    }
    // Bytes 00 01 00 00 give 256. The top byte is widened first so 0x80 and above cannot turn
    // negative.
    const unsigned long long size = header[5] | (header[6] << 8) | (header[7] << 16) |
                                    (static_cast<unsigned long long>(header[8]) << 24);
    return decodeLZMAData(header, size == 0xFFFFFFFFu ? kLZMAUnknownSize : size, reader, writer);
}

} // namespace kz::file
