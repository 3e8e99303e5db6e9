/*
 * Serves file operations from a block of memory that the caller supplies or the constructor
 * allocates. The end mark stays between 0 and the capacity: writes can push it up, reads stop at
 * it. A seek stores its target unchecked, so each transfer tests the position before touching the
 * block. Opening and reading are reported to the file manager's handler, writing is not.
 */
#include "kz/file/kzMemoryFile.h"

#include "kz/file/kzFileManager.h"

#include <algorithm>
#include <cstring>

namespace kz::file {

namespace {
const char* const kMemoryFileName = "<memoryfile>";
}

MemoryFile::MemoryFile(void* block, int32_t size, int32_t capacity, uint32_t mode, FileManager* fileManager)
    : m_block(static_cast<uint8_t*>(block)),
      m_position(0),
      m_capacity(std::max(capacity, 0)),
      m_owned(0),
      m_fileManager(fileManager)
{
    (void)mode;
    // Set in the body because m_end is declared before m_capacity and would be initialised ahead
    // of it. A size of 50 with a capacity of 20 gives 20.
    m_end = std::clamp(size, 0, m_capacity);
    if (!m_block) {
        // The extra byte lies beyond what writes can reach, so a zero follows the content even
        // when the block is full.
        m_block = new uint8_t[static_cast<size_t>(m_capacity) + 1]();
        m_owned = 1;
    }
    notify(FileOperationHandler::OperationOpen);
}

MemoryFile::~MemoryFile()
{
    if (m_owned)
        delete[] m_block;
}

kz::String MemoryFile::getName()
{
    return kz::String();
}

void MemoryFile::notify(int operation)
{
    if (!m_fileManager)
        return;
    if (FileOperationHandler* handler = m_fileManager->getFileOperationHandler())
        handler->onFileOperation(kz::String(kMemoryFileName), operation, false);
}

uint32_t MemoryFile::read(void* buffer, uint32_t size)
{
    uint32_t count = 0;
    // The range test keeps the difference positive before it becomes unsigned. With the end mark
    // at 10 and the position at 8, a request for 5 bytes gets 2.
    if (m_position >= 0 && m_position < m_end)
        count = std::min(size, static_cast<uint32_t>(m_end - m_position));
    if (count > 0) {
        std::memcpy(buffer, m_block + m_position, count);
        m_position += static_cast<int32_t>(count);
    }
    notify(FileOperationHandler::OperationMemoryRead);
    return count;
}

uint8_t MemoryFile::readByte()
{
    notify(FileOperationHandler::OperationMemoryRead);
    if (m_position < 0 || m_position >= m_end)
        return 0;
    return m_block[m_position++];
}

uint32_t MemoryFile::write(const void* buffer, uint32_t size)
{
    if (m_position < 0 || m_position >= m_capacity || !buffer)
        return 0;
    const uint32_t count = std::min(size, static_cast<uint32_t>(m_capacity - m_position));
    std::memcpy(m_block + m_position, buffer, count);
    m_position += static_cast<int32_t>(count);
    // Overwriting inside the content leaves the mark alone: with the mark at 10, four bytes
    // written at 2 keep it there, while four written at 8 move it to 12.
    m_end = std::max(m_end, m_position);
    return count;
}

bool MemoryFile::writeByte(uint8_t value)
{
    if (m_position < 0 || m_position >= m_capacity)
        return false;
    m_block[m_position++] = value;
    m_end = std::max(m_end, m_position);
    return true;
}

bool MemoryFile::seek(int64_t offset, int32_t origin)
{
    switch (origin) {
    case SeekBegin:
        m_position = static_cast<int32_t>(offset);
        return true;
    case SeekEnd:
        m_position = static_cast<int32_t>(m_end + offset);
        return true;
    case SeekCurrent:
        m_position = static_cast<int32_t>(m_position + offset);
        return true;
    default:
        return false;
    }
}

} // namespace kz::file
