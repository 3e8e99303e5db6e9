#pragma once

// Shared by the pack fuzz targets: a pack file held in memory, opened as the game opens its packs
// (through the file manager, here from its memory drive), the checks every opened entry must
// pass, and the packs and entries their seeds are made of.

#include "kz/base/kzByteWriter.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzCompressorLZX.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFilePack.h"
#include "kz/file/kzFilePackFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace packfuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "pack fuzz check failed: %s\n", what);
    std::abort();
}

// A pack over bytes that stay with the caller until the pack is gone.
class MemoryPack {
public:
    explicit MemoryPack(std::vector<uint8_t>& bytes)
    {
        static kz::file::FileManager* const s_manager = kz::file::createFileManager();
        (void)s_manager;
        m_path = kz::file::registerMemoryBlock(bytes.data(), static_cast<int>(bytes.size()));
    }
    ~MemoryPack()
    {
        // Its handles read the block: they go before the block's registration.
        m_pack.close();
        kz::file::unregisterMemoryBlock(m_path);
    }

    bool open() { return !m_path.isEmpty() && m_pack.open(m_path); }
    kz::file::FilePack& pack() { return m_pack; }

private:
    kz::String m_path;
    kz::file::FilePack m_pack;
};

// Reads from the file's position in steps until a read gives nothing; no read may give more than
// asked or pass the size.
inline std::vector<uint8_t> readInSteps(kz::file::File& file, uint32_t step)
{
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(step);
    for (;;) {
        const uint32_t got = file.read(buffer.data(), step);
        if (got > step)
            fail("a read gave more than it was asked for");
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        if (bytes.size() > file.getSize())
            fail("reads went past the entry's size");
        if (static_cast<uint32_t>(file.getPosition()) != bytes.size())
            fail("the position does not follow the reads");
    }
    return bytes;
}

// Opens the entry twice: read in steps, then what the steps gave read again at once from a fresh
// open, which must give the same bytes. A stored entry's content is its bytes in the pack.
inline void checkEntry(const kz::file::PackEntry& entry, uint32_t step, const std::vector<uint8_t>& packBytes)
{
    if (static_cast<uint64_t>(entry.m_offset) + entry.m_storedSize > packBytes.size())
        fail("an index record kept bytes outside the pack");
    kz::Ref<kz::file::FileCache> cache = kz::file::FileCache::create(entry);
    if (!cache)
        return;
    kz::file::FilePackFile stepped(std::move(cache));
    const std::vector<uint8_t> bytes = readInSteps(stepped, std::max<uint32_t>(step, 1));
    if (entry.getStorage() == kz::file::PackStorage::Stored &&
        !std::equal(bytes.begin(), bytes.end(), packBytes.begin() + entry.m_offset,
                    packBytes.begin() + entry.m_offset + entry.m_size))
        fail("a stored entry does not read as its bytes in the pack");
    if (entry.getStorage() != kz::file::PackStorage::ZlibStreamed && bytes.size() != entry.m_size)
        fail("an entry made ready at open does not read whole");

    kz::Ref<kz::file::FileCache> again = kz::file::FileCache::create(entry);
    if (!again)
        fail("an entry that opened once does not open again");
    kz::file::FilePackFile once(std::move(again));
    std::vector<uint8_t> whole(std::max<size_t>(bytes.size(), 1));
    if (!bytes.empty() &&
        (once.read(whole.data(), static_cast<uint32_t>(bytes.size())) != bytes.size() ||
         std::memcmp(whole.data(), bytes.data(), bytes.size()) != 0))
        fail("a read at once differs from the same bytes read in steps");
    if (!once.seek(0, kz::file::SeekBegin) || once.getPosition() != 0)
        fail("a seek back to the start was refused");
}

// One index record and the bytes it keeps.
struct Record {
    uint32_t m_hash;
    uint8_t m_kind;
    uint32_t m_size;
    std::vector<uint8_t> m_stored;
};

// A pack of the records, their bytes following the index in record order.
inline std::vector<uint8_t> assemblePack(const std::vector<Record>& records)
{
    using kz::file::FilePack;
    const uint32_t count = static_cast<uint32_t>(records.size());
    const uint32_t dataStart = FilePack::kHeaderSize + FilePack::kRecordSize * count;
    std::vector<uint8_t> bytes(dataStart);
    {
        kz::ByteWriter index(bytes.data(), static_cast<int>(dataStart));
        index.u32(FilePack::kMagic).u32(4 + FilePack::kRecordSize * count).u32(count);
        uint32_t offset = dataStart;
        for (const Record& record : records) {
            index.u32(record.m_hash)
                .u32(static_cast<uint32_t>(record.m_stored.size()))
                .u32(record.m_size)
                .u8(record.m_kind)
                .u32(offset);
            offset += static_cast<uint32_t>(record.m_stored.size());
        }
    }
    for (const Record& record : records)
        bytes.insert(bytes.end(), record.m_stored.begin(), record.m_stored.end());
    return bytes;
}

// The content as an entry of that kind stores it, made by the engine's own codecs.
inline std::vector<uint8_t> storedBytes(uint8_t kind, const std::string& content)
{
    const auto compress = [&content](auto&& compressor, int level) {
        int result = 0;
        unsigned char* packed = compressor.compressToNewBuffer(content.data(), static_cast<int>(content.size()),
                                                               result, level, kz::compression::kHintInputSize);
        std::vector<uint8_t> bytes;
        if (packed && result > 0)
            bytes.assign(packed, packed + result);
        compressor.free(packed);
        return bytes;
    };
    switch (kz::file::packStorageOf(kind)) {
    case kz::file::PackStorage::Stored:
        return std::vector<uint8_t>(content.begin(), content.end());
    case kz::file::PackStorage::ZlibStreamed:
        return compress(kz::compression::CompressorZLIB(), kz::file::FilePack::kCommitLevel);
    case kz::file::PackStorage::ZlibWhole:
        return compress(kz::compression::CompressorZLIB(), 255);
    case kz::file::PackStorage::Lzx:
        return compress(kz::compression::CompressorLZX(), 0);
    case kz::file::PackStorage::Lzma:
        return compress(kz::compression::CompressorLZMA(), 127);
    }
    return {};
}

// Text that every codec shrinks, of about size bytes.
inline std::string seedContent(size_t size)
{
    std::string content;
    for (int i = 0; content.size() < size; ++i)
        content += i % 7 == 0 ? "<node name=\"ramp\"/>\n" : "throttle brake loop ";
    return content;
}

inline void writeSeed(const char* folder, const char* name, const std::vector<uint8_t>& bytes)
{
    std::FILE* out = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
    if (!out)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// The kind bytes the writers use, one for each decoder.
constexpr uint8_t kSeedKinds[] = {kz::file::PACK_KIND_STORED, kz::file::PACK_KIND_ZLIB_STREAMED,
                                  kz::file::PACK_KIND_ZLIB_WHOLE, kz::file::PACK_KIND_LZX,
                                  kz::file::PACK_KIND_LZMA};

} // namespace packfuzz
