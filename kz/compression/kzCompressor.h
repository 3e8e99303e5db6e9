#pragma once

namespace kz {
class InputStream;
class OutputStream;
class MemoryStream;
} // namespace kz

namespace kz::compression {

// Results of the compressors. Zero and above are byte counts.
constexpr int kResultCodecFailed = -1000;         // initialising the codec or encoding failed
constexpr int kResultOutOfMemory = -1001;         // the codec ran out of memory
constexpr int kResultDestinationTooSmall = -1002; // compressToBuffer: destination too small
constexpr int kResultCompressShortWrite = -1003;  // the output took fewer bytes while compressing
constexpr int kResultNoData = -1004;              // compressToNewBuffer without data
constexpr int kResultFirstReserved = -1005;       // the first reserved operation
constexpr int kResultCorrupt = -3;                // corrupt or truncated compressed data
constexpr int kResultDecompressShortWrite = -5;   // the output took fewer bytes while decompressing
constexpr int kResultSecondReserved = -6;         // the second reserved operation

// Level arguments run from 0 to 255; 255 asks for the strongest setting.
constexpr int kLevelStrongest = 255;
// The hint that sizes zlib's working buffers by the input.
constexpr int kHintInputSize = 255;

// The engine's one interface for compressing between streams or memory buffers. The memory forms
// are built on the stream forms. Compressors keep no state between calls and log nothing: every
// failure is a result code.
class Compressor {
public:
    virtual ~Compressor() = default;

    // Compresses what remains of input onto output.
    virtual int compress(InputStream& input, OutputStream& output, int level, int hint) = 0;
    // A buffer from alloc holding the compressed bytes (release it with free), or null when the
    // result is not positive; result gets the compress result, or kResultNoData for null data.
    virtual unsigned char* compressToNewBuffer(const void* data, int length, int& result,
                                               int level, int hint);
    // Compresses into the caller's buffer; kResultDestinationTooSmall when it is too small.
    virtual int compressToBuffer(const void* data, int length, void* destination, int capacity,
                                 int level, int hint);

    // Decompresses what remains of input onto output.
    virtual int decompress(InputStream& input, OutputStream& output, int hint) = 0;
    // As compressToNewBuffer, for decompression: no buffer when the result is below 1.
    virtual unsigned char* decompressToNewBuffer(const void* data, int length, int& result,
                                                 int hint);
    // Decompresses into the caller's buffer, from its start.
    virtual int decompressToBuffer(const void* source, int length, void* destination,
                                   int capacity, int hint);

    // Reserved for operations no kind supports.
    virtual int reservedFirst(void* data, int length);
    virtual int reservedSecond(void* data, int length);

    // Whether the data looks like this kind's output.
    virtual bool isCompressed(const void* data, int length) const = 0;

    // Memory handed to callers by the *ToNewBuffer forms.
    virtual void free(void* buffer);
    virtual void* alloc(int size);

    // "zlib", "lzma" or "lzx".
    virtual const char* name() const = 0;

private:
    unsigned char* copyToNewBuffer(MemoryStream& output, int result);
};

} // namespace kz::compression
