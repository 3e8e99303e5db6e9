#pragma once

#include "kz/base/kzStream.h"

namespace kz {

namespace file {
class File;
}

// An input stream over an open file. Without a file (the open failed) every operation answers 0,
// -1 or false and isValid() is false: callers check isValid() after construction.
class FileInputStream : public InputStream {
public:
    // Wraps an open file; the stream deletes it unless FLAG_NOT_OWNER is set.
    FileInputStream(file::File* file, unsigned flags);
    // Opens the path for reading through the process's file manager.
    FileInputStream(const char* path, unsigned flags);
    ~FileInputStream() override;

    // BaseStream
    // Bytes from the position to the end of the file; 0 without a file.
    int getRemaining() override;
    void flush() override {}
    bool isValid() const override { return m_file != nullptr; }

    // InputStream
    int read(void* target, int count) override;
    bool seekRead(int offset, int origin) override;
    bool setReadPosition(int position) override;
    // -1 without a file.
    int getReadPosition() override;
    // The next byte as a signed value (-128 to 127); -1 and false without a file or at the end.
    bool peek(int& byte) override;

    file::File* getFile() const { return m_file; }

private:
    file::File* m_file;
    // Positions the stream reports are measured from this offset inside the file.
    int m_startOffset = 0;
};

// An output stream over an open file. Without a file every operation answers 0, -1 or false and
// isValid() is false.
class FileOutputStream : public OutputStream {
public:
    // Wraps an open file; the stream deletes it unless FLAG_NOT_OWNER is set.
    FileOutputStream(file::File* file, unsigned flags);
    // Opens the path for writing through the process's file manager.
    FileOutputStream(const char* path, unsigned flags);
    // Opens directory + name on disk for writing, without the file manager's mounts (log files).
    // A separator is put between the two when the directory does not end with one.
    FileOutputStream(const char* name, const char* directory, unsigned flags);
    ~FileOutputStream() override;

    // BaseStream
    // The file's size; 0 without a file.
    int getRemaining() override;
    void flush() override;
    bool isValid() const override { return m_file != nullptr; }

    // OutputStream
    int write(const void* data, int count) override;
    bool setWritePosition(int position) override;
    // -1 without a file.
    int getWritePosition() override;

    file::File* getFile() const { return m_file; }

private:
    file::File* m_file;
};

} // namespace kz
