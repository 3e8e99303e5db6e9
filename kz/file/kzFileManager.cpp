/*
 * Holds what the process shares around its file managers: the global manager, the pack reader
 * factory and the table of memory blocks behind "mem:/" paths, along with the test for confined
 * paths. A block is registered, opened through the returned path, whose id findMemoryBlock looks
 * up, and finally unregistered by that path. The table has its own spin lock, and the factory
 * pointer is atomic.
 */
#include "kz/file/kzFileManager.h"

#include "kz/base/kzHashMap.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/file/kzFilePack.h"
#include "kz/file/kzPackFileInterface.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace kz::file {

FileManager* g_fileManager = nullptr;

FileManager* createFileManager()
{
    // The file system's start-up: from here on mountFilePack mounts real packs.
    if (!getPackFileFactory())
        FilePack::registerFactory();
    FileManager* manager = new FileManagerImpl();
    if (!g_fileManager)
        g_fileManager = manager;
    return manager;
}

namespace {

std::atomic<PackFileFactory> s_packFileFactory{nullptr};

// Memory blocks reachable through the "mem" drive. Paths carry an id from this table, never an
// address, so a path from outside can reach only what the program registered.
struct MemoryBlock {
    void* m_block = nullptr;
    int m_size = 0;
};

struct MemoryBlockTable {
    kz::thread::SpinCriticalSection m_lock;
    kz::HashMap<uint32_t, MemoryBlock> m_blocks;
    // Ids run from 1 to INT_MAX and then start at 1 again; the code that reads an id from a path
    // refuses zero and negative values.
    uint32_t m_nextId = 1;
};

MemoryBlockTable& memoryBlocks()
{
    static MemoryBlockTable table;
    return table;
}

constexpr char kMemoryPrefix[] = "mem:/";

} // namespace

bool isConfinedPath(const kz::String& path)
{
    const char* text = path.getData();
    if (text[0] == '/' || text[0] == '\\')
        return false;
    const char* component = text;
    for (const char* p = text;; ++p) {
        const char c = *p;
        // The closing null counts as a separator, so a trailing ".." is caught too. In "a/../b"
        // the test at the second "/" sees a component of two dots and refuses; "a..b" and "..."
        // pass.
        if (c == '/' || c == '\\' || c == ':' || c == 0) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (c == 0)
                return true;
            component = p + 1;
        }
    }
}

PackFileFactory registerPackFileFactory(PackFileFactory factory)
{
    return s_packFileFactory.exchange(factory);
}

PackFileFactory getPackFileFactory() { return s_packFileFactory.load(); }

kz::String registerMemoryBlock(void* block, int size)
{
    if (!block || size < 0)
        return kz::String();
    MemoryBlockTable& table = memoryBlocks();
    table.m_lock.enter();
    // Ids stay within what a path's integer parse reads back.
    uint32_t id = table.m_nextId;
    // After a wrap, old blocks may still hold low ids, so ids in use are stepped over. The next
    // search starts behind the id found, so an id just given back is not handed out again at once.
    while (table.m_blocks.contains(id))
        id = id >= static_cast<uint32_t>(INT_MAX) ? 1 : id + 1;
    table.m_nextId = id >= static_cast<uint32_t>(INT_MAX) ? 1 : id + 1;
    MemoryBlock entry;
    entry.m_block = block;
    entry.m_size = size;
    const bool stored = table.m_blocks.insert(id, entry);
    table.m_lock.leave();
    if (!stored)
        return kz::String();
    kz::String path;
    // A block of 64 bytes with id 3 gets the path "mem:/3.64".
    path.format("%s%u.%d", kMemoryPrefix, id, size);
    return path;
}

bool unregisterMemoryBlock(const kz::String& path)
{
    const char* text = path.getData();
    if (std::strncmp(text, kMemoryPrefix, sizeof(kMemoryPrefix) - 1) == 0)
        text += sizeof(kMemoryPrefix) - 1;
    // Only the id counts: "mem:/3.64", "3.64" and "3" all forget block 3.
    kz::String idText(text);
    const int dot = idText.find(".");
    if (dot >= 0)
        idText.setLength(dot);
    const int id = kz::parseInt(idText.getData());
    if (id <= 0)
        return false;
    MemoryBlockTable& table = memoryBlocks();
    table.m_lock.enter();
    const bool removed = table.m_blocks.erase(static_cast<uint32_t>(id));
    table.m_lock.leave();
    return removed;
}

bool findMemoryBlock(uint32_t id, void*& block, int& size)
{
    MemoryBlockTable& table = memoryBlocks();
    table.m_lock.enter();
    const MemoryBlock* entry = table.m_blocks.find(id);
    // Copied while the lock is held, because the entry may be erased as soon as it is released.
    // For an unknown id, block and size keep their values.
    if (entry) {
        block = entry->m_block;
        size = entry->m_size;
    }
    table.m_lock.leave();
    return entry != nullptr;
}

} // namespace kz::file
