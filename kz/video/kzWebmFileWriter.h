#pragma once

#include "kz/video/kzWebmWriter.h"

namespace kz::file {
class File;
}

namespace kz::webm {

// A writer over a file opened for writing through the file manager.
class FileWriter : public Writer {
public:
    FileWriter() = default;
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // False for a null path, while a file is open, or when the file manager cannot open it.
    bool open(const char* path);
    void close();
    bool isOpen() const { return m_file != nullptr; }

    int32_t write(const void* buffer, uint32_t length) override;
    int32_t seek(int64_t position) override;
    int64_t position() const override;
    bool seekable() const override { return true; }
    void elementStartNotify(uint64_t elementId, int64_t position) override;

private:
    kz::file::File* m_file = nullptr;
};

} // namespace kz::webm
