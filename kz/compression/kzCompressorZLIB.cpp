/*
 * Streams data through zlib with a pair of equally sized working buffers, so neither side has to
 * be in memory as a whole. Each direction runs two nested loops: the outer one refills the input
 * buffer, the inner one calls zlib and writes out what it made until the output buffer is no
 * longer filled. The hint only sets the buffer size, and with it the number of turns, not the
 * stream's format. Once zlib's state is initialised, each way out has to release it.
 */
#include "kz/compression/kzCompressorZLIB.h"

#include "kz/base/kzStream.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace kz::compression {

namespace {

// Input-sized buffers stay within what a stream can hold and never drop to nothing.
constexpr long long kMinInputSizedBuffer = 64;
constexpr long long kMaxInputSizedBuffer = 1 << 30;

int initResult(int zlibResult) {
    return zlibResult == Z_MEM_ERROR ? kResultOutOfMemory : kResultCodecFailed;
}

} // namespace

// Integer division makes steps of 51: 101 gives 1, 102 gives 2 and 255 gives 5. The clamp holds
// values outside 0 to 255 to the same range.
int CompressorZLIB::zlibLevel(int level) { return std::clamp(level / 51, 0, 5); }

int CompressorZLIB::bufferSize(int hint, int inputSize, bool decompressing) {
    if (hint == kHintInputSize) {
        // Computed in 64 bits because doubling can pass the int range. Decompressing 10 bytes asks
        // for 20 and gets 64; 1,500,000,000 bytes ask for twice that and get 1 << 30.
        const long long size = static_cast<long long>(std::max(inputSize, 0)) *
                               (decompressing ? 2 : 1);
        return static_cast<int>(std::clamp(size, kMinInputSizedBuffer, kMaxInputSizedBuffer));
    }
    if (hint <= 126) {
        return 512;
    }
    if (hint <= 190) {
        return 4096;
    }
    if (hint <= 254) {
        return 0x8000;
    }
    return 0x20000;
}

int CompressorZLIB::compress(InputStream& input, OutputStream& output, int level, int hint) {
    // Zeroed fields make zlib use its default allocator.
    z_stream stream{};
    const int init = deflateInit(&stream, zlibLevel(level));
    if (init != Z_OK) {
        return initResult(init);
    }
    const int size = bufferSize(hint, input.getRemaining(), false);
    const std::unique_ptr<unsigned char[]> in(new unsigned char[size]);
    const std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
    for (;;) {
        const int got = std::max(input.read(in.get(), size), 0);
        // A stream that delivers nothing ends the data even if it claims more.
        const bool last = got == 0 || input.getRemaining() <= 0;
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(got);
        // A full output buffer may mean more is waiting, so deflate runs again. Room left over
        // means it has taken all the input or, with Z_FINISH, ended the stream. Empty input also
        // passes here once, which writes a valid empty stream.
        do {
            stream.next_out = out.get();
            stream.avail_out = static_cast<uInt>(size);
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const int produced = size - static_cast<int>(stream.avail_out);
            if (produced > 0 && output.write(out.get(), produced) != produced) {
                deflateEnd(&stream);
                return kResultCompressShortWrite;
            }
        } while (stream.avail_out == 0);
        if (last) {
            break;
        }
    }
    deflateEnd(&stream);
    return output.getRemaining();
}

int CompressorZLIB::decompress(InputStream& input, OutputStream& output, int hint) {
    z_stream stream{};
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        return initResult(init);
    }
    const int size = bufferSize(hint, input.getRemaining(), true);
    const std::unique_ptr<unsigned char[]> in(new unsigned char[size]);
    const std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
    int status = Z_OK;
    int result = 0;
    while (status != Z_STREAM_END && result == 0) {
        const int got = input.read(in.get(), size);
        // Input that ends early leaves the status short of Z_STREAM_END, which the final return
        // turns into a corrupt result.
        if (got <= 0) {
            break;
        }
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = out.get();
            stream.avail_out = static_cast<uInt>(size);
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is deliberately not a failure here. When a turn fills the output exactly
            // and uses up the input, the next call can make no progress and returns it; the loop
            // then ends and more input is read.
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
                result = kResultCorrupt;
                // Leaves only the inner loop; the nonzero result then stops the outer one, so
                // inflateEnd is still reached.
                break;
            }
            if (status == Z_MEM_ERROR) {
                result = kResultOutOfMemory;
                break;
            }
            const int produced = size - static_cast<int>(stream.avail_out);
            if (produced > 0 && output.write(out.get(), produced) != produced) {
                result = kResultDecompressShortWrite;
                break;
            }
        } while (stream.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&stream);
    if (result != 0) {
        return result;
    }
    return status == Z_STREAM_END ? output.getRemaining() : kResultCorrupt;
}

bool CompressorZLIB::isCompressed(const void* data, int length) const {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Only the two header bytes are compared, so a match is a hint and not proof that the rest is
    // a zlib stream.
    return bytes != nullptr && length >= 2 && bytes[0] == 'x' && bytes[1] == '^';
}

} // namespace kz::compression
