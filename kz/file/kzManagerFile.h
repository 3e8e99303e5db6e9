#pragma once

#include "kz/file/kzFile.h"
#include "kz/file/kzFileManagerImpl.h"

#include <cstdint>

namespace kz::file {

// One operation on a real file, carried out on the file manager thread for a ManagerFile.
class ManagerFileCallback : public FileManagerImpl::WaitingCallback {
public:
    enum Kind : int32_t {
        KindRead = 0,
        KindWrite = 1,
        KindGetPosition = 2,
        KindGetSize = 3,
        KindSeek = 4,
        KindIsEOF = 5,
        KindRemove = 6,
        KindDelete = 7,
    };

    ManagerFileCallback(FileManagerImpl* manager, File* file) : WaitingCallback(manager), m_file(file) {}

    bool execute(void* buffer, uint32_t bytes) override;
    // The real file's disk position.
    int32_t getPosition() override;

    // Stores the kind, runs it on the thread, waits for it and answers its result.
    int64_t perform(int32_t kind);

    int64_t m_result = 0;
    uint32_t m_size = 0;
    // Seeks keep their whole signed offset: a negative one moves back from the origin.
    int64_t m_offset = 0;
    int32_t m_origin = 0;
    void* m_buffer = nullptr;
    File* m_file;
    int32_t m_kind = KindRead;
};

// The file a threaded open returns: every operation on the real file runs on the file manager
// thread while the caller waits, and asynchronous reads and writes are queued there. Use it from
// threads other than the file manager thread.
class ManagerFile : public File {
public:
    // Takes over file; made on the file manager thread.
    ManagerFile(FileManagerImpl* manager, File* file);
    // Queued reads and writes of the real file are served first; the real file is then deleted on
    // the thread.
    ~ManagerFile() override;

    kz::String getName() override;
    bool remove() override;
    bool isPacked() override;
    uint32_t read(void* buffer, uint32_t size) override;
    // The byte, or 0 when nothing was read.
    uint8_t readByte() override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool writeByte(uint8_t value) override;
    int32_t getDiskPosition() override { return 0; }
    void flush() override {}
    int32_t getPosition() override;
    // The size taken when the wrapper was made; after a write through it, the real file's size.
    uint32_t getSize() override;
    bool seek(int64_t offset, int32_t origin) override;
    bool isEOF() override;
    // Queue the transfer and answer true at once; callback->execute gets the byte count.
    bool readAsync(FileOperationCallback* callback, void* buffer, uint32_t size) override;
    bool writeAsync(FileOperationCallback* callback, const void* buffer, uint32_t size) override;

    File* getRealFile() const { return m_file; }

private:
    uint32_t m_size;
    FileManagerImpl* m_manager;
    File* m_file;
    ManagerFileCallback* m_callback;
    // The real file may have grown: the size taken at creation no longer tells.
    bool m_written = false;
};

} // namespace kz::file
