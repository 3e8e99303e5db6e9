/*
 * Packs a whole input into one LZX block behind an eight-byte header holding the two sizes, and
 * unpacks it again. Compression gets the input as one contiguous block, runs the codec into a
 * scratch buffer, and writes header and payload only once the packed size is known. Both ways of
 * decompressing pass through the same three steps in order: readHeader checks the sizes,
 * framingMatches compares them with the codec's own framing, and decodeExactly does the decoding.
 * They differ in where the bytes live: one copies between streams through heap buffers, the other
 * works directly on the caller's memory.
 */
#include "kz/compression/kzCompressorLZX.h"

#include "kz/base/kzStream.h"
#include "kz/compression/kzBlockStream.h"
#include "platform/xcompress/xcCodec.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace kz::compression {

namespace xc = platform::xcompress;

namespace {

constexpr int kHeaderSize = 8;

// Keeps running out of memory apart from other codec failures, so a caller can tell a shortage
// from a codec that refused the work.
int toResult(xc::Result result) {
    return result == xc::Result::OutOfMemory ? kResultOutOfMemory : kResultCodecFailed;
}

// Whether the codec's framing announces exactly the size the header gave. Checked before a buffer
// of that size is taken, so a lying header cannot size it.
bool framingMatches(const unsigned char* packed, int packedSize, int expected) {
    // The expected size has already passed readHeader, so it is not negative and the cast to an
    // unsigned type keeps its value.
    std::size_t announced = 0;
    return xc::getDecompressedSize(packed, static_cast<std::size_t>(packedSize), &announced) ==
               xc::Result::Ok &&
           announced == static_cast<std::size_t>(expected);
}

// Decodes packed bytes whose framing announces `expected` bytes into the destination.
int decodeExactly(const unsigned char* packed, int packedSize, int expected,
                  unsigned char* destination) {
    xc::DecompressionContext* context = nullptr;
    const xc::Result created = xc::createDecompressionContext(xc::Codec::Default, &context);
    if (created != xc::Result::Ok) {
        return toResult(created);
    }
    // Goes in as the room at the destination and comes back as the number of bytes decoded.
    std::size_t produced = static_cast<std::size_t>(expected);
    const xc::Result result = xc::decompress(context, destination, &produced, packed,
                                             static_cast<std::size_t>(packedSize));
    // Released before the result is looked at, so the failing returns below do not leak the
    // context.
    xc::destroyDecompressionContext(context);
    if (result == xc::Result::OutOfMemory) {
        return kResultOutOfMemory;
    }
    // Unlike toResult, a decoding failure other than memory is blamed on the data and reported as
    // corrupt.
    return result == xc::Result::Ok ? static_cast<int>(produced) : kResultCorrupt;
}

// The two sizes, read as the stream's 32-bit integers; false when they cannot be right.
bool readHeader(ByteReader& input, int& uncompressed, int& packed) {
    if (!input.need(kHeaderSize)) {
        return false;
    }
    uncompressed = input.i32();
    packed = input.i32();
    // Negative sizes are refused first, because both values are later used as allocation sizes and
    // cast to unsigned types.
    return uncompressed >= 0 && packed >= 0 && input.need(packed);
}

} // namespace

int CompressorLZX::compress(InputStream& input, OutputStream& output, int, int) {
    int size = std::max(input.getRemaining(), 0);
    int available = 0;
    const unsigned char* data = input.getReadBuffer(available);
    std::unique_ptr<unsigned char[]> gathered;
    // A direct buffer is used only when it covers everything that remains; one holding 4 KB of a
    // 10 KB input is passed over and the bytes are gathered instead.
    if (size > 0 && (data == nullptr || available < size)) {
        // Not a memory stream: the codec needs the whole input in one block.
        gathered.reset(new unsigned char[size]);
        // The size becomes what was really read, so the header and the codec both work with the
        // delivered count.
        size = ByteReader(input).bytes(gathered.get(), size);
        data = gathered.get();
    }

    // The size is widened before doubling, so a large int cannot overflow. An input of 1000 bytes
    // gets at least 2016 bytes of room, and an empty one still gets 16.
    const std::size_t capacity = std::max(2 * static_cast<std::size_t>(size) + 16,
                                          xc::compressBound(static_cast<std::size_t>(size)));
    const std::unique_ptr<unsigned char[]> packed(new unsigned char[capacity]);
    xc::CompressionContext* context = nullptr;
    const xc::Result created = xc::createCompressionContext(xc::Codec::Default, &context);
    if (created != xc::Result::Ok) {
        return toResult(created);
    }
    // Tells the codec how much room there is, and afterwards holds the packed length.
    std::size_t packedSize = capacity;
    const xc::Result result =
        xc::compress(context, packed.get(), &packedSize, data, static_cast<std::size_t>(size));
    xc::destroyCompressionContext(context);
    if (result != xc::Result::Ok) {
        return toResult(result);
    }
    // The return value is the payload plus the header in an int, so the largest payload accepted
    // is INT_MAX - 8.
    if (packedSize > static_cast<std::size_t>(INT_MAX - kHeaderSize)) {
        return kResultCodecFailed;
    }
    // Gathering has already moved the input past its data; reading through the direct buffer has
    // not, so the position is advanced here.
    if (!gathered) {
        input.seekRead(size, BaseStream::SEEK_FROM_CURRENT);
    }

    // The sizes follow the output's byte order, always as binary integers.
    unsigned char header[kHeaderSize];
    ByteWriter(header, kHeaderSize, output.isByteSwap() ? ByteOrder::Swapped : ByteOrder::Little)
        .i32(size)
        .i32(static_cast<int>(packedSize));
    const int packedInt = static_cast<int>(packedSize);
    if (output.write(header, kHeaderSize) != kHeaderSize ||
        (packedInt > 0 && output.write(packed.get(), packedInt) != packedInt)) {
        return kResultCompressShortWrite;
    }
    return packedInt + kHeaderSize;
}

int CompressorLZX::decompress(InputStream& input, OutputStream& output, int) {
    int uncompressed = 0;
    int packedSize = 0;
    ByteReader in(input);
    if (!readHeader(in, uncompressed, packedSize)) {
        return kResultCorrupt;
    }
    const std::unique_ptr<unsigned char[]> packed(new unsigned char[std::max(packedSize, 1)]);
    if (in.bytes(packed.get(), packedSize) != packedSize) {
        return kResultCorrupt;
    }
    if (!framingMatches(packed.get(), packedSize, uncompressed)) {
        return kResultCorrupt;
    }
    const std::unique_ptr<unsigned char[]> plain(new unsigned char[std::max(uncompressed, 1)]);
    const int produced = decodeExactly(packed.get(), packedSize, uncompressed, plain.get());
    // Errors and byte counts share one int, which works only while the failure codes are negative.
    if (produced < 0) {
        return produced;
    }
    if (produced > 0 && output.write(plain.get(), produced) != produced) {
        return kResultDecompressShortWrite;
    }
    return produced;
}

int CompressorLZX::decompressToBuffer(const void* source, int length, void* destination,
                                      int capacity, int) {
    if (source == nullptr || length < kHeaderSize) {
        return kResultCorrupt;
    }
    ByteReader input(source, length);
    int uncompressed = 0;
    int packedSize = 0;
    if (!readHeader(input, uncompressed, packedSize)) {
        return kResultCorrupt;
    }
    // An empty result needs no destination, so null is accepted when the header says 0. A header
    // of 300 against a capacity of 256 is refused here, before anything is decoded.
    if (uncompressed > capacity || (uncompressed > 0 && destination == nullptr)) {
        return kResultDestinationTooSmall;
    }
    const auto* packed = static_cast<const unsigned char*>(source) + kHeaderSize;
    if (!framingMatches(packed, packedSize, uncompressed)) {
        return kResultCorrupt;
    }
    return decodeExactly(packed, packedSize, uncompressed,
                         static_cast<unsigned char*>(destination));
}

} // namespace kz::compression
