#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace kz::file {

class File;
class FileOperationCallback;

// One piece of work queued for the file manager thread.
struct FileRequest {
    enum Type : int32_t {
        TypeRead = 0,
        TypeWrite = 1,
        TypeCallback = 2,
    };

    int32_t m_type;
    // Read and write requests only.
    File* m_file;
    // Bytes to read or write; 0 for callback requests.
    uint32_t m_size;
    // Disk position by which the thread orders its queue.
    int32_t m_position;
    void* m_buffer;
    // May be null for reads and writes.
    FileOperationCallback* m_callback;
};

// Requests handed out from blocks that are kept until the pool is destroyed, so that queueing
// allocates nothing in the steady state. Taking and giving back happen inside the pool's spin
// section: a bare compare-and-swap free list can hand one item to two producers when another
// thread takes and returns the head between their read and their swap.
class FileRequestPool {
public:
    // The first block is made at once; each later block is twice the newest, at most blockSizeCap
    // items.
    FileRequestPool(uint32_t firstBlockSize, bool growthAllowed, uint32_t blockSizeCap);
    ~FileRequestPool();
    FileRequestPool(const FileRequestPool&) = delete;
    FileRequestPool& operator=(const FileRequestPool&) = delete;

    // A zero-filled request; null when the pool is empty and may not grow.
    FileRequest* take();
    // request must have come from this pool's take.
    void giveBack(FileRequest* request);

    int32_t getFreeCount() const { return m_freeCount.load(); }
    int32_t getInUseCount() const { return m_inUseCount.load(); }
    int getBlockCount();
    // Items of each block, newest first.
    uint32_t getBlockSize(int index);

private:
    struct Item {
        Item* m_next;
        FileRequest m_request;
    };
    struct Block {
        uint32_t m_count;
        Item* m_items;
    };

    // Called inside the section.
    void addBlock(uint32_t count);

    Item* m_head = nullptr;
    // Newest block first.
    kz::Array<Block*> m_blocks;
    std::atomic<int32_t> m_freeCount{0};
    std::atomic<int32_t> m_inUseCount{0};
    uint8_t m_growthAllowed;
    uint32_t m_blockSizeCap;
    kz::thread::SpinCriticalSection m_section;
};

} // namespace kz::file
