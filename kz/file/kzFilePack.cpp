/*
 * Reads pack files and rewrites them with changes: a header, an index of records found by path
 * hash, then the stored bytes. open loads the index; findEntry looks a path up in it, and
 * openEntry turns the record into a readable file. Raw reads go through readAt, on a file handle
 * kept for the calling thread. addFile and removeFile only queue paths; commit writes a complete
 * new pack beside the old one, puts it in the old one's place and reopens it. Two entries describe
 * the pack itself: a listing of names, as the index holds hashes only, and the sums that
 * checkContents compares.
 */
#include "kz/file/kzFilePack.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFilePackFile.h"
#include "kz/file/kzFileWin.h"
#include "kz/file/kzListingNode.h"
#include "kz/file/kzPath.h"
#include "kz/thread/kzMutex.h"
#include "platform/os/osAscii.h"
#include "platform/os/osFile.h"
#include "platform/os/osThread.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

namespace kz::file {

namespace {

// Deflate cannot produce more than 1032 bytes per stored byte (a 258-byte match in two bits).
constexpr uint64_t kZlibMaxExpansion = 1032;
// LZX frames hold at most 32768 bytes, and each takes at least 4 stored bytes.
constexpr uint64_t kLzxFrameSize = 32768;
constexpr uint64_t kLzxMinFrameBytes = 4;
// Bytes copied per step when commit carries entries over from the old pack.
constexpr uint32_t kCopyStep = 1 << 16;

// Reads the fields in the order writeRecord puts them down, so the two must change together. The
// owning pack is not part of the record and is filled in here.
PackEntry parseRecord(const uint8_t* record, FilePack* pack)
{
    ByteReader in(record, FilePack::kRecordSize);
    PackEntry entry;
    entry.m_hash = in.u32();
    entry.m_storedSize = in.u32();
    entry.m_size = in.u32();
    entry.m_kind = in.u8();
    entry.m_offset = in.u32();
    entry.m_pack = pack;
    return entry;
}

// Lays out 4 + 4 + 4 + 1 + 4 = 17 bytes without padding. recordSum runs over these same bytes, so
// a change of layout also changes every sum.
void writeRecord(uint8_t* record, const PackEntry& entry)
{
    ByteWriter(record, FilePack::kRecordSize)
        .u32(entry.m_hash)
        .u32(entry.m_storedSize)
        .u32(entry.m_size)
        .u8(entry.m_kind)
        .u32(entry.m_offset);
}

// Whether the record's bytes lie inside the pack file and can produce its content size.
bool recordFits(const PackEntry& entry, uint64_t fileSize)
{
    // Added in 64 bits: an offset of 0xFFFFFFF0 with 0x20 stored bytes would wrap to 0x10 in 32
    // bits and pass for a record inside the file.
    if (static_cast<uint64_t>(entry.m_offset) + entry.m_storedSize > fileSize)
        return false;
    const uint64_t stored = entry.m_storedSize;
    switch (entry.getStorage()) {
    case PackStorage::Stored:
        // A content size above the stored size would have the reader run past the record's bytes.
        return entry.m_size <= stored;
    case PackStorage::ZlibStreamed:
    case PackStorage::ZlibWhole:
        // Ten stored bytes allow a content size of up to 10320. The product is 64-bit because
        // stored is, so it cannot wrap.
        return entry.m_size <= stored * kZlibMaxExpansion;
    case PackStorage::Lzx:
        // The + 1 grants a last frame for the remainder: 10 stored bytes give 10 / 4 + 1 = 3
        // frames, so at most 98304 content bytes.
        return entry.m_size <= (stored / kLzxMinFrameBytes + 1) * kLzxFrameSize;
    case PackStorage::Lzma:
        // Its content buffer grows with what the decoder actually produces.
        return true;
    }
    return false;
}

// The CRC-32 a pack's sums hold for a record: of its 17 bytes, to be continued over its stored
// bytes.
uint32_t recordSum(const PackEntry& entry)
{
    uint8_t record[FilePack::kRecordSize];
    writeRecord(record, entry);
    return static_cast<uint32_t>(::crc32(0L, record, FilePack::kRecordSize));
}

// Feeding a block in pieces gives the same CRC as feeding it whole, which lets commit and
// checkContents work through entries of any size with one small buffer.
uint32_t continueSum(uint32_t sum, const uint8_t* bytes, uint32_t length)
{
    // zlib answers a null buffer with the initial value, whatever the sum so far.
    return length == 0 ? sum : static_cast<uint32_t>(::crc32(sum, bytes, length));
}

// A 32-bit path hash followed by a 32-bit CRC, for each record.
constexpr uint32_t kSumBytes = 8;

// Lays out the record count, then a hash and sum pair for each record in index order; three
// records make 4 + 8 * 3 = 28 bytes. Both vectors must run in step, and checkContents reads the
// pairs back in this order.
std::vector<uint8_t> buildSums(const std::vector<PackEntry>& records, const std::vector<uint32_t>& sums)
{
    const size_t size = 4 + kSumBytes * records.size();
    std::vector<uint8_t> bytes(size);
    kz::ByteWriter out(bytes.data(), static_cast<int>(size));
    out.u32(static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        out.u32(records[i].m_hash).u32(sums[i]);
    return bytes;
}

// Hashes the path without its leading "./" or separator, so "./a/b", "/a/b" and "a/b" all find the
// same entry.
uint32_t pathHash(const char* path)
{
    return hashPath(packRelativePath(path));
}

using platform::os::lowerAscii;

// Listing patterns: ASCII case is ignored; "*" skips text up to the next occurrence of the
// pattern character after it; text left over when the pattern is used up still matches.
bool listingMatch(const char* text, const char* pattern)
{
    while (*pattern) {
        if (*pattern == '*') {
            ++pattern;
            if (*pattern == 0)
                return true;
            // The skip stops at the first occurrence of this character and does not come back to
            // try a later one.
            const char wanted = lowerAscii(*pattern);
            while (*text && lowerAscii(*text) != wanted)
                ++text;
            if (*text == 0)
                return false;
            // The wanted character itself is still unread on both sides; the next pass compares
            // and consumes it.
            continue;
        }
        if (*text == 0 || lowerAscii(*text) != lowerAscii(*pattern))
            return false;
        ++text;
        ++pattern;
    }
    // Reached as soon as the pattern is used up, so "./a/" matches "./a/b/" as well, and an empty
    // pattern matches any text. listDirectory relies on this to reach the directories below the
    // requested one.
    return true;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// "./" + the path as the index knows it, with "/" separators.
std::string listingForm(const char* path)
{
    std::string form = "./";
    // Prefixing after the strip gives both listed names and requested patterns one form:
    // "/a\b.txt" and "a/b.txt" both become "./a/b.txt".
    form += packRelativePath(path);
    std::replace(form.begin(), form.end(), '\\', '/');
    return form;
}

// Splits at the last "/" into the directory part (with its "/") and the name.
void splitListingPath(const std::string& path, std::string& directory, std::string& name)
{
    // "./a/b.txt" splits into "./a/" and "b.txt". A path ending in "/" gives an empty name, which
    // listDirectory does not add as a file.
    const size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reuses a child of that name where there is one, so files of one directory gather under a single
// node however the listing orders them. The name is compared as written.
kz::DBNode* findOrAddDirectory(kz::DBNode* parent, const std::string& name)
{
    const kz::HashKey directoryKey("directory");
    const kz::HashKey nameKey("name");
    const kz::DBValue wanted(name.c_str());
    for (kz::DBNode* child = parent->getFirstChild(); child; child = child->getNextSibling()) {
        if (!(child->getKey() == directoryKey))
            continue;
        const kz::DBValue* value = child->getValue(nameKey);
        if (value && *value == wanted)
            return child;
    }
    return addNamedChild(parent, "directory", name.c_str());
}

// The "directory" nodes for each level of directory after its first "/".
kz::DBNode* directoryChain(kz::DBNode* node, const std::string& directory)
{
    // Starting after the first "/" drops the "." that listingForm adds: "./a/b/" gives a node "a"
    // holding a node "b", and "./" gives the starting node itself.
    size_t start = directory.find('/');
    if (start == std::string::npos)
        return node;
    ++start;
    while (start < directory.size()) {
        const size_t end = directory.find('/', start);
        if (end == std::string::npos)
            break;
        // A doubled separator leaves an empty part, which gets no node.
        if (end > start)
            node = findOrAddDirectory(node, directory.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

// Appends the names to out. A count that is unreadable or above the limit adds nothing, while a
// name that cannot be read ends the loop and keeps those before it.
void parseListing(const std::vector<uint8_t>& bytes, kz::List<kz::String>& out)
{
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
    const uint32_t count = in.u32();
    if (!in.ok() || count > FilePack::kMaxListingCount)
        return;
    kz::String name;
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.string(name, 2, FilePack::kMaxListedPathLength))
            break;
        out.pushBack(kz::String(name.getData()));
    }
}

// Writes a 32-bit count, then each name as a 16-bit length and its characters without a
// terminator. The length is cast down to 16 bits, so commit leaves out names above
// kMaxListedPathLength before calling this.
std::vector<uint8_t> buildListing(const std::vector<std::string>& names)
{
    size_t size = 4;
    for (const std::string& name : names)
        size += 2 + name.size();
    std::vector<uint8_t> bytes(size);
    kz::ByteWriter out(bytes.data(), static_cast<int>(size));
    out.u32(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names)
        out.u16(static_cast<uint16_t>(name.size())).bytes(name.data(), static_cast<int>(name.size()));
    return bytes;
}

// Unpacks a whole entry into memory, for the pack's own listing and sums. An empty entry succeeds
// without a read; a short read fails, though out has been resized by then.
bool readWholeEntry(const PackEntry& entry, std::vector<uint8_t>& out)
{
    kz::Ref<FileCache> cache = FileCache::create(entry);
    if (!cache)
        return false;
    FilePackFile file(std::move(cache));
    out.resize(entry.m_size);
    return entry.m_size == 0 || file.read(out.data(), entry.m_size) == entry.m_size;
}

// Files the pack reads (its own pack file, commit's sources) come through the file manager, so
// that a pack can live wherever the file manager reaches.
File* openForReading(const kz::String& path)
{
    // Either way the caller owns the returned file and must delete it, and null means it could not
    // be opened.
    if (g_fileManager)
        return g_fileManager->openFile(path, FILE_MODE_READ, false);
    return FileWin::create(path, FILE_MODE_READ, nullptr);
}

// Sizes are cast to 32 bits for the write, so callers must stay within that; commit does so by
// refusing an index or offset beyond UINT32_MAX. A partial write counts as failure.
bool writeAll(File* file, const void* data, size_t size)
{
    return size == 0 || file->write(data, static_cast<uint32_t>(size)) == size;
}

} // namespace

PackStorage packStorageOf(uint8_t kind)
{
    // The tests run in order and the first hit decides: 5 has bits 1 and 4 set and is
    // ZlibStreamed, 12 is Lzx, 8 is ZlibWhole. A nonzero kind with none of the bits 1, 4 and 8,
    // such as 2, is Lzma.
    if (kind == 0)
        return PackStorage::Stored;
    if (kind & 0x1)
        return PackStorage::ZlibStreamed;
    if (kind & 0x4)
        return PackStorage::Lzx;
    if (kind & 0x8)
        return PackStorage::ZlibWhole;
    return PackStorage::Lzma;
}

// Takes off a single leading "./" or separator: "//a" becomes "/a" and "../a" stays as it is. The
// result points into the argument and lives no longer than it does; null gives an empty string.
const char* packRelativePath(const char* path)
{
    if (!path)
        return "";
    if (path[0] == '.' && (path[1] == '/' || path[1] == '\\'))
        return path + 2;
    if (path[0] == '/' || path[0] == '\\')
        return path + 1;
    return path;
}

// --- Construction and the index --------------------------------------------------------------

FilePack::FilePack()
    : m_modified(false),
      m_open(false),
      m_entryCount(0),
      m_indexSize(0),
      m_entries(nullptr),
      m_validCount(0),
      m_bucketSlots(nullptr),
      m_bucketStart{},
      m_listingMutex(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)),
      m_handleMutex(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive))
{
}

FilePack::~FilePack()
{
    // Must come before the mutexes are deleted, since close locks the handle mutex.
    close();
    delete m_listingMutex;
    delete m_handleMutex;
}

PackFileInterface* FilePack::create()
{
    return new FilePack();
}

PackFileFactory FilePack::registerFactory()
{
    return registerPackFileFactory(&FilePack::create);
}

bool FilePack::writeEmptyPack(const kz::String& path)
{
    File* file = FileWin::create(path, FILE_MODE_WRITE, g_fileManager);
    if (!file) {
        KZ_LOG_ERROR("Cannot create pack %s\n", path.getData());
        return false;
    }
    uint8_t header[kHeaderSize];
    // The index size counts the 4 bytes of the count field along with the records, so a pack
    // without entries has 4 here; readIndex refuses 0.
    ByteWriter(header, kHeaderSize).u32(kMagic).u32(4).u32(0);
    const bool written = writeAll(file, header, sizeof(header));
    delete file;
    return written;
}

bool FilePack::open(const kz::String& path)
{
    close();
    m_path = path;
    // Set before the index is read, because getHandle gives no handle while the pack is not open.
    // When reading fails, close clears it again together with whatever was already loaded.
    m_open = true;
    if (!readIndex()) {
        close();
        return false;
    }
    return true;
}

// Deletes the handles of all threads, not just the caller's, and frees the index. Pointers from
// getHandle and findEntry are therefore dead afterwards, and no other thread may be reading
// through the pack meanwhile. The path and the queued changes stay, which commit needs in order to
// reopen or be tried again.
void FilePack::close()
{
    m_handleMutex->lock();
    for (Handle* handle : m_handles) {
        delete handle->m_file;
        delete handle;
    }
    m_handles.clear();
    m_handleMap = kz::BucketHashMap<uint32_t, Handle*>();
    m_handleMutex->unlock();
    releaseIndex();
    m_open = false;
}

// Leaves the state findEntry expects of a pack without an index: a null m_entries, and buckets
// that are all empty.
void FilePack::releaseIndex()
{
    delete[] m_entries;
    delete[] m_bucketSlots;
    m_entries = nullptr;
    m_bucketSlots = nullptr;
    m_validCount = 0;
    m_entryCount = 0;
    m_indexSize = 0;
    std::fill(std::begin(m_bucketStart), std::end(m_bucketStart), 0u);
}

bool FilePack::readIndex()
{
    const char* const function = "kz::file::FilePack::open";
    Handle* handle = getHandle();
    if (!handle) {
        kz::logMessage(1, 1, 3, __FILE__, function, __LINE__, "Cannot open pack %s\n", m_path.getData());
        return false;
    }
    const uint64_t fileSize = handle->m_file->getSize();
    uint8_t header[kHeaderSize] = {};
    // The size is tested first, so a file shorter than the header is turned away without a read.
    const bool readable = fileSize >= kHeaderSize && readAt(0, header, kHeaderSize);
    ByteReader fields(header, kHeaderSize);
    if (!readable || fields.u32() != kMagic) {
        ::kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "%s is not a pack\n", m_path.getData());
        return false;
    }
    const uint32_t indexSize = fields.u32();
    // Dividing the file size avoids multiplying a count that has not been checked yet. The index
    // size must then agree exactly: 3 records need 4 + 17 * 3 = 55. As that field is 32 bits wide,
    // the agreement also keeps recordBytes below from wrapping.
    const uint32_t count = fields.u32();
    // The count is checked against the file before anything is sized by it.
    if (indexSize == 0 || count > (fileSize - kHeaderSize) / kRecordSize ||
        indexSize != 4 + static_cast<uint64_t>(kRecordSize) * count) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__,
                        "Index of pack %s does not fit the file (index size %u, %u entries, %llu bytes)\n",
                        m_path.getData(), indexSize, count, static_cast<unsigned long long>(fileSize));
        return false;
    }
    // Keeps the count as recorded in the header, while m_validCount counts the records accepted
    // below. checkContents reports damage when the two differ.
    m_entryCount = count;
    m_indexSize = indexSize;

    const uint32_t recordBytes = count * kRecordSize;
    const std::unique_ptr<uint8_t[]> records(new uint8_t[std::max<uint32_t>(recordBytes, 1)]);
    if (recordBytes > 0 && !readAt(kHeaderSize, records.get(), recordBytes)) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "Cannot read the index of pack %s\n",
                        m_path.getData());
        return false;
    }
    // At least one element is allocated, so an empty pack has a non-null m_entries too; findEntry
    // and checkContents take null to mean that no index is loaded.
    m_entries = new PackEntry[std::max<uint32_t>(count, 1)];
    uint32_t damaged = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PackEntry entry = parseRecord(records.get() + i * kRecordSize, this);
        if (recordFits(entry, fileSize))
            m_entries[m_validCount++] = entry;
        else
            ++damaged;
    }
    if (damaged > 0) {
        kz::logMessage(1, 1, 3, __FILE__, function, __LINE__,
                        "Pack %s: %u damaged index records left out\n", m_path.getData(), damaged);
    }

    // Buckets keep index order, so of two paths with one hash the first recorded is found.
    uint32_t counts[kBucketCount] = {};
    // A counting sort by the low bits of the hash; the mask works only while kBucketCount is a
    // power of two. Bucket sizes of 2, 0 and 3 give starts 0, 2, 2 and 5, and bucket b owns the
    // slots from its start up to the next one.
    for (uint32_t i = 0; i < m_validCount; ++i)
        ++counts[m_entries[i].m_hash & (kBucketCount - 1)];
    m_bucketStart[0] = 0;
    for (int b = 0; b < kBucketCount; ++b)
        m_bucketStart[b + 1] = m_bucketStart[b] + counts[b];
    m_bucketSlots = new uint32_t[std::max<uint32_t>(m_validCount, 1)];
    // The cursors are a copy because each moves on as its bucket fills, while m_bucketStart must
    // keep the starts for look-ups.
    uint32_t fill[kBucketCount];
    std::copy(m_bucketStart, m_bucketStart + kBucketCount, fill);
    for (uint32_t i = 0; i < m_validCount; ++i)
        m_bucketSlots[fill[m_entries[i].m_hash & (kBucketCount - 1)]++] = i;
    return true;
}

// --- Look-up ---------------------------------------------------------------------------------

const PackEntry* FilePack::findEntry(const kz::String& path) const
{
    if (!m_entries)
        return nullptr;
    // Only hashes are compared, since records carry no names: two paths with the same hash get the
    // same entry. The pointer returned goes into m_entries and lasts until the index is released.
    const uint32_t hash = pathHash(path.getData());
    const uint32_t bucket = hash & (kBucketCount - 1);
    for (uint32_t slot = m_bucketStart[bucket]; slot < m_bucketStart[bucket + 1]; ++slot) {
        const PackEntry& entry = m_entries[m_bucketSlots[slot]];
        if (entry.m_hash == hash)
            return &entry;
    }
    return nullptr;
}

bool FilePack::contains(const kz::String& path)
{
    return findEntry(path) != nullptr;
}

// The caller owns the returned file. Null means either that the path is not in the pack or that no
// cache could be made for its entry.
File* FilePack::openEntry(const kz::String& path)
{
    const PackEntry* entry = findEntry(path);
    if (!entry)
        return nullptr;
    kz::Ref<FileCache> cache = FileCache::create(*entry);
    return cache ? new FilePackFile(std::move(cache)) : nullptr;
}

// --- Per-thread handles ----------------------------------------------------------------------

File* FilePack::openPackFile() const
{
    return openForReading(m_path);
}

// Gives each thread its own open file and position, so that one thread's seek cannot move
// another's read. The first call on a thread opens the file; later calls find it in the map by
// thread id.
FilePack::Handle* FilePack::getHandle()
{
    if (!m_open)
        return nullptr;
    const uint32_t token = platform::os::getCurrentThreadId();
    m_handleMutex->lock();
    Handle** found = m_handleMap.findValue(token);
    Handle* handle = found ? *found : nullptr;
    m_handleMutex->unlock();
    if (handle)
        return handle;
    // Only this thread makes the handle of its token, so the open needs no lock; it may take the
    // file manager's locks, which are never held while this pack's handle lock is.
    File* file = openPackFile();
    if (!file)
        return nullptr;
    // A freshly opened file stands at its start, hence position 0. The map serves look-ups and the
    // list serves close, which deletes from it.
    handle = new Handle{file, 0};
    m_handleMutex->lock();
    m_handleMap.insert(token, handle);
    m_handles.pushBack(handle);
    m_handleMutex->unlock();
    return handle;
}

int FilePack::getHandleCount()
{
    m_handleMutex->lock();
    const int count = m_handles.getCount();
    m_handleMutex->unlock();
    return count;
}

bool FilePack::readAt(uint32_t position, void* destination, uint32_t length)
{
    Handle* handle = getHandle();
    if (!handle)
        return false;
    // The seek is left out when the last read ended exactly here, so reading an entry step by step
    // seeks at most once.
    if (handle->m_position != position && !handle->m_file->seek(position, SeekBegin))
        return false;
    const uint32_t got = length > 0 ? handle->m_file->read(destination, length) : 0;
    // The handle follows the file's real position, also after a short read.
    handle->m_position = position + got;
    // A short read is a failure, even though the bytes that did arrive are already in destination.
    // A length of 0 reads nothing and succeeds.
    return got == length;
}

// --- Contents check --------------------------------------------------------------------------

FilePack::Contents FilePack::checkContents(std::string& problem)
{
    char text[160];
    if (!m_open || m_entries == nullptr) {
        problem = "the pack is not open";
        return Contents::Damaged;
    }
    // Compared first, because records left out by readIndex would shift the positions the sums are
    // matched by.
    if (m_validCount != m_entryCount) {
        std::snprintf(text, sizeof(text), "%u of %u index records lie outside the file", m_entryCount - m_validCount,
                      m_entryCount);
        problem = text;
        return Contents::Damaged;
    }
    const PackEntry* sumsEntry = findEntry(kSumsName);
    if (sumsEntry == nullptr) {
        problem = "the pack holds no sums";
        return Contents::Unchecked;
    }
    std::vector<uint8_t> sums;
    // The sums entry is the last record and does not cover itself, so with 4 records 3 are summed
    // and the entry must hold 4 + 8 * 3 = 28 bytes. Having found it means m_validCount is at least
    // 1, so the subtraction cannot wrap.
    const uint32_t count = m_validCount - 1;
    if (sumsEntry != &m_entries[count] || !readWholeEntry(*sumsEntry, sums) ||
        sums.size() != 4 + static_cast<uint64_t>(kSumBytes) * count) {
        problem = "the sums entry is damaged";
        return Contents::Damaged;
    }
    ByteReader in(sums.data(), static_cast<int>(sums.size()));
    if (in.u32() != count) {
        problem = "the sums do not count the index's records";
        return Contents::Damaged;
    }
    std::vector<uint8_t> buffer(kCopyStep);
    for (uint32_t i = 0; i < count; ++i) {
        const PackEntry& entry = m_entries[i];
        const uint32_t hash = in.u32();
        const uint32_t wanted = in.u32();
        // The sum starts with the record, so a changed size, kind or offset shows up as well as
        // changed data.
        uint32_t sum = recordSum(entry);
        bool read = true;
        for (uint32_t done = 0; read && done < entry.m_storedSize;) {
            // The bytes are summed as stored, without unpacking. An entry of 150000 bytes takes
            // steps of 65536, 65536 and 18928.
            const uint32_t step = std::min(kCopyStep, entry.m_storedSize - done);
            read = readAt(entry.m_offset + done, buffer.data(), step);
            sum = continueSum(sum, buffer.data(), step);
            done += step;
        }
        // A failed read ends the loop above and counts as damage here, whatever the sum came to.
        if (hash != entry.m_hash || sum != wanted || !read) {
            std::snprintf(text, sizeof(text), "record %u of %u (path hash %08x) does not match its sum", i + 1, count,
                          entry.m_hash);
            problem = text;
            return Contents::Damaged;
        }
    }
    problem.clear();
    return Contents::Whole;
}

// --- Listing ---------------------------------------------------------------------------------

void FilePack::getListing(kz::List<kz::String>& out)
{
    m_listingMutex->lock();
    // A pack without a listing entry, or with one that cannot be read, adds nothing to out and
    // reports no error.
    const PackEntry* entry = findEntry(kListingName);
    std::vector<uint8_t> bytes;
    if (entry && readWholeEntry(*entry, bytes))
        parseListing(bytes, out);
    m_listingMutex->unlock();
}

void FilePack::listDirectory(const kz::String& pattern, kz::DBNode* node, bool recursive)
{
    if (!node)
        return;
    kz::List<kz::String> names;
    getListing(names);
    if (names.isEmpty())
        return;

    m_listingMutex->lock();
    std::string requestedDirectory;
    std::string requestedName;
    splitListingPath(listingForm(pattern.getData()), requestedDirectory, requestedName);
    std::string directory;
    std::string name;
    for (const kz::String& listed : names) {
        splitListingPath(listingForm(listed.getData()), directory, name);
        if (!listingMatch(directory.c_str(), requestedDirectory.c_str()))
            continue;
        kz::DBNode* directoryNode = directoryChain(node, directory);
        const bool filesHere = recursive || equalsIgnoringCase(directory, requestedDirectory);
        if (filesHere && !name.empty() && listingMatch(name.c_str(), requestedName.c_str()))
            addNamedChild(directoryNode, "file", name.c_str());
    }
    m_listingMutex->unlock();
}

// --- Changes ---------------------------------------------------------------------------------

void FilePack::addFile(const kz::String& path)
{
    // Only queues the path; the pack on disk and the loaded index stay as they are until commit.
    m_additions.pushBack(path);
    m_modified = true;
}

void FilePack::removeFile(const kz::String& path)
{
    // Order against addFile does not matter: a path in both queues loses its old entry and still
    // gets the new one.
    m_removals.pushBack(path);
    m_modified = true;
}

bool FilePack::commit(bool deleteSources)
{
    const char* const function = "kz::file::FilePack::commit";
    if (m_additions.isEmpty() && m_removals.isEmpty()) {
        m_modified = false;
        return true;
    }
    Handle* handle = getHandle();
    kz::String diskName = handle ? handle->m_file->getName() : kz::String();
    if (diskName.isEmpty()) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "Pack %s is not open from a disk file\n",
                        m_path.getData());
        return false;
    }
    // One separator form lets a single search find the directory. The temporary file goes there
    // too, so for "data/x" it is "data/" followed by kTemporaryName.
    diskName.replace('\\', '/');
    const std::string packFile = diskName.getData();
    const size_t slash = packFile.rfind('/');
    const std::string temporary =
        (slash == std::string::npos ? std::string() : packFile.substr(0, slash + 1)) + kTemporaryName;

    // Entries of every queued path go, and so does the old listing, which is written anew.
    const uint32_t listingHash = pathHash(kListingName);
    const uint32_t sumsHash = pathHash(kSumsName);
    std::vector<uint32_t> replaced{listingHash, sumsHash};
    // Each addition: the path its bytes are read from, as queued, and its name in the pack.
    struct Addition {
        kz::String m_source;
        std::string m_name;
    };
    std::vector<Addition> additions;
    std::unordered_multimap<uint32_t, size_t> additionsByHash;
    for (const kz::String& path : m_removals)
        replaced.push_back(pathHash(path.getData()));
    for (const kz::String& path : m_additions) {
        const char* relative = packRelativePath(path.getData());
        const uint32_t hash = hashPath(relative);
        // An added path also replaces its old entry; without this the old record would stay ahead
        // of the new one and be the one found.
        replaced.push_back(hash);
        // The pack writes these two entries itself, so a file queued under either name is passed
        // over. Names are compared as well as hashes, because another path may share the hash.
        if ((hash == listingHash && comparePath(relative, kListingName)) ||
            (hash == sumsHash && comparePath(relative, kSumsName)))
            continue;
        // Of additions with the same name in the pack, the first queued is kept. Several names may
        // share a hash, which is why this is a multimap and the names themselves are compared.
        const auto range = additionsByHash.equal_range(hash);
        const bool queuedBefore = std::any_of(range.first, range.second, [&](const auto& other) {
            return comparePath(additions[other.second].m_name.c_str(), relative);
        });
        if (queuedBefore)
            continue;
        additionsByHash.emplace(hash, additions.size());
        additions.push_back({path, relative});
    }
    // The binary search in isReplaced needs the hashes sorted.
    std::sort(replaced.begin(), replaced.end());
    auto isReplaced = [&replaced](uint32_t hash) {
        return std::binary_search(replaced.begin(), replaced.end(), hash);
    };

    // Copies of the entries that stay, in index order; their offsets are rewritten below. Records
    // readIndex left out as damaged do not reach the new pack.
    std::vector<PackEntry> records;
    for (uint32_t i = 0; i < m_validCount; ++i) {
        if (!isReplaced(m_entries[i].m_hash))
            records.push_back(m_entries[i]);
    }
    const size_t remaining = records.size();

    // The listing names what the new pack holds: the old names that stay, then the additions.
    kz::List<kz::String> oldNames;
    getListing(oldNames);
    std::vector<std::string> listed;
    for (const kz::String& name : oldNames) {
        if (!isReplaced(pathHash(name.getData())))
            listed.push_back(name.getData());
    }
    for (const Addition& addition : additions)
        listed.push_back(addition.m_name);
    std::vector<std::string> listable;
    for (const std::string& name : listed) {
        // A longer name would end the listing for every name after it.
        if (name.size() > kMaxListedPathLength) {
            kz::logMessage(1, 1, 3, __FILE__, function, __LINE__, "Path too long for the listing: %s\n",
                            name.c_str());
            continue;
        }
        listable.push_back(name);
    }
    const std::vector<uint8_t> listing = buildListing(listable);

    // The entries, the listing and the sums.
    const uint64_t count = remaining + additions.size() + 2;
    const uint64_t dataStart = kHeaderSize + kRecordSize * count;
    if (dataStart > UINT32_MAX) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "Too many entries for pack %s\n", m_path.getData());
        return false;
    }

    File* out = FileWin::create(temporary.c_str(), FILE_MODE_WRITE, g_fileManager);
    if (!out) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "Cannot create %s\n", temporary.c_str());
        return false;
    }
    std::vector<std::string> sources;
    bool ok = true;
    // Logs the first failure only and lets control run on to the one place that deletes the writer
    // and the temporary file. Steps after a failure test ok, so they are passed over.
    auto fail = [&](const char* format, const char* detail) {
        if (ok)
            kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, format, detail);
        ok = false;
    };

    // Header and room for the index, which is written last when every offset is known.
    std::vector<uint8_t> index(static_cast<size_t>(dataStart), 0);
    // The header is already final here; the closing step rewrites only the records behind it.
    ByteWriter(index.data(), kHeaderSize)
        .u32(kMagic)
        .u32(static_cast<uint32_t>(4 + kRecordSize * count))
        .u32(static_cast<uint32_t>(count));
    if (!writeAll(out, index.data(), index.size()))
        fail("Cannot write %s\n", temporary.c_str());
    uint64_t offset = dataStart;

    // The sum of each record, in records' order.
    std::vector<uint32_t> sums;
    std::vector<uint8_t> buffer(kCopyStep);
    for (size_t i = 0; ok && i < remaining; ++i) {
        PackEntry& entry = records[i];
        // Records hold 32-bit offsets, so the end of each entry is checked in 64 bits before its
        // offset is cast down.
        if (offset + entry.m_storedSize > UINT32_MAX) {
            fail("Pack %s would pass 4 GiB\n", m_path.getData());
            break;
        }
        // Kept because the entry is given its new offset before its bytes are read from the old
        // place.
        const uint32_t oldOffset = entry.m_offset;
        entry.m_offset = static_cast<uint32_t>(offset);
        // Taken after the new offset is set, since the sum covers the record as it will stand in
        // the new index. The stored bytes are copied without unpacking, so size, stored size and
        // kind carry over.
        uint32_t sum = recordSum(entry);
        for (uint32_t done = 0; ok && done < entry.m_storedSize;) {
            const uint32_t step = std::min(kCopyStep, entry.m_storedSize - done);
            if (!readAt(oldOffset + done, buffer.data(), step))
                fail("Cannot read an entry of %s\n", m_path.getData());
            else if (!writeAll(out, buffer.data(), step))
                fail("Cannot write %s\n", temporary.c_str());
            sum = continueSum(sum, buffer.data(), step);
            done += step;
        }
        sums.push_back(sum);
        offset += entry.m_storedSize;
    }

    // Stores bytes under hash: zlib when that is smaller, else as they are.
    auto store = [&](const uint8_t* data, uint32_t size, uint32_t hash) {
        PackEntry entry;
        entry.m_hash = hash;
        entry.m_size = size;
        entry.m_kind = PACK_KIND_STORED;
        entry.m_storedSize = size;
        const uint8_t* bytes = data;
        std::vector<uint8_t> packed;
        // The compressor takes int lengths, so anything larger is stored as it is. The output
        // buffer is no larger than the input, and a result of 0 or below, or one that saves
        // nothing, also falls back: 1000 bytes packed to 400 are kept as zlib, 1000 packed to 1000
        // are not.
        if (size > 0 && size <= static_cast<uint32_t>(INT_MAX)) {
            packed.resize(size);
            const int result = kz::compression::CompressorZLIB().compressToBuffer(
                data, static_cast<int>(size), packed.data(), static_cast<int>(size), kCommitLevel,
                kCompressorHint);
            if (result > 0 && static_cast<uint32_t>(result) < size) {
                entry.m_kind = PACK_KIND_ZLIB_STREAMED;
                entry.m_storedSize = static_cast<uint32_t>(result);
                bytes = packed.data();
            }
        }
        if (offset + entry.m_storedSize > UINT32_MAX) {
            fail("Pack %s would pass 4 GiB\n", m_path.getData());
            return;
        }
        entry.m_offset = static_cast<uint32_t>(offset);
        if (!writeAll(out, bytes, entry.m_storedSize)) {
            fail("Cannot write %s\n", temporary.c_str());
            return;
        }
        offset += entry.m_storedSize;
        // Record and sum are appended together, so that sums[i] belongs to records[i] when
        // buildSums pairs them.
        records.push_back(entry);
        sums.push_back(continueSum(recordSum(entry), bytes, entry.m_storedSize));
    };

    for (size_t i = 0; ok && i < additions.size(); ++i) {
        const kz::String& path = additions[i].m_source;
        File* source = openForReading(path);
        if (!source) {
            fail("Cannot open %s to add it to the pack\n", path.getData());
            break;
        }
        const uint32_t size = source->getSize();
        std::vector<uint8_t> data(size);
        const uint32_t got = size > 0 ? source->read(data.data(), size) : 0;
        // Taken before the file is deleted. It is the name reported by the opened file, which may
        // differ from the queued path, and it is what deleteSources removes.
        const kz::String sourceName = source->getName();
        delete source;
        if (got != size) {
            fail("Cannot read %s to add it to the pack\n", path.getData());
            break;
        }
        // The bytes came from the queued path, but the entry is filed under its name in the pack,
        // which is also the name the listing carries.
        store(data.data(), size, hashPath(additions[i].m_name.c_str()));
        if (deleteSources && !sourceName.isEmpty())
            sources.push_back(sourceName.getData());
    }
    if (ok)
        store(listing.data(), static_cast<uint32_t>(listing.size()), listingHash);
    // Last, so that it sums every record before it.
    if (ok) {
        // checkContents accepts the sums only as the last record, so nothing may be stored after
        // this.
        const std::vector<uint8_t> recordSums = buildSums(records, sums);
        store(recordSums.data(), static_cast<uint32_t>(recordSums.size()), sumsHash);
    }

    if (ok) {
        for (size_t i = 0; i < records.size(); ++i)
            writeRecord(index.data() + kHeaderSize + kRecordSize * i, records[i]);
        // Goes back over the room left behind the header, now that every record has its offset.
        if (!out->seek(kHeaderSize, SeekBegin) ||
            !writeAll(out, index.data() + kHeaderSize, index.size() - kHeaderSize))
            fail("Cannot write %s\n", temporary.c_str());
    }
    // The writer goes before its file is removed or moved, on the failing path as on the good one.
    delete out;
    if (!ok) {
        // The qualified name is needed: inside this class a plain removeFile would queue a removal
        // from the pack. The old pack is untouched up to here, and the queues are kept.
        kz::file::removeFile(temporary.c_str());
        return false;
    }

    // Gives up the handles on the old file before it is replaced, and the old index with them,
    // whose offsets do not fit the new file. Everything needed from the old pack has been copied
    // by now.
    close();
    // The pack path names either the old pack or the new one at every moment, even after a crash.
    if (!platform::os::commitReplacement(temporary.c_str(), packFile.c_str())) {
        kz::logMessage(1, 1, 4, __FILE__, function, __LINE__, "Cannot move %s over %s\n",
                        temporary.c_str(), packFile.c_str());
        // Goes back to the old pack. The queued changes remain, so commit can be called again.
        open(m_path);
        return false;
    }
    // Sources go only once the new pack is in place, so a commit that fails earlier deletes none
    // of them.
    for (const std::string& source : sources)
        kz::file::removeFile(source.c_str());
    m_additions.clear();
    m_removals.clear();
    m_modified = false;
    // Loads the new index. False at this point means that the new pack could not be reopened,
    // though the replacement is done and the queues are already empty.
    return open(m_path);
}

} // namespace kz::file
