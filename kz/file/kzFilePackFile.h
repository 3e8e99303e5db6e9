#pragma once

#include "kz/base/kzRef.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFilePack.h"

#include <cstdint>

struct z_stream_s;

namespace kz::file {

// The content of one opened pack entry, holding a reference on its pack. Stored entries are read
// from the pack file on demand (direct); streamed zlib entries are inflated as far as reads need,
// and a read that inflate can take no further (damaged or short data) reads 0; the other kinds
// are decompressed whole when the cache is made.
class FileCache : public kz::ReferenceCounted {
public:
    // Content buffers start on this boundary.
    static constexpr uint32_t kAlignment = 64;
    // Stored bytes fed to inflate per step, and the room of the staging buffer.
    static constexpr uint32_t kStreamStep = 16384;
    static constexpr uint32_t kStagingSlack = 64;

    // Null, with a log line, when the entry's content cannot be made ready (a failed read,
    // corrupt data, or content that does not come out at the recorded size).
    static kz::Ref<FileCache> create(const PackEntry& entry);
    ~FileCache() override;

    const PackEntry& getEntry() const { return m_entry; }
    bool isDirect() const { return m_direct; }
    // Content bytes available without reading the pack.
    uint32_t getBufferedSize() const { return m_buffered; }

    // Copies length bytes of content at position (which the caller keeps within the content);
    // returns length, or 0 when they cannot be had.
    uint32_t read(uint32_t position, void* destination, uint32_t length);
    // Direct entries only: reads the whole content into memory, which later reads are served
    // from. False when the entry is not direct or the read fails.
    bool preload();

private:
    explicit FileCache(const PackEntry& entry);

    bool decompressWhole();
    bool startStream();
    uint32_t readStreamed(uint32_t position, void* destination, uint32_t length);

    PackEntry m_entry;
    kz::Ref<FilePack> m_pack; // the entry's pack, held while its content is read
    uint8_t* m_content;
    uint32_t m_buffered;
    // Streamed zlib entries.
    z_stream_s* m_stream;
    uint8_t* m_staging;
    uint32_t m_stagingCapacity;
    uint32_t m_consumed;
    bool m_direct;
};

// An opened pack entry: read-only, positioned within the entry's content.
class FilePackFile : public File {
public:
    explicit FilePackFile(kz::Ref<FileCache> cache);
    ~FilePackFile() override;

    kz::String getName() override { return kz::String(); }
    bool remove() override { return false; }
    bool isPacked() override { return true; }
    uint32_t read(void* buffer, uint32_t size) override;
    // 0 at the end.
    uint8_t readByte() override;
    uint32_t write(const void*, uint32_t) override { return 0; }
    bool writeByte(uint8_t) override { return false; }
    // The entry's offset in the pack plus the position.
    int32_t getDiskPosition() override;
    void flush() override {}
    int32_t getPosition() override { return static_cast<int32_t>(m_position); }
    uint32_t getSize() override;
    // A position past the end is set to the end; one before the start is refused.
    bool seek(int64_t offset, int32_t origin) override;
    bool isEOF() override;
    bool readAsync(FileOperationCallback*, void*, uint32_t) override { return false; }
    bool writeAsync(FileOperationCallback*, const void*, uint32_t) override { return false; }
    // Stored entries: reads the whole entry into memory at once; reads then copy from it at the
    // file's position, so seeks keep working.
    void preload() override;

    FileCache* getCache() const { return m_cache.get(); }

private:
    uint32_t m_position;
    kz::Ref<FileCache> m_cache;
};

} // namespace kz::file
