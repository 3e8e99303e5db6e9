/*
 * Turns one record of a pack index into readable content behind a file interface.
 * FileCache::create picks a route by storage kind: stored entries stay in the pack, streamed zlib
 * entries get an inflate stream, and the rest are decompressed at once. FilePackFile keeps the
 * position, clips each request to the entry's size and passes it to the cache, which copies from
 * m_content when enough is buffered and otherwise turns to the pack or the stream. m_buffered
 * counts the valid bytes from the start of m_content.
 */
#include "kz/file/kzFilePackFile.h"

#include "kz/compression/kzCompressorLZX.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/compression/kzDecodeLZMA.h"
#include "kz/base/kzLogSink.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace kz::file {

namespace {

uint8_t* allocateContent(uint32_t size)
{
    // Zero-sized content still gets a block, so the codecs always write into valid memory.
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    return static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(FileCache::kAlignment)));
}

// Blocks from allocateContent must come back here, since aligned new has to be paired with delete
// of the same alignment.
void freeContent(uint8_t* block)
{
    if (block)
        ::operator delete(block, std::align_val_t(FileCache::kAlignment));
}

// Collects decoded LZMA content in a buffer that grows with what actually comes out, up to the
// entry's size: the stored bytes, not the record's size, decide how much memory is taken.
class ContentWriter : public kz::compression::LZMAWriter {
public:
    static constexpr uint32_t kFirstBlock = 65536;

    explicit ContentWriter(uint32_t limit) : m_limit(limit) {}
    ~ContentWriter() override { freeContent(m_data); }

    std::size_t write(const void* data, std::size_t size) override
    {
        // Taking the minimum before the cast keeps a 64-bit size from being truncated, and keeps
        // m_used from passing m_limit.
        const uint32_t take = static_cast<uint32_t>(std::min<std::size_t>(size, m_limit - m_used));
        if (take == 0)
            return 0;
        if (m_used + take > m_capacity) {
            // Doubling keeps the copying low over many small writes. With a limit of 100000, the
            // first 10 bytes allocate 65536; needing 70000 then doubles to 131072, which the limit
            // cuts to 100000.
            const uint64_t doubled = std::max<uint64_t>(2ull * m_capacity, kFirstBlock);
            const uint32_t capacity = static_cast<uint32_t>(
                std::min<uint64_t>(m_limit, std::max<uint64_t>(doubled, m_used + take)));
            uint8_t* grown = allocateContent(capacity);
            if (m_used > 0)
                std::memcpy(grown, m_data, m_used);
            freeContent(m_data);
            m_data = grown;
            m_capacity = capacity;
        }
        std::memcpy(m_data + m_used, data, take);
        m_used += take;
        return take;
    }

    uint32_t getUsed() const { return m_used; }
    // Hands the buffer over; an empty result still gets a block.
    uint8_t* release()
    {
        uint8_t* data = m_data ? m_data : allocateContent(0);
        m_data = nullptr;
        return data;
    }

private:
    uint32_t m_limit;
    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

} // namespace

// --- FileCache -------------------------------------------------------------------------------

FileCache::FileCache(const PackEntry& entry)
    : m_entry(entry), m_pack(entry.m_pack), m_content(nullptr), m_buffered(0), m_stream(nullptr), m_staging(nullptr),
      m_stagingCapacity(0), m_consumed(0), m_direct(false)
{
    // The object starts with one reference, the one create passes to Ref::adopt.
    addRef();
}

kz::Ref<FileCache> FileCache::create(const PackEntry& entry)
{
    if (!entry.m_pack)
        return nullptr;
    kz::Ref<FileCache> cache = kz::Ref<FileCache>::adopt(new FileCache(entry));
    bool ready = false;
    switch (entry.getStorage()) {
    case PackStorage::Stored:
        cache->m_direct = true;
        ready = true;
        break;
    case PackStorage::ZlibStreamed:
        ready = cache->startStream();
        break;
    default:
        ready = cache->decompressWhole();
        break;
    }
    if (!ready) {
        KZ_LOG_ERROR("Cannot open pack entry 0x%08x (kind %u) of %s\n", entry.m_hash,
                     static_cast<unsigned>(entry.m_kind), entry.m_pack->getPath().getData());
        return nullptr;
    }
    return cache;
}

FileCache::~FileCache()
{
    // startStream resets m_stream when inflateInit fails, so a stream found here was initialised
    // and needs inflateEnd before its memory goes.
    if (m_stream) {
        inflateEnd(m_stream);
        delete m_stream;
    }
    freeContent(m_content);
    freeContent(m_staging);
}

bool FileCache::decompressWhole()
{
    const uint32_t size = m_entry.m_size;
    const uint32_t stored = m_entry.m_storedSize;
    // The codecs count in int.
    if (size > static_cast<uint32_t>(INT_MAX) || stored > static_cast<uint32_t>(INT_MAX))
        return false;
    const std::unique_ptr<uint8_t[]> packed(new uint8_t[std::max<uint32_t>(stored, 1)]);
    if (stored > 0 && !m_entry.m_pack->readAt(m_entry.m_offset, packed.get(), stored))
        return false;

    // Working buffers sized by the input: one pass instead of 4 KiB steps, the same output.
    const int hint = kz::compression::kHintInputSize;
    // Stays -1 when the LZMA decoder fails, which cannot equal a size already limited to INT_MAX,
    // so the check below rejects it.
    int produced = -1;
    switch (m_entry.getStorage()) {
    case PackStorage::Lzx:
        m_content = allocateContent(size);
        produced = kz::compression::CompressorLZX().decompressToBuffer(
            packed.get(), static_cast<int>(stored), m_content, static_cast<int>(size), hint);
        break;
    case PackStorage::ZlibWhole:
        m_content = allocateContent(size);
        produced = kz::compression::CompressorZLIB().decompressToBuffer(
            packed.get(), static_cast<int>(stored), m_content, static_cast<int>(size), hint);
        break;
    case PackStorage::Lzma: {
        kz::compression::MemoryLZMAReader reader(packed.get(), stored);
        ContentWriter writer(size);
        if (decodeLZMA(reader, writer) == kz::compression::kLZMAOk)
            produced = static_cast<int>(writer.getUsed());
        // Taken over even after a failed decode; the destructor then frees it with the cache.
        m_content = writer.release();
        break;
    }
    default:
        return false;
    }
    // Content that comes out shorter or longer than the record says is as corrupt as a failure.
    if (produced != static_cast<int>(size))
        return false;
    m_buffered = size;
    return true;
}

bool FileCache::startStream()
{
    m_content = allocateContent(m_entry.m_size);
    m_stream = new z_stream{};
    if (inflateInit(m_stream) != Z_OK) {
        delete m_stream;
        m_stream = nullptr;
        return false;
    }
    // Output is set up once for the whole content, so inflate writes straight into m_content and
    // avail_out always tells how much is still missing.
    m_stream->next_out = m_content;
    m_stream->avail_out = m_entry.m_size;
    const uint64_t room = static_cast<uint64_t>(m_entry.m_storedSize) + kStagingSlack;
    // An entry of 1000 stored bytes gets 1064 bytes of staging, one of 50000 gets 16448. Either
    // way a step, at most 16384 and at most what remains, fits.
    m_stagingCapacity = static_cast<uint32_t>(std::min<uint64_t>(room, kStreamStep + kStagingSlack));
    m_staging = allocateContent(m_stagingCapacity);
    m_consumed = 0;
    return true;
}

uint32_t FileCache::read(uint32_t position, void* destination, uint32_t length)
{
    if (length == 0)
        return 0;
    const uint64_t end = static_cast<uint64_t>(position) + length;
    // Also serves streamed entries: after 30000 bytes are inflated, seeking back to 0 costs a copy
    // and no new inflate. The 64-bit end keeps position plus length from wrapping past this test.
    if (m_content && end <= m_buffered) {
        std::memcpy(destination, m_content + position, length);
        return length;
    }
    if (m_direct) {
        if (end > m_entry.m_size)
            return 0;
        return m_entry.m_pack->readAt(m_entry.m_offset + position, destination, length) ? length : 0;
    }
    if (m_stream)
        return readStreamed(position, destination, length);
    return 0;
}

// Inflates forward from where the last call stopped until the requested range is buffered,
// alternating between feeding staged input and running inflate. With 20000 stored bytes the feeds
// are 16384 and then 3616.
uint32_t FileCache::readStreamed(uint32_t position, void* destination, uint32_t length)
{
    const uint64_t needed = static_cast<uint64_t>(position) + length;
    if (needed > m_entry.m_size)
        return 0;
    while (m_buffered < needed) {
        if (m_stream->avail_in == 0) {
            const uint32_t remaining = m_entry.m_storedSize - m_consumed;
            // Nothing left to feed: the stream ends short of the content.
            if (remaining == 0)
                break;
            const uint32_t step = std::min(remaining, kStreamStep);
            // m_consumed moves only after a successful read, so a later call asks for the same
            // stored bytes again.
            if (!m_entry.m_pack->readAt(m_entry.m_offset + m_consumed, m_staging, step))
                return 0;
            m_consumed += step;
            m_stream->next_in = m_staging;
            m_stream->avail_in = step;
        } else {
            const uInt inBefore = m_stream->avail_in;
            const uInt outBefore = m_stream->avail_out;
            const int result = inflate(m_stream, Z_SYNC_FLUSH);
            // Updated before the result is tested, because the call that reports the end of the
            // stream may also have delivered the last bytes.
            m_buffered = m_entry.m_size - m_stream->avail_out;
            // An error, the end of the stream, or a step that took and gave nothing: no later step
            // gets further.
            if (result != Z_OK || (m_stream->avail_in == inBefore && m_stream->avail_out == outBefore))
                break;
        }
    }
    if (m_buffered < needed)
        return 0;
    std::memcpy(destination, m_content + position, length);
    return length;
}

bool FileCache::preload()
{
    if (!m_direct)
        return false;
    // For a direct entry, a non-null m_content means an earlier preload succeeded; even an empty
    // entry has a block.
    if (m_content)
        return true;
    uint8_t* content = allocateContent(m_entry.m_size);
    if (m_entry.m_size > 0 && !m_entry.m_pack->readAt(m_entry.m_offset, content, m_entry.m_size)) {
        freeContent(content);
        return false;
    }
    // Published only after the read succeeds. On failure m_content stays null and reads keep going
    // to the pack.
    m_content = content;
    m_buffered = m_entry.m_size;
    return true;
}

// --- FilePackFile ----------------------------------------------------------------------------

FilePackFile::FilePackFile(kz::Ref<FileCache> cache) : m_position(0), m_cache(std::move(cache))
{
}

FilePackFile::~FilePackFile() = default;

uint32_t FilePackFile::getSize()
{
    return m_cache->getEntry().m_size;
}

uint32_t FilePackFile::read(void* buffer, uint32_t size)
{
    const uint32_t entrySize = getSize();
    if (size == 0 || !buffer || m_position >= entrySize)
        return 0;
    // At position 90 of a 100-byte entry, a request for 50 is cut to 10. The subtraction cannot
    // wrap, as the position is below the size here.
    const uint32_t count = std::min(size, entrySize - m_position);
    const uint32_t got = m_cache->read(m_position, buffer, count);
    // A failed read gives 0 and leaves the position where it was.
    m_position += got;
    return got;
}

uint8_t FilePackFile::readByte()
{
    uint8_t value = 0;
    // A zero byte in the content, the end and a failed read all return 0; isEOF tells the end
    // apart.
    return read(&value, 1) == 1 ? value : 0;
}

int32_t FilePackFile::getDiskPosition()
{
    // For compressed entries this is not where the byte is stored, since the position counts
    // decompressed content.
    return static_cast<int32_t>(m_cache->getEntry().m_offset + m_position);
}

bool FilePackFile::seek(int64_t offset, int32_t origin)
{
    const int64_t size = getSize();
    int64_t base = 0;
    switch (origin) {
    case SeekBegin:
        base = 0;
        break;
    case SeekEnd:
        base = size;
        break;
    case SeekCurrent:
        base = m_position;
        break;
    default:
        return false;
    }
    int64_t target = 0;
    // An offset too large for 64 bits is replaced by a target that meets the same rule: the end
    // when positive, a refusal when negative.
    if (__builtin_add_overflow(base, offset, &target))
        target = offset > 0 ? size : -1;
    if (target < 0)
        return false;
    // Keeps the position within 0 to size. In a 100-byte entry, -10 from the end gives 90 and 250
    // from the start gives 100.
    m_position = static_cast<uint32_t>(std::min(target, size));
    return true;
}

bool FilePackFile::isEOF()
{
    return m_position >= getSize();
}

void FilePackFile::preload()
{
    // The result is dropped because a failed or refused preload leaves reads working as before.
    m_cache->preload();
}

} // namespace kz::file
