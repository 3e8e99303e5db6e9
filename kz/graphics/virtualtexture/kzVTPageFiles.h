#pragma once

#include "kz/base/kzString.h"
#include "kz/graphics/virtualtexture/kzVTPageId.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::file {
class File;
}
namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

// The baked pages of the virtual texture on disk: two sorted headers (the world's terrain and the
// shared objects) index every stored page, and up to 256 data files hold the pages as zlib
// streams. A world other than 0 reads its own terrain files.
class VTPageFiles {
public:
    static constexpr uint32_t kDataFileCount = 256;
    static constexpr uint32_t kPageBytes = 32768;
    static constexpr uint32_t kLayerBytes = kPageBytes / 2;
    // A stored page never takes more room than its inflated form.
    static constexpr uint32_t kMaxStoredBytes = kPageBytes;
    static constexpr uint32_t kEntryBytes = 11;

    // findPage: the header index in the low 24 bits, and the flags above it.
    static constexpr uint32_t kIndexMask = 0xFFFFFF;
    static constexpr uint32_t kNotFound = 0xFFFFFF;
    static constexpr uint32_t kFlagStored = 0x1000000;
    static constexpr uint32_t kFlagCompose = 0x2000000;
    // Location bit 31: the stored page is a base to compose on (levels 8 and finer only).
    static constexpr uint32_t kLocationCompose = 0x80000000u;

    VTPageFiles();
    ~VTPageFiles();
    VTPageFiles(const VTPageFiles&) = delete;
    VTPageFiles& operator=(const VTPageFiles&) = delete;

    // Reads the headers of world w and opens its data files, closing the previous set. Missing
    // files read as empty (headers) or unreadable (data files).
    void open(uint32_t world);
    // The header index and flags of the page; see the constants above.
    uint32_t findPage(VTPageId page) const;
    // Reads the stored bytes of the header entry into stored (room for kMaxStoredBytes). The byte
    // count, or 0 when the entry is absent, oversize, its file missing or the read short.
    uint32_t readPage(uint32_t headerIndex, uint8_t* stored) const;
    // Inflates stored bytes into the 32768 bytes of page; anything but a stream of exactly that
    // many bytes leaves the page all zero (false).
    static bool inflatePage(const uint8_t* stored, uint32_t size, uint8_t* page);

    static kz::String terrainHeaderName(uint32_t world);
    static kz::String objectsHeaderName();
    static kz::String dataFileName(uint32_t index, uint32_t world);

    // The merged entries, objects first on equal keys.
    uint32_t getCount() const { return uint32_t(m_keys.size()); }
    uint32_t keyAt(uint32_t i) const { return m_keys[i]; }
    uint32_t locationAt(uint32_t i) const { return m_locations[i]; }
    uint16_t sizeAt(uint32_t i) const { return m_sizes[i]; }
    uint8_t fileAt(uint32_t i) const { return m_files[i]; }
    bool hasDataFile(uint32_t index) const { return index < kDataFileCount && m_data[index] != nullptr; }

    // Held around every open and read, so a world change never overlaps a read.
    kz::thread::Mutex* getFileLock() const { return m_fileLock.get(); }

private:
    struct Entry {
        uint32_t key;
        uint32_t location;
        uint16_t size;
        uint8_t file;
    };

    static std::vector<Entry> readHeader(const kz::String& name);
    uint32_t searchKey(uint32_t key) const;

    std::unique_ptr<kz::file::File> m_data[kDataFileCount];
    std::vector<uint32_t> m_keys;
    std::vector<uint32_t> m_locations;
    std::vector<uint16_t> m_sizes;
    std::vector<uint8_t> m_files;
    std::unique_ptr<kz::thread::Mutex> m_fileLock;
};

} // namespace kz::graphics::engine
