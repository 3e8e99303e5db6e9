#pragma once

#include <cstddef>

// The LZMA decoding loop shared by the LZMA compressor and the pack reader's entry decoding, with
// the sources and sinks it reads from and writes to.
namespace kz::compression {

// Result codes of the LZMA coder.
constexpr int kLZMAOk = 0;
constexpr int kLZMADataError = 1;   // corrupt or truncated data
constexpr int kLZMAMemoryError = 2;
constexpr int kLZMAUnsupported = 4; // property byte out of range
constexpr int kLZMAInputEnd = 6;    // the header is cut short
constexpr int kLZMAWriteError = 9;  // the writer took fewer bytes than offered

constexpr int kLZMAPropertiesSize = 5;
// An unpacked size that is not known: the data ends with an end marker.
constexpr unsigned long long kLZMAUnknownSize = ~0ull;

class LZMAReader {
public:
    virtual ~LZMAReader() = default;
    // Up to size bytes; 0 at the end.
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
};

class LZMAWriter {
public:
    virtual ~LZMAWriter() = default;
    // Returns the bytes taken.
    virtual std::size_t write(const void* data, std::size_t size) = 0;
};

// Hands out a memory block, at most what remains of it.
class MemoryLZMAReader : public LZMAReader {
public:
    MemoryLZMAReader(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_remaining(data != nullptr ? size : 0) {}
    std::size_t read(void* buffer, std::size_t size) override;
    std::size_t getRemaining() const { return m_remaining; }

private:
    const unsigned char* m_data;
    std::size_t m_remaining;
};

// Copies into a memory block and advances; takes no more than the block's room.
class MemoryLZMAWriter : public LZMAWriter {
public:
    MemoryLZMAWriter(void* data, std::size_t capacity)
        : m_data(static_cast<unsigned char*>(data)), m_remaining(data != nullptr ? capacity : 0) {}
    std::size_t write(const void* data, std::size_t size) override;
    std::size_t getRemaining() const { return m_remaining; }

private:
    unsigned char* m_data;
    std::size_t m_remaining;
};

// The most dictionary the decoder reserves, far above the 128 KiB the coder's levels and the
// network streams encode with.
constexpr unsigned long long kLZMAMaxDictionary = 1ull << 26;

// The dictionary the decoder reserves for data whose properties ask for `requested` bytes: never
// more than a known size needs (the decoder looks back no further than what it has produced; at
// least 4 KiB) and never more than kLZMAMaxDictionary, whatever a header from outside asks for.
// Data that needs more fails to decode as corrupt.
unsigned long long decoderDictionarySize(unsigned long long requested, unsigned long long size);

// Decodes raw LZMA data (what follows the header) with the given 5 property bytes, through
// 64 KiB buffers. With a known size the decoding stops there; with kLZMAUnknownSize it needs the
// end marker. Returns one of the codes above.
int decodeLZMAData(const unsigned char* properties, unsigned long long size, LZMAReader& reader,
                   LZMAWriter& writer);

} // namespace kz::compression
