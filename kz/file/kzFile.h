#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::file {

class FileManager;
class FileOperationCallback;

// File modes: the low byte of an open mode. The names are also the script constants.
enum FileMode : uint32_t {
    FILE_MODE_READ = 1,
    FILE_MODE_WRITE = 2,
    FILE_MODE_APPEND = 3,
};

// Selects the file mode from an open mode; the bits above it are the file manager's.
constexpr uint32_t FILE_MODE_MASK = 0xFF;

// Seek origins; any other value is refused.
enum SeekOrigin : int32_t {
    SeekBegin = 1,
    SeekEnd = 2,
    SeekCurrent = 3,
};

// An open file. The owner deletes it to close it. A file object is used by one thread at a time.
class File {
public:
    virtual ~File();

    // A copy of the file's name; empty for files that have none.
    virtual kz::String getName() = 0;
    // Closes the file and deletes it from its storage; false when it cannot.
    virtual bool remove() = 0;
    // The file manager's user data, handed to every file an open returns.
    virtual void setUserData(void* pointer, int32_t value)
    {
        (void)pointer;
        (void)value;
    }
    virtual bool isPacked() { return false; }
    // Bytes copied into buffer; fewer than size at the end or on an error.
    virtual uint32_t read(void* buffer, uint32_t size) = 0;
    virtual uint8_t readByte() = 0;
    virtual uint32_t write(const void* buffer, uint32_t size) = 0;
    virtual bool writeByte(uint8_t value) = 0;
    // Position hint by which the file manager thread orders its requests.
    virtual int32_t getDiskPosition() { return 0; }
    virtual void flush() = 0;
    virtual int32_t getPosition() = 0;
    virtual uint32_t getSize() = 0;
    // origin is a SeekOrigin; false for any other value.
    virtual bool seek(int64_t offset, int32_t origin) = 0;
    virtual bool isEOF() = 0;
    virtual bool readAsync(FileOperationCallback* callback, void* buffer, uint32_t size) = 0;
    virtual bool writeAsync(FileOperationCallback* callback, const void* buffer, uint32_t size) = 0;
    // Makes the whole content ready at once where the kind of file can.
    virtual void preload() {}

protected:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

} // namespace kz::file
