/*
 * Carries out operations on a real file on the file manager thread for callers on other threads. A
 * ManagerFile puts the arguments into the fields of its one ManagerFileCallback and calls perform,
 * which queues the callback and waits; execute then calls the real file on that thread and leaves
 * the answer in m_result. The blocking calls share that single callback, so two threads must not
 * use one ManagerFile at the same time. Asynchronous transfers bypass it and go straight to the
 * manager's queue.
 */
#include "kz/file/kzManagerFile.h"

namespace kz::file {

bool ManagerFileCallback::execute(void*, uint32_t)
{
    switch (m_kind) {
    case KindRead:
        m_result = m_file->read(m_buffer, m_size);
        break;
    case KindWrite:
        m_result = m_file->write(m_buffer, m_size);
        break;
    case KindGetPosition:
        m_result = m_file->getPosition();
        break;
    case KindGetSize:
        m_result = m_file->getSize();
        break;
    case KindSeek:
        m_result = m_file->seek(m_offset, m_origin) ? 1 : 0;
        break;
    case KindIsEOF:
        m_result = m_file->isEOF() ? 1 : 0;
        break;
    case KindRemove:
        m_result = m_file->remove() ? 1 : 0;
        break;
    case KindDelete:
        delete m_file;
        // From here on getPosition finds no file and answers 0.
        m_file = nullptr;
        m_result = 0;
        break;
    default:
        m_result = 0;
        break;
    }
    // Set after m_result, so the answer is stored before the operation counts as done.
    m_done = 1;
    return false;
}

int32_t ManagerFileCallback::getPosition()
{
    return m_file ? m_file->getDiskPosition() : 0;
}

int64_t ManagerFileCallback::perform(int32_t kind)
{
    m_kind = kind;
    queueAndWait();
    return m_result;
}

// The size is asked of the file directly, because the constructor already runs on the file manager
// thread.
ManagerFile::ManagerFile(FileManagerImpl* manager, File* file)
    : m_size(file->getSize()), m_manager(manager), m_file(file), m_callback(new ManagerFileCallback(manager, file))
{
}

ManagerFile::~ManagerFile()
{
    // Queued transfers still point at the real file, so they finish before it is deleted. The
    // callback goes last because the deletion itself runs through it.
    m_manager->finishRequestsFor(m_file);
    m_callback->perform(ManagerFileCallback::KindDelete);
    delete m_callback;
}

kz::String ManagerFile::getName()
{
    return m_file->getName();
}

bool ManagerFile::isPacked()
{
    return m_file->isPacked();
}

bool ManagerFile::remove()
{
    return m_callback->perform(ManagerFileCallback::KindRemove) != 0;
}

uint32_t ManagerFile::read(void* buffer, uint32_t size)
{
    m_callback->m_buffer = buffer;
    m_callback->m_size = size;
    return static_cast<uint32_t>(m_callback->perform(ManagerFileCallback::KindRead));
}

uint8_t ManagerFile::readByte()
{
    uint8_t value = 0;
    // A zero byte in the file and a failed read look the same to the caller.
    return read(&value, 1) == 1 ? value : 0;
}

uint32_t ManagerFile::write(const void* buffer, uint32_t size)
{
    // Set whatever the write achieves, so later getSize calls ask the real file.
    m_written = true;
    // The real file only reads from the buffer.
    m_callback->m_buffer = const_cast<void*>(buffer);
    m_callback->m_size = size;
    return static_cast<uint32_t>(m_callback->perform(ManagerFileCallback::KindWrite));
}

bool ManagerFile::writeByte(uint8_t value)
{
    return write(&value, 1) == 1;
}

int32_t ManagerFile::getPosition()
{
    return static_cast<int32_t>(m_callback->perform(ManagerFileCallback::KindGetPosition));
}

uint32_t ManagerFile::getSize()
{
    if (!m_written)
        return m_size;
    return static_cast<uint32_t>(m_callback->perform(ManagerFileCallback::KindGetSize));
}

bool ManagerFile::seek(int64_t offset, int32_t origin)
{
    m_callback->m_offset = offset;
    m_callback->m_origin = origin;
    return m_callback->perform(ManagerFileCallback::KindSeek) != 0;
}

bool ManagerFile::isEOF()
{
    return m_callback->perform(ManagerFileCallback::KindIsEOF) != 0;
}

bool ManagerFile::readAsync(FileOperationCallback* callback, void* buffer, uint32_t size)
{
    m_manager->queueRead(m_file, callback, buffer, size);
    return true;
}

bool ManagerFile::writeAsync(FileOperationCallback* callback, const void* buffer, uint32_t size)
{
    m_written = true;
    m_manager->queueWrite(m_file, callback, buffer, size);
    return true;
}

} // namespace kz::file
