#pragma once

#include "kz/file/kzFile.h"

#include <cstdint>

namespace kz::time {
class UserDate;
}

namespace kz::file {

class FileManager;

// A file on disk. Reads go through the file's own 64 KiB window, filled at 4096-byte-aligned
// offsets in multiples of 4096 bytes, so that sequential small reads cost one system call per
// window. Read mode moves only a logical position and takes the size once at open; write and
// append modes write at the system's file position.
class FileWin : public File {
public:
    static constexpr uint32_t kWindowSize = 65536;
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

    // Null for an empty path or a file that does not open. mode's low byte is the file mode;
    // append mode starts at the end of the file. fileManager may be null.
    static FileWin* create(const kz::String& path, uint32_t mode, FileManager* fileManager);

    ~FileWin() override;

    // The path with "\\" separators.
    kz::String getName() override;
    // Closes and deletes the file; false when it was not open or could not be deleted.
    bool remove() override;
    uint32_t read(void* buffer, uint32_t size) override;
    uint8_t readByte() override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool writeByte(uint8_t value) override;
    void flush() override {}
    int32_t getPosition() override;
    uint32_t getSize() override;
    bool seek(int64_t offset, int32_t origin) override;
    bool isEOF() override;
    bool readAsync(FileOperationCallback*, void*, uint32_t) override { return false; }
    bool writeAsync(FileOperationCallback*, const void*, uint32_t) override { return false; }

    bool isOpen() const;
    // The bytes the read window holds, from this file offset on.
    uint32_t getWindowOffset() const { return m_windowOffset; }
    uint32_t getWindowLength() const { return m_windowLength; }
    // System reads made to fill the window since the file opened.
    uint32_t getWindowReadCount() const { return m_windowReads; }

private:
    FileWin(const kz::String& path, int32_t mode, FileManager* fileManager);

    void openByMode();
    void close();
    // Fills the window for a read of size bytes at the position; false when nothing usable came.
    bool fillWindow(uint32_t size);

    uint32_t m_position;
    int m_handle;
    kz::String m_path;
    int32_t m_mode;
    void* m_ownerThread;
    int32_t m_baseOffset;
    int32_t m_endAdjustment;
    uint8_t* m_bufferAllocation;
    uint8_t* m_buffer;
    uint32_t m_windowOffset;
    uint32_t m_windowLength;
    uint32_t m_cachedSize;
    FileManager* m_fileManager;
    uint32_t m_windowReads;
};

// Deletes a file; the answer is whether it was deleted.
bool removeFile(const kz::String& path);
// Moves a file or directory; false when the destination exists or the move fails.
bool renameFile(const kz::String& from, const kz::String& to);
// The last-write time in UTC as a new date the caller owns; null when the file cannot be examined.
kz::time::UserDate* getFileDate(const kz::String& path);

} // namespace kz::file
