/*
 * Wraps a platform file handle and keeps the read position itself. Open() replaces whatever was
 * open, and Read() advances the position by what it got. Failures in either pass through
 * FailFile(), which signals the system error.
 */
#include "ViroriDeze/Platform/Core/File.h"

#include "ViroriDeze/Platform/Core/SystemError.h"

#include "platform/os/osFile.h"

#include <cerrno>

namespace Vexmar {

namespace {

bool FailFile(int error)
{
    SystemError::Signal(SystemError::FileFailure, static_cast<qUnsignedInt32>(error));
    return false;
}

} // namespace

File::~File()
{
    Close();
}

bool File::Open(const qChar* szPath, qUnsignedInt32 uiModeBits, bool)
{
    // Runs before the mode is checked, so a failed Open() still leaves the file closed.
    Close();
    platform::os::FileOpen how;
    // Mode 0x3 therefore empties the file, since CreateAlways is tested first.
    if (uiModeBits & CreateAlways)
        how = platform::os::FileOpen::ReadWriteCreateTruncate;
    else if (uiModeBits & ReadOnlyExisting)
        how = platform::os::FileOpen::Read;
    else if (uiModeBits & OpenAlways)
        how = platform::os::FileOpen::ReadWriteAlways;
    else
        return FailFile(EINVAL);
    const int handle = platform::os::openFile(szPath, how);
    if (handle == platform::os::kInvalidFile)
        return FailFile(platform::os::getLastError());
    m_iHandle = handle;
    m_uiPosition = 0;
    m_strPath = szPath;
    return true;
}

bool File::Close()
{
    if (m_iHandle < 0)
        return true;
    platform::os::closeFile(m_iHandle);
    // Makes a second Close(), or the destructor after one, do nothing. The path is kept.
    m_iHandle = -1;
    return true;
}

qUnsignedInt32 File::GetSize() const
{
    if (m_iHandle < 0)
        return 0;
    const int64_t size = platform::os::getFileSize(m_iHandle);
    // A failed query gives 0 and signals no system error.
    return size < 0 ? 0 : static_cast<qUnsignedInt32>(size);
}

qUnsignedInt32 File::Read(void* pDestination, qUnsignedInt32 uiCount)
{
    if (m_iHandle < 0) {
        FailFile(EBADF);
        return 0;
    }
    const int64_t got = platform::os::readFileAt(m_iHandle, pDestination, uiCount, m_uiPosition);
    if (got < 0) {
        FailFile(platform::os::getLastError());
        return 0;
    }
    // Advances by the count read, not the count asked: 30 bytes of 100 move the position by 30.
    m_uiPosition += static_cast<qUnsignedInt64>(got);
    return static_cast<qUnsignedInt32>(got);
}

} // namespace Vexmar
