/*
 * Sends a segment's bytes to a file opened through the file manager and turns the file's results
 * into 0 for success and -1 for failure, which is what the segment tests; without an open file,
 * writes and seeks fail.
 */
#include "kz/video/kzWebmFileWriter.h"

#include "kz/file/kzFileManager.h"

namespace kz::webm {

FileWriter::~FileWriter() { close(); }

bool FileWriter::open(const char* path)
{
    if (path == nullptr || m_file != nullptr || kz::file::g_fileManager == nullptr)
        return false;
    m_file = kz::file::g_fileManager->openFile(kz::String(path), kz::file::FILE_MODE_WRITE, false);
    return m_file != nullptr;
}

void FileWriter::close()
{
    delete m_file;
    m_file = nullptr;
}

int32_t FileWriter::write(const void* buffer, uint32_t length)
{
    if (m_file == nullptr || buffer == nullptr)
        return -1;
    if (length == 0)
        return 0;
    // A short write counts as a failure, since the segment computes sizes from the positions
    // reached.
    return m_file->write(buffer, length) == length ? 0 : -1;
}

int32_t FileWriter::seek(int64_t position)
{
    if (m_file == nullptr)
        return -1;
    return m_file->seek(position, kz::file::SeekBegin) ? 0 : -1;
}

int64_t FileWriter::position() const { return m_file != nullptr ? m_file->getPosition() : 0; }

void FileWriter::elementStartNotify(uint64_t elementId, int64_t position)
{
    (void)elementId;
    (void)position;
}

} // namespace kz::webm
