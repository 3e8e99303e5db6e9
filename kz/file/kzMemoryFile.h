#pragma once

#include "kz/file/kzFile.h"

#include <cstdint>

namespace kz::file {

class FileManager;

// A file over a block of memory: the content is the first end-mark bytes of a block of capacity
// bytes. Reads stop at the end mark, writes at the capacity; positions outside the block, which a
// seek may set, read and write nothing.
class MemoryFile : public File {
public:
    // The end mark starts at size (at most capacity). A null block makes the file allocate
    // capacity zeroed bytes and own them. mode is accepted for the open call's sake; a memory file
    // reads and writes in every mode.
    MemoryFile(void* block, int32_t size, int32_t capacity, uint32_t mode, FileManager* fileManager);
    ~MemoryFile() override;

    kz::String getName() override;
    bool remove() override { return false; }
    uint32_t read(void* buffer, uint32_t size) override;
    // The byte at the position, which then advances; 0 without advancing at or past the end mark.
    uint8_t readByte() override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool writeByte(uint8_t value) override;
    void flush() override {}
    int32_t getPosition() override { return m_position; }
    uint32_t getSize() override { return static_cast<uint32_t>(m_end); }
    bool seek(int64_t offset, int32_t origin) override;
    bool isEOF() override { return m_position == m_end; }
    bool readAsync(FileOperationCallback*, void*, uint32_t) override { return false; }
    bool writeAsync(FileOperationCallback*, const void*, uint32_t) override { return false; }

    const uint8_t* getBlock() const { return m_block; }
    int32_t getCapacity() const { return m_capacity; }

private:
    // Tells the file manager's file operation handler, if any; its answer is ignored.
    void notify(int operation);

    uint8_t* m_block;
    int32_t m_position;
    int32_t m_end;
    int32_t m_capacity;
    uint8_t m_owned;
    FileManager* m_fileManager;
};

} // namespace kz::file
