/*
 * Adapts file::File to the stream interfaces, which count in signed ints where the file uses
 * unsigned and 64-bit values. The constructors take a file or open one, and a null m_file then
 * marks a stream without a file, which the methods test for before use. Reads and writes go
 * straight to the file, which holds the position, so whoever else uses the same file moves the
 * stream too. Seeks go through seekFile, which checks the resulting position first.
 */
#include "kz/file/kzFileStream.h"

#include "kz/base/kzString.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileWin.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kz {

namespace {

// Gives null for a missing or empty path and before a file manager exists; the stream built on it
// then reports isValid() as false.
file::File* openThroughManager(const char* path, uint32_t mode) {
    if (path == nullptr || path[0] == 0 || file::g_fileManager == nullptr) {
        return nullptr;
    }
    return file::g_fileManager->openFile(String(path), mode, false);
}

// Sizes beyond the int range stick at its end instead of turning negative: a 3,000,000,000-byte
// file is reported as 2,147,483,647 bytes.
int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Positions are never negative; refusing one keeps a bad offset from wrapping the file's unsigned
// position.
bool seekFile(file::File* file, long long offset, int32_t origin, long long target) {
    // target is the absolute position the caller expects and serves just for this check; the file
    // itself gets offset and origin. The upper limit keeps positions within what the int-based
    // getters can return.
    if (file == nullptr || target < 0 || target > INT_MAX) {
        return false;
    }
    return file->seek(offset, origin);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FileInputStream

FileInputStream::FileInputStream(file::File* file, unsigned flags)
    : BaseStream(flags), m_file(file) {}

// A file the stream opened itself is always deleted with it, whatever the flags say: nobody else
// holds it.
FileInputStream::FileInputStream(const char* path, unsigned flags)
    : BaseStream(flags & ~FLAG_NOT_OWNER), m_file(openThroughManager(path, file::FILE_MODE_READ)) {}

FileInputStream::~FileInputStream() {
    if ((m_flags & FLAG_NOT_OWNER) == 0) {
        delete m_file;
    }
}

int FileInputStream::getRemaining() {
    if (m_file == nullptr) {
        return 0;
    }
    const long long size = m_file->getSize();
    if (size <= m_startOffset) {
        return 0;
    }
    // With 100 bytes and the position at 40 this gives 60. A seek may have gone past the end,
    // which makes the difference negative, and the clamp turns that into 0.
    const long long remaining = size - m_startOffset - m_file->getPosition();
    return clampToInt(std::max(remaining, 0LL));
}

int FileInputStream::read(void* target, int count) {
    if (m_file == nullptr || target == nullptr || count <= 0) {
        return 0;
    }
    const uint32_t got = m_file->read(target, static_cast<uint32_t>(count));
    return static_cast<int>(std::min<uint32_t>(got, static_cast<uint32_t>(count)));
}

bool FileInputStream::seekRead(int offset, int origin) {
    if (m_file == nullptr) {
        return false;
    }
    switch (origin) {
    case SEEK_FROM_START: {
        // Widened before the addition, so a large offset cannot overflow int before seekFile
        // checks the sum.
        const long long target = static_cast<long long>(m_startOffset) + offset;
        return seekFile(m_file, target, file::SeekBegin, target);
    }
    case SEEK_FROM_CURRENT:
        return seekFile(m_file, offset, file::SeekCurrent,
                        static_cast<long long>(m_file->getPosition()) + offset);
    case SEEK_FROM_END:
        // The offset is added to the size, so stepping back from the end takes a negative one: -10
        // in a 100-byte file leads to 90.
        return seekFile(m_file, static_cast<long long>(m_startOffset) + offset, file::SeekEnd,
                        static_cast<long long>(m_file->getSize()) + m_startOffset + offset);
    default:
        return false;
    }
}

bool FileInputStream::setReadPosition(int position) {
    return seekRead(position, SEEK_FROM_START);
}

int FileInputStream::getReadPosition() {
    if (m_file == nullptr) {
        return -1;
    }
    return clampToInt(static_cast<long long>(m_file->getPosition()) - m_startOffset);
}

// Reads one byte and steps back over it, so the position ends where it was. A byte of 0xFF also
// comes out as -1, so callers must tell it from the end by the return value, not by byte.
bool FileInputStream::peek(int& byte) {
    byte = -1;
    if (m_file == nullptr || m_file->isEOF()) {
        return false;
    }
    unsigned char value = 0;
    if (m_file->read(&value, 1) != 1) {
        return false;
    }
    m_file->seek(-1, file::SeekCurrent);
    byte = static_cast<signed char>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// FileOutputStream

FileOutputStream::FileOutputStream(file::File* file, unsigned flags)
    : BaseStream(flags), m_file(file) {}

FileOutputStream::FileOutputStream(const char* path, unsigned flags)
    : BaseStream(flags & ~FLAG_NOT_OWNER), m_file(openThroughManager(path, file::FILE_MODE_WRITE)) {}

FileOutputStream::FileOutputStream(const char* name, const char* directory, unsigned flags)
    : BaseStream(flags & ~FLAG_NOT_OWNER), m_file(nullptr) {
    if (name == nullptr || name[0] == 0) {
        return;
    }
    String path(directory != nullptr ? directory : "");
    const int length = path.getLength();
    if (length > 0) {
        const char last = path.getData()[length - 1];
        // Both separators count: "logs" and "a.txt" become "logs/a.txt", while "logs\" is left as
        // it is. An empty directory gets no separator, which would otherwise turn a relative name
        // into a rooted one.
        if (last != '/' && last != '\\') {
            path.append('/');
        }
    }
    path.append(name);
    // The null file manager means that FileWin neither creates missing directories nor consults an
    // operation handler, so a failed open is final and leaves m_file null.
    m_file = file::FileWin::create(path, file::FILE_MODE_WRITE, nullptr);
}

FileOutputStream::~FileOutputStream() {
    if ((m_flags & FLAG_NOT_OWNER) == 0) {
        delete m_file;
    }
}

int FileOutputStream::getRemaining() {
    if (m_file == nullptr) {
        return 0;
    }
    return clampToInt(m_file->getSize());
}

void FileOutputStream::flush() {
    if (m_file != nullptr) {
        m_file->flush();
    }
}

int FileOutputStream::write(const void* data, int count) {
    if (m_file == nullptr || data == nullptr || count <= 0) {
        return 0;
    }
    const uint32_t written = m_file->write(data, static_cast<uint32_t>(count));
    return static_cast<int>(std::min<uint32_t>(written, static_cast<uint32_t>(count)));
}

bool FileOutputStream::setWritePosition(int position) {
    // From the start, offset and target are the same number, so a negative position is refused
    // before it reaches the file.
    return seekFile(m_file, position, file::SeekBegin, position);
}

int FileOutputStream::getWritePosition() {
    if (m_file == nullptr) {
        return -1;
    }
    return m_file->getPosition();
}

} // namespace kz
