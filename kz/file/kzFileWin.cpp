/*
 * Implements a disk file on the platform layer, with reads served from one aligned window in
 * memory and writes sent straight to the system. read copies from the window and calls fillWindow
 * when m_position lies outside it; write empties the window and forgets the cached size, so that
 * later reads fetch the new bytes. Reads start at m_position, while writes land at the system's
 * file pointer, which seek moves in the modes other than reading. A handle of kInvalidFile marks a
 * closed file or a failed open, and read, write and seek then refuse.
 */
#include "kz/file/kzFileWin.h"

#include "kz/base/kzDate.h"
#include "kz/base/kzThreadSlot.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osFile.h"

#include <algorithm>
#include <cstring>

namespace kz::file {

namespace {

// Room for aligning the window's first byte.
constexpr uint32_t kBufferAlignment = 16;
// The last value a 32-bit size can carry; the one above it means "not known yet".
constexpr int64_t kLargestSize = 0xFFFFFFFE;

// A negative size becomes 0, and one too large for 32 bits, such as 5,000,000,000, becomes
// 0xFFFFFFFE, so a real size cannot be mistaken for the unknown marker.
uint32_t clampSize(int64_t size)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, kLargestSize));
}

} // namespace

FileWin* FileWin::create(const kz::String& path, uint32_t mode, FileManager* fileManager)
{
    if (path.isEmpty())
        return nullptr;
    // The mask drops extra mode bits, because openByMode compares the mode for equality. The
    // caller owns the returned file.
    FileWin* file = new FileWin(path, static_cast<int32_t>(mode & FILE_MODE_MASK), fileManager);
    if (!file->isOpen()) {
        delete file;
        return nullptr;
    }
    return file;
}

FileWin::FileWin(const kz::String& path, int32_t mode, FileManager* fileManager)
    : m_position(0),
      m_handle(platform::os::kInvalidFile),
      m_path(path),
      m_mode(mode),
      m_ownerThread(kz::thread::getThreadSlot()),
      m_baseOffset(0),
      m_endAdjustment(0),
      m_bufferAllocation(new uint8_t[kWindowSize + kBufferAlignment]),
      m_buffer(nullptr),
      m_windowOffset(0),
      m_windowLength(0),
      m_cachedSize(kUnknownSize),
      m_fileManager(fileManager),
      m_windowReads(0)
{
    // Has to come before the directory scan below, which looks for backslashes alone.
    m_path.replace('/', '\\');
    const uintptr_t address = reinterpret_cast<uintptr_t>(m_bufferAllocation);
    // An address 8 past a 16-byte boundary moves up by 8. The outer remainder turns the 16
    // computed for an already aligned address into 0, so the shift is at most 15 and fits the
    // extra room. The destructor must free m_bufferAllocation, not this pointer.
    m_buffer = m_bufferAllocation + ((kBufferAlignment - address % kBufferAlignment) % kBufferAlignment);

    if (m_fileManager && (m_fileManager->getFlags() & FileManager::CreatePathOnWrite) && m_mode == FILE_MODE_WRITE) {
        const char* text = m_path.getData();
        for (int i = 0; i < m_path.getLength(); ++i) {
            if (text[i] == '\\' && i > 0)
                createDirectory(m_path.left(i - 1));
        }
    }

    openByMode();
    if (!m_fileManager)
        return;
    // The handler also hears of a successful open. It is fetched again on each turn, and one that
    // keeps answering kRetry keeps this loop going for as long as the open fails.
    while (FileOperationHandler* handler = m_fileManager->getFileOperationHandler()) {
        const bool failed = !isOpen();
        // A handler asks for another attempt only after a failed one; an open handle is kept.
        if (handler->onFileOperation(m_path, FileOperationHandler::OperationOpen, failed) != FileOperationHandler::kRetry ||
            !failed)
            break;
        openByMode();
    }
}

FileWin::~FileWin()
{
    close();
    delete[] m_bufferAllocation;
}

void FileWin::openByMode()
{
    const char* path = m_path.getData();
    switch (m_mode) {
    case FILE_MODE_READ:
        m_handle = platform::os::openFile(path, platform::os::FileOpen::Read);
        // The size is taken once here and stays cached in read mode, where write is not expected
        // to reset it, so growth of the file after this point goes unnoticed.
        if (isOpen())
            m_cachedSize = clampSize(platform::os::getFileSize(m_handle));
        break;
    case FILE_MODE_WRITE:
        m_handle = platform::os::openFile(path, platform::os::FileOpen::ReadWriteTruncateExisting);
        if (!isOpen())
            m_handle = platform::os::openFile(path, platform::os::FileOpen::ReadWriteAlways);
        break;
    case FILE_MODE_APPEND:
        m_handle = platform::os::openFile(path, platform::os::FileOpen::ReadWriteAlways);
        // Appending adds to what the file holds rather than overwriting it from the start.
        if (isOpen())
            m_position = static_cast<uint32_t>(platform::os::seekFile(m_handle, 0, platform::os::SeekFrom::End));
        break;
    // An unknown mode leaves the handle invalid, which create turns into null.
    default:
        break;
    }
}

void FileWin::close()
{
    platform::os::closeFile(m_handle);
    m_handle = platform::os::kInvalidFile;
}

bool FileWin::isOpen() const
{
    return m_handle != platform::os::kInvalidFile;
}

kz::String FileWin::getName()
{
    return m_path;
}

bool FileWin::remove()
{
    if (!isOpen())
        return false;
    // Closed first, since Windows normally refuses to delete a file while a handle without delete
    // sharing is open. The object stays usable as a closed file.
    close();
    return platform::os::deleteFile(m_path.getData());
}

bool FileWin::fillWindow(uint32_t size)
{
    // Rounds the position down and the length up to whole blocks, which needs a power-of-two block
    // size. If blocks were 4096 bytes, a 100-byte read at 5000 would load 4096 bytes from offset
    // 4096. Requests of kWindowSize or more are cut to the buffer's size, and read calls again for
    // the rest.
    const uint32_t offset = m_position & ~(kBlockSize - 1);
    const uint32_t length = size >= kWindowSize ? kWindowSize : (size + kBlockSize - 1) & ~(kBlockSize - 1);
    ++m_windowReads;
    const int64_t got = platform::os::readFileAt(m_handle, m_buffer, length, offset);
    // Nothing back from a synchronous read is the end of the file (it shrank since it was opened).
    if (got <= 0)
        return false;
    m_windowOffset = offset;
    m_windowLength = static_cast<uint32_t>(got);
    // Near the end of the file fewer bytes may come back than asked for; false tells read that the
    // window still does not reach the position, which keeps it from looping.
    return m_position - offset < m_windowLength;
}

uint32_t FileWin::read(void* buffer, uint32_t size)
{
    if (!isOpen() || !buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (size > 0) {
        // The first comparison guards the unsigned subtraction in the second from wrapping. A
        // window length of 0 fails the test at any position, which is how write forces a refill.
        if (m_position >= m_windowOffset && m_position - m_windowOffset < m_windowLength) {
            const uint32_t available = m_windowOffset + m_windowLength - m_position;
            const uint32_t count = std::min(size, available);
            std::memcpy(out, m_buffer + (m_position - m_windowOffset), count);
            m_position += count;
            out += count;
            total += count;
            size -= count;
            continue;
        }
        // Stops at the end without another disk read, and returns what was copied so far as a
        // short count.
        if (m_position >= getSize())
            break;
        if (!fillWindow(size))
            break;
    }
    return total;
}

uint8_t FileWin::readByte()
{
    uint8_t value = 0;
    // A zero byte and a failed read both give 0; use read where the difference matters.
    return read(&value, 1) == 1 ? value : 0;
}

uint32_t FileWin::write(const void* buffer, uint32_t size)
{
    if (!buffer || !isOpen())
        return 0;
    // Dropped before the write, so the next getSize asks the system again whatever the outcome.
    m_cachedSize = kUnknownSize;
    const int64_t written = platform::os::writeFile(m_handle, buffer, size);
    if (written <= 0)
        return 0;
    // Bytes read before may just have been overwritten.
    m_windowLength = 0;
    // Advances by what was really written, which may be less than size.
    m_position += static_cast<uint32_t>(written);
    return static_cast<uint32_t>(written);
}

bool FileWin::writeByte(uint8_t value)
{
    return write(&value, 1) == 1;
}

int32_t FileWin::getPosition()
{
    return isOpen() ? static_cast<int32_t>(m_position) : -1;
}

uint32_t FileWin::getSize()
{
    if (!isOpen())
        return 0;
    if (m_cachedSize == kUnknownSize)
        m_cachedSize = clampSize(platform::os::getFileSize(m_handle));
    return m_cachedSize;
}

bool FileWin::seek(int64_t offset, int32_t origin)
{
    if (!isOpen() || origin < SeekBegin || origin > SeekCurrent)
        return false;
    // Read mode changes m_position alone, because fillWindow passes its offset explicitly. The
    // window stays valid, so stepping back a byte, as a peek does, needs no disk access. A
    // position past the end is accepted here, and read then returns 0.
    if (m_mode == FILE_MODE_READ) {
        switch (origin) {
        case SeekBegin:
            m_position = static_cast<uint32_t>(offset + m_baseOffset);
            break;
        case SeekEnd:
            m_position = static_cast<uint32_t>(getSize() + offset - m_endAdjustment);
            break;
        default:
            m_position = static_cast<uint32_t>(m_position + offset);
            break;
        }
        return true;
    }
    const platform::os::SeekFrom from = origin == SeekBegin ? platform::os::SeekFrom::Begin
                                        : origin == SeekEnd ? platform::os::SeekFrom::End
                                                            : platform::os::SeekFrom::Current;
    // writeFile takes no offset and writes at the system's pointer, so that pointer has to move
    // and m_position copies the result. On failure m_position keeps its old value.
    const int64_t position = platform::os::seekFile(m_handle, offset, from);
    if (position < 0)
        return false;
    m_position = static_cast<uint32_t>(position);
    return true;
}

bool FileWin::isEOF()
{
    if (!isOpen())
        return true;
    if (m_mode == FILE_MODE_READ)
        return m_position >= getSize();
    // Seeking by 0 from the current place just asks for the system's pointer, which is where the
    // next write goes.
    return platform::os::seekFile(m_handle, 0, platform::os::SeekFrom::Current) == platform::os::getFileSize(m_handle);
}

bool removeFile(const kz::String& path)
{
    return platform::os::deleteFile(path.getData());
}

bool renameFile(const kz::String& from, const kz::String& to)
{
    return platform::os::renameFile(from.getData(), to.getData());
}

kz::time::UserDate* getFileDate(const kz::String& path)
{
    platform::os::FileTime time;
    if (!platform::os::getFileModificationTime(path.getData(), time))
        return nullptr;
    // The caller owns the new date; null means the modification time could not be read.
    return new kz::time::UserDate(time.year, time.month, time.day, time.hour, time.minute, time.second,
                                  time.millisecond, 0);
}

} // namespace kz::file
