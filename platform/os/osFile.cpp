/*
 * Wraps the system's file calls for paths that may carry backslashes or the wrong letter case. The
 * public functions that take a path first run it through resolvePath, which matches it against
 * what is on disk. Failures recorded through fail stay in a per-thread number for getLastError.
 * Replacing a file goes in a fixed order: write a temporary, flush and close it, rename it over
 * the target, flush the folder. DirectoryReader owns one directory stream and addresses entries
 * relative to it.
 */
#include "platform/os/osFile.h"
#include "platform/os/osAscii.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

// errno is overwritten by the next system call, and callers often log before they ask.
thread_local int t_lastError = 0;

// Call it straight after the failing system call, before anything else can change errno. It
// answers false so that callers can write "call == 0 || fail()".
bool fail()
{
    t_lastError = errno;
    return false;
}

bool failWith(int error)
{
    errno = error;
    return fail();
}

bool equalsIgnoringAsciiCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    // Reached when all of a matched; b must end here too, or "save" would equal "saves".
    return b[i] == 0;
}

// A null path becomes an empty string, which callers treat as no path.
std::string withSlashes(const char* path)
{
    std::string out(path ? path : "");
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

bool entryExists(const std::string& path)
{
    struct stat info;
    // lstat looks at the entry itself, so a link whose target is gone still exists. resolvePath
    // reads the errno this leaves behind.
    return ::lstat(path.c_str(), &info) == 0;
}

// The name in directory that equals name but for ASCII case; empty when there is none. Several
// candidates give the one that sorts first, so that the choice does not depend on listing order.
std::string findIgnoringCase(const std::string& directory, const std::string& name)
{
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return std::string();
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        // Of "Save" and "SAVE" the second wins, as 'A' sorts before 'a'.
        if (equalsIgnoringAsciiCase(name, entry->d_name) && (best.empty() || best.compare(entry->d_name) > 0))
            best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do {
        descriptor = ::open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Opens a resolved path without blocking on a named pipe; anything but a regular file is refused
// (EISDIR for a directory, EINVAL otherwise) and left alone. A file it creates gets the mode (less
// the process's umask).
int openRegular(const std::string& path, int flags, mode_t mode = 0666)
{
    // O_NONBLOCK is there for the open itself, which could otherwise wait for a pipe's other end;
    // it is taken off again once the file proves regular.
    const int descriptor = openRetrying(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (descriptor < 0) {
        fail();
        return kInvalidFile;
    }
    struct stat info;
    // Checks the opened descriptor and not the path, so the answer holds for this very file even
    // if the name is changed meanwhile.
    const bool statted = ::fstat(descriptor, &info) == 0;
    if (!statted || !S_ISREG(info.st_mode)) {
        // Picked before close, which may overwrite errno.
        const int error = !statted ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(descriptor);
        failWith(error);
        return kInvalidFile;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

} // namespace

int getLastError()
{
    return t_lastError;
}

std::string resolvePath(const char* path)
{
    std::string given = withSlashes(path);
    // A path that exists as given is returned at once, without listing directories. Errors other
    // than ENOENT also return it unchanged, so that the caller's own system call reports them. The
    // empty test comes first because errno means nothing until entryExists has failed.
    if (given.empty() || entryExists(given) || errno != ENOENT)
        return given;

    const bool absolute = given[0] == '/';
    const bool trailingSlash = given.size() > 1 && given.back() == '/';
    std::string out = absolute ? "/" : "";
    // Set once a component has no match. Nothing can exist below it, so the rest is appended as
    // given: with only "data" on disk, "Data\New\a.txt" becomes "data/New/a.txt", ready for
    // creation.
    bool missing = false;
    size_t start = 0;
    while (start <= given.size()) {
        size_t end = given.find('/', start);
        if (end == std::string::npos)
            end = given.size();
        std::string component = given.substr(start, end - start);
        start = end + 1;
        // Skips the empty pieces made by a leading, doubled or trailing slash.
        if (component.empty())
            continue;

        // Copied before the slash is added; for the first part of a relative path it is empty,
        // which findIgnoringCase takes as the current directory.
        std::string directory = out;
        if (!out.empty() && out.back() != '/')
            out += '/';
        if (!missing && component != "." && component != ".." && !entryExists(out + component)) {
            std::string found = findIgnoringCase(directory, component);
            if (found.empty())
                missing = true;
            else
                component = found;
        }
        out += component;
    }
    // The loop drops a trailing slash, so it is put back.
    if (trailingSlash && out.back() != '/')
        out += '/';
    return out;
}

int openFile(const char* path, FileOpen how)
{
    int flags = 0;
    switch (how) {
    case FileOpen::Read:
        flags |= O_RDONLY;
        break;
    case FileOpen::ReadWriteTruncateExisting:
        // Without O_CREAT a missing file is an error, unlike the two cases below.
        flags |= O_RDWR | O_TRUNC;
        break;
    case FileOpen::ReadWriteAlways:
        // Without O_TRUNC an existing file keeps its contents.
        flags |= O_RDWR | O_CREAT;
        break;
    case FileOpen::ReadWriteCreateTruncate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    const std::string resolved = resolvePath(path);
    if (resolved.empty()) {
        failWith(ENOENT);
        return kInvalidFile;
    }
    return openRegular(resolved, flags);
}

void closeFile(int file)
{
    if (file >= 0)
        ::close(file);
}

// Reads at an offset without moving the file position. It repeats until size bytes are in or the
// file ends, so 100 bytes asked for where 60 remain give 60. An error after some bytes also gives
// a short count, with the error number recorded.
int64_t readFileAt(int file, void* buffer, size_t size, uint64_t offset)
{
    size_t total = 0;
    while (total < size) {
        ssize_t got = ::pread(file, static_cast<char*>(buffer) + total, size - total,
                              static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail();
            return total > 0 ? static_cast<int64_t>(total) : -1;
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
}

// Makes one successful read, which may return fewer bytes than asked; 0 means the end when size is
// not zero.
int64_t readFile(int file, void* buffer, size_t size)
{
    for (;;) {
        ssize_t got = ::read(file, buffer, size);
        if (got >= 0)
            return static_cast<int64_t>(got);
        if (errno != EINTR) {
            fail();
            return -1;
        }
    }
}

int64_t writeFile(int file, const void* buffer, size_t size)
{
    size_t total = 0;
    while (total < size) {
        ssize_t put = ::write(file, static_cast<const char*>(buffer) + total, size - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail();
            // A disk that fills after 4096 of 10000 bytes gives 4096 and not -1, so callers have
            // to compare the result with size.
            return total > 0 ? static_cast<int64_t>(total) : -1;
        }
        total += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(total);
}

int64_t seekFile(int file, int64_t offset, SeekFrom from)
{
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t position = ::lseek(file, static_cast<off_t>(offset), whence);
    if (position < 0) {
        fail();
        return -1;
    }
    return static_cast<int64_t>(position);
}

int64_t getFileSize(int file)
{
    struct stat info;
    if (::fstat(file, &info) != 0) {
        fail();
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool getFileModificationTime(const char* path, FileTime& out)
{
    struct stat info;
    if (::stat(resolvePath(path).c_str(), &info) != 0)
        return fail();
    struct tm utc;
    time_t seconds = info.st_mtim.tv_sec;
    if (!::gmtime_r(&seconds, &utc))
        return fail();
    // The system counts years from 1900 and months from 0: 124 and 0 stand for January 2024.
    out.year = utc.tm_year + 1900;
    out.month = utc.tm_mon + 1;
    out.day = utc.tm_mday;
    out.hour = utc.tm_hour;
    out.minute = utc.tm_min;
    out.second = utc.tm_sec;
    // Nanoseconds cut down to milliseconds: 987654321 gives 987.
    out.millisecond = static_cast<int>(info.st_mtim.tv_nsec / 1000000);
    return true;
}

bool syncFile(int file)
{
    int result;
    do {
        result = ::fsync(file);
    } while (result != 0 && errno == EINTR);
    return result == 0 || fail();
}

// Makes created, renamed or removed names in a folder durable. The EINVAL test relies on syncFile
// having just recorded its error; that number stays recorded although the answer is true.
bool syncDirectory(const char* path)
{
    const std::string resolved = resolvePath(path);
    const int descriptor = openRetrying(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return fail();
    // Some file systems keep no directory data to flush and say so with EINVAL.
    const bool synced = syncFile(descriptor) || t_lastError == EINVAL;
    ::close(descriptor);
    return synced;
}

namespace {

// "saves/a.dat" gives "saves", "/a.dat" gives "/", and a bare "a.dat" gives ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary of a failed replacement, keeping the first failure's error number.
bool dropTemporary(const std::string& temporary)
{
    const int error = t_lastError;
    ::unlink(temporary.c_str());
    t_lastError = error;
    return false;
}

// The last steps of a replacement whose temporary is flushed and closed.
bool moveIntoPlace(const std::string& temporary, const std::string& target)
{
    // The rename swaps the name in one step, so readers find either the old file or the new one,
    // whole.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        fail();
        return dropTemporary(temporary);
    }
    // The rename is done by now: false here means that the target has its new contents but the
    // folder's flush failed.
    return syncDirectory(folderOf(target).c_str());
}

// Flushes and closes; false (with the first error) when either fails.
bool syncAndClose(int descriptor)
{
    const bool synced = syncFile(descriptor);
    // The descriptor is closed even after a failed flush, and that flush's error number is the one
    // kept.
    const bool closed = ::close(descriptor) == 0;
    if (synced && !closed)
        return fail();
    return synced;
}

} // namespace

bool commitReplacement(const char* temporary, const char* target)
{
    const std::string source = resolvePath(temporary);
    const std::string destination = resolvePath(target);
    if (source.empty() || destination.empty())
        return failWith(ENOENT);
    // Read access is enough for the flush. O_NOFOLLOW refuses a temporary that is a symbolic link.
    // A failed open leaves the temporary in place, whereas a failed flush removes it.
    const int descriptor = openRegular(source, O_RDONLY | O_NOFOLLOW);
    if (descriptor == kInvalidFile)
        return false;
    if (!syncAndClose(descriptor))
        return dropTemporary(source);
    return moveIntoPlace(source, destination);
}

bool replaceFile(const char* target, const void* data, size_t size)
{
    constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
    const std::string destination = resolvePath(target);
    if (destination.empty() || (size > 0 && data == nullptr))
        return failWith(destination.empty() ? ENOENT : EINVAL);
    // The temporary lies beside the target because a rename cannot cross file systems. Resolving
    // it again picks up a leftover whose name differs in case instead of making a second one.
    const std::string temporary = resolvePath((destination + ".tmp").c_str());
    // The player's saves hold what is theirs alone (the profile keeps a sign-in's refresh token):
    // owner-only, also over a stale temporary of another mode.
    const int descriptor = openRegular(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kOwnerOnly);
    if (descriptor == kInvalidFile)
        return false;
    // The mode given to open applies to newly created files alone, so fchmod sets it on a leftover
    // as well. A short write counts as failure, which keeps a partial file from replacing the
    // target. Size 0 passes and leaves an empty file.
    if (::fchmod(descriptor, kOwnerOnly) != 0 || writeFile(descriptor, data, size) != static_cast<int64_t>(size)) {
        ::close(descriptor);
        return dropTemporary(temporary);
    }
    if (!syncAndClose(descriptor))
        return dropTemporary(temporary);
    return moveIntoPlace(temporary, destination);
}

bool removeStaleTemporary(const char* target)
{
    const std::string destination = resolvePath(target);
    if (destination.empty())
        return false;
    const std::string temporary = destination + ".tmp";
    struct stat info;
    // Having nothing to remove also answers false, without recording an error; a directory or link
    // of that name is left alone.
    if (::lstat(temporary.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlink(temporary.c_str()) == 0 || fail();
}

bool deleteFile(const char* path)
{
    return ::unlink(resolvePath(path).c_str()) == 0 || fail();
}

FileAccess getFileAccess(const char* path)
{
    struct stat info;
    if (::stat(resolvePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileAccess::Missing;
    // Mode 0600 has no group or other bits and gives OwnerOnly; 0640 has one and gives Shared.
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 ? FileAccess::Shared : FileAccess::OwnerOnly;
}

bool renameFile(const char* from, const char* to)
{
    const std::string source = resolvePath(from);
    const std::string target = resolvePath(to);
    // RENAME_NOREPLACE lets the system refuse a taken name in one step. Since the target is
    // resolved too, renaming to "b.sav" where "B.sav" exists fails with EEXIST.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return fail();
    // File systems without the no-replace form: check first, accepting the small race.
    if (entryExists(target))
        return failWith(EEXIST);
    return ::rename(source.c_str(), target.c_str()) == 0 || fail();
}

bool createDirectory(const char* path)
{
    return ::mkdir(resolvePath(path).c_str(), 0777) == 0 || fail();
}

bool removeDirectory(const char* path)
{
    return ::rmdir(resolvePath(path).c_str()) == 0 || fail();
}

DirectoryReader::~DirectoryReader()
{
    close();
}

// Takes over the descriptor. On success the stream owns it and closedir closes it; when fdopendir
// fails it is still ours and must be closed here. A negative descriptor is a failed open whose
// errno is still current.
bool DirectoryReader::adopt(int descriptor)
{
    if (descriptor < 0)
        return fail();
    DIR* dir = ::fdopendir(descriptor);
    if (!dir) {
        fail();
        ::close(descriptor);
        return false;
    }
    m_directory = dir;
    return true;
}

bool DirectoryReader::open(const char* path, bool followLinks)
{
    close();
    std::string resolved = resolvePath(path);
    if (resolved.empty())
        resolved = ".";
    // O_NOFOLLOW concerns the last component alone; links earlier in the path are still followed.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return adopt(openRetrying(resolved.c_str(), flags));
}

bool DirectoryReader::openChild(const DirectoryReader& parent, const char* name)
{
    close();
    if (!parent.isOpen())
        return failWith(EBADF);
    int descriptor;
    do {
        // Opening relative to the parent's descriptor keeps a walk in the same tree even if a
        // folder above is renamed. The name must match exactly, as no case resolution happens
        // here, and a link is refused.
        descriptor = ::openat(::dirfd(static_cast<DIR*>(parent.m_directory)), name,
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    } while (descriptor < 0 && errno == EINTR);
    return adopt(descriptor);
}

// Answers false at the end and on a read error alike. The "." and ".." entries are passed on too,
// so a recursive caller has to skip them.
bool DirectoryReader::next(DirectoryEntry& entry)
{
    if (!m_directory)
        return false;
    DIR* dir = static_cast<DIR*>(m_directory);
    const dirent* found = ::readdir(dir);
    if (!found)
        return false;
    entry.name = found->d_name;
    unsigned char type = found->d_type;
    // Some file systems do not give the type in the listing, so the entry is examined itself. If
    // that fails, both flags come out false.
    if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    entry.isDirectory = type == DT_DIR;
    entry.isSymbolicLink = type == DT_LNK;
    return true;
}

bool DirectoryReader::pointsToDirectory(const char* name) const
{
    struct stat info;
    // Flag 0 follows links, where next reports the link itself.
    return m_directory && ::fstatat(::dirfd(static_cast<DIR*>(m_directory)), name, &info, 0) == 0 &&
           S_ISDIR(info.st_mode);
}

bool DirectoryReader::deleteFile(const char* name)
{
    if (!m_directory)
        return failWith(EBADF);
    return ::unlinkat(::dirfd(static_cast<DIR*>(m_directory)), name, 0) == 0 || fail();
}

bool DirectoryReader::removeDirectory(const char* name)
{
    if (!m_directory)
        return failWith(EBADF);
    // AT_REMOVEDIR makes unlinkat act as rmdir, which refuses a directory that is not empty.
    return ::unlinkat(::dirfd(static_cast<DIR*>(m_directory)), name, AT_REMOVEDIR) == 0 || fail();
}

void DirectoryReader::close()
{
    if (m_directory) {
        ::closedir(static_cast<DIR*>(m_directory));
        // Cleared so that a second close, such as the destructor's, does nothing.
        m_directory = nullptr;
    }
}

} // namespace platform::os
