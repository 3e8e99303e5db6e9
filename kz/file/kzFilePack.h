#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/file/kzPackFileInterface.h"

#include <cstdint>
#include <string>

namespace kz::thread {
class Mutex;
}

namespace kz::file {

class File;
class FilePack;

// How an entry's bytes are kept in the pack. The index stores a kind byte whose bits are tested
// in this order: 0 stored; bit 0 zlib decompressed as the reader advances; bit 2 LZX; bit 3 zlib
// decompressed whole at open; anything else LZMA.
enum class PackStorage : uint8_t {
    Stored,
    ZlibStreamed,
    Lzx,
    ZlibWhole,
    Lzma,
};

// The kind bytes the writers use for each storage.
constexpr uint8_t PACK_KIND_STORED = 0;
constexpr uint8_t PACK_KIND_ZLIB_STREAMED = 1;
constexpr uint8_t PACK_KIND_LZMA = 2;
constexpr uint8_t PACK_KIND_LZX = 4;
constexpr uint8_t PACK_KIND_ZLIB_WHOLE = 8;

PackStorage packStorageOf(uint8_t kind);

// One record of a pack's index.
struct PackEntry {
    uint32_t m_offset = 0;     // of the entry's first byte, from the start of the pack file
    uint32_t m_size = 0;       // bytes of content
    uint32_t m_storedSize = 0; // bytes in the pack
    uint8_t m_kind = 0;
    uint32_t m_hash = 0;       // hashPath of the entry's path
    // The pack holding the entry; an opened entry (FileCache) holds a reference on it.
    FilePack* m_pack = nullptr;

    PackStorage getStorage() const { return packStorageOf(m_kind); }
};

// A mounted pack file: an index of entries addressed by the hash of their path, followed by their
// bytes (all integers little-endian):
//   magic 0x12345678, index size (4 + 17 x N), N, then N records of 17 bytes
//   {path hash, stored size, size, kind byte, offset}, then the entries' bytes.
// An entry "filepack.list" may list the paths of the others (for directory listings). Commit
// ends every pack it writes with an entry "filepack.sums": the count of the records before it,
// then for each of them, in index order, its path hash and the CRC-32 of its 17-byte record
// followed by its stored bytes, so that checkContents finds a damaged record or entry.
//
// Every record is checked against the pack file when the pack opens: a record whose bytes lie
// outside the file, or whose content size its stored bytes cannot produce, is left out of the
// index (with a log line), so a damaged pack never reads outside itself or sizes a buffer from a
// lying record.
//
// Each thread that reads gets its own open file on the pack, kept until close. Any thread may open
// and read entries; commit and close require that no other thread uses the pack. Opened entries
// hold a reference on the pack (see PackFileInterface), so it closes with the last of them.
class FilePack : public PackFileInterface {
public:
    static constexpr uint32_t kMagic = 0x12345678;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 17;
    static constexpr int kBucketCount = 1024;
    // Listings with a larger count list nothing; a longer path ends the listing.
    static constexpr uint32_t kMaxListingCount = 655349;
    static constexpr uint32_t kMaxListedPathLength = 255;
    static constexpr const char* kListingName = "filepack.list";
    static constexpr const char* kSumsName = "filepack.sums";
    // Written beside the pack by commit and renamed over it.
    static constexpr const char* kTemporaryName = "_temp_.pak";
    // zlib settings of the entries commit writes: level 2 streams, beginning 0x78 0x5E.
    static constexpr int kCommitLevel = 127;
    static constexpr int kCompressorHint = 127;

    FilePack();
    ~FilePack() override;
    FilePack(const FilePack&) = delete;
    FilePack& operator=(const FilePack&) = delete;

    // The pack factory of the file manager.
    static PackFileInterface* create();
    // Makes mountFilePack mount FilePacks; returns the factory registered before.
    static PackFileFactory registerFactory();
    // Writes a pack without entries, the start of a pack that commit fills.
    static bool writeEmptyPack(const kz::String& path);

    bool open(const kz::String& path) override;
    void close() override;
    bool contains(const kz::String& path) override;
    File* openEntry(const kz::String& path) override;
    void listDirectory(const kz::String& pattern, kz::DBNode* node, bool recursive) override;

    // Reads length bytes at position of the pack file through the calling thread's handle; true
    // when all arrived.
    bool readAt(uint32_t position, void* destination, uint32_t length);

    // The entry a path opens (a leading "./", "/" or "\\" ignored; case and separator kind do
    // not matter), or null.
    const PackEntry* findEntry(const kz::String& path) const;
    // The paths of the listing entry, in its order; empty without one.
    void getListing(kz::List<kz::String>& out);

    // Queued until commit, which also takes the added file's bytes from the path (opened through
    // the file manager) and stores it under that path.
    void addFile(const kz::String& path);
    void removeFile(const kz::String& path);
    bool isModified() const { return m_modified; }

    // Rebuilds the pack from its entries and the queued changes: the new pack is written as
    // "_temp_.pak" in the pack's folder and renamed over the pack, so a failure at any point
    // leaves the old pack whole. Sources are deleted (with deleteSources) only once the new pack
    // is in place. False, with the old pack and the queues kept, when anything fails.
    bool commit(bool deleteSources);

    const kz::String& getPath() const { return m_path; }
    bool isOpen() const { return m_open; }
    // As read from the pack's header.
    uint32_t getEntryCount() const { return m_entryCount; }
    uint32_t getIndexSize() const { return m_indexSize; }
    // What checkContents found.
    enum class Contents {
        Whole,     // every record and entry matches the pack's sums
        Unchecked, // no sums to check against (a pack commit did not write)
        Damaged,   // not open, a record left out, or a record or entry that does not match
    };
    // Reads every entry's stored bytes and checks them and the index against the pack's sums;
    // what does not match is said in problem.
    Contents checkContents(std::string& problem);

    // Entries held in the index (the valid ones), in index order.
    int getValidEntryCount() const { return static_cast<int>(m_validCount); }
    const PackEntry& getEntry(int index) const { return m_entries[index]; }
    // Per-thread handles open on the pack file.
    int getHandleCount();

private:
    struct Handle {
        File* m_file;
        uint32_t m_position;
    };

    Handle* getHandle();
    File* openPackFile() const;
    void releaseIndex();
    bool readIndex();

    kz::List<kz::String> m_additions;
    kz::List<kz::String> m_removals;
    bool m_modified;
    kz::String m_path;
    bool m_open;
    uint32_t m_entryCount;
    uint32_t m_indexSize;
    // Entries in index order; the buckets (hash & 1023) are runs of m_bucketSlots, each in index
    // order, bucket b running from m_bucketStart[b] to m_bucketStart[b + 1].
    PackEntry* m_entries;
    uint32_t m_validCount;
    uint32_t* m_bucketSlots;
    uint32_t m_bucketStart[kBucketCount + 1];
    kz::BucketHashMap<uint32_t, Handle*> m_handleMap;
    kz::List<Handle*> m_handles;
    kz::thread::Mutex* m_listingMutex;
    kz::thread::Mutex* m_handleMutex;
};

// A path as the pack index knows it: a leading "./" (or ".\\"), "/" or "\\" skipped.
const char* packRelativePath(const char* path);

} // namespace kz::file
