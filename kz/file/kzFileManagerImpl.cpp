/*
 * Opens, lists and caches files over packs, mounted directories, file devices, memory blocks and
 * the plain disk. An open runs through openLookUp, which handles the cache, the recording and the
 * handler's retries, and then lookUp, which splits the path with makeTarget and asks the sources
 * in the order LooseFilesFirst sets. m_mountLock guards the mounts, the cache, the directory names
 * and the recorded paths. Lists are copied or references taken under it, and files are opened
 * outside it, because an open can come back into this manager. Threaded opens and queued reads and
 * writes go through m_requests.
 */
#include "kz/file/kzFileManagerImpl.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileDeviceManagerStub.h"
#include "kz/file/kzFileOperationCallback.h"
#include "kz/file/kzFileWin.h"
#include "kz/file/kzManagerFile.h"
#include "kz/file/kzMemoryFile.h"
#include "kz/file/kzPackFileInterface.h"
#include "kz/file/kzPath.h"
#include "kz/file/kzXMLFileAccess.h"
#include "kz/thread/kzThreadLife.h"
#include "platform/os/osDocuments.h"
#include "platform/os/osFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kz::file {

namespace {

// Counts every mountFilePack call of the process, successful or not.
std::atomic<int> s_packSequence{0};

uint32_t fileModeOf(uint32_t mode) { return mode & FILE_MODE_MASK; }

// The characters [first, end) of text; empty when the range is empty or outside the text.
kz::String textRange(const kz::String& text, int first, int end)
{
    if (end > text.getLength())
        end = text.getLength();
    if (first < 0 || first >= end)
        return kz::String();
    // The second argument of substring is the last index taken, hence end - 1: the range 0 to 3 of
    // "mem:/3.64" is "mem".
    return text.substring(first, end - 1);
}

int findChar(const kz::String& text, char c)
{
    const char* found = std::strchr(text.getData(), c);
    return found ? static_cast<int>(found - text.getData()) : -1;
}

// Lower case with "/" separators: the form under which files are cached.
kz::String normalisedPath(const kz::String& path)
{
    // "Data\\A.txt" and "data/a.txt" thus share one cache entry. The working directory is not
    // applied, so a relative path and the full path of the same file are two different entries.
    kz::String copy(path);
    copy.toLower();
    copy.replace('\\', '/');
    return copy;
}

// Cut at the first ":" and lower-cased: the form of a pack mount's drive name.
kz::String packDriveName(const kz::String& drive)
{
    // "Data:/" and "data" both become "data", so either spelling finds the same pack mount.
    const int colon = findChar(drive, ':');
    kz::String name = colon >= 0 ? textRange(drive, 0, colon) : kz::String(drive);
    name.toLower();
    return name;
}

// Creates the directory unless it is one already.
bool ensureDirectory(const kz::String& path)
{
    if (platform::os::createDirectory(path.getData()))
        return true;
    // EEXIST is also the answer when a plain file has the name, so the path is opened as a
    // directory to tell the two apart.
    if (platform::os::getLastError() != EEXIST)
        return false;
    platform::os::DirectoryReader reader;
    return reader.open(path.getData(), true);
}

kz::DBNode* addDriveNode(kz::DBNode* root, const kz::String& name)
{
    kz::DBNode* node = new kz::DBNode("drive");
    node->addValue("name", name.getData());
    root->addChild(node);
    return node;
}

// A memory file that serves a cached file's bytes without copying them. It holds a reference on
// the cache entry, so dropping the entry while the file is open frees nothing under it, and it
// refuses writes, which would change the bytes every other reader of the entry sees.
class CachedFile : public MemoryFile {
public:
    // bytes has to lie in the stream that entry owns; the file itself only borrows it. The size is
    // passed as both size arguments, since the whole buffer is filled.
    CachedFile(kz::Ref<kz::ReferenceCounted> entry, void* bytes, int32_t size, FileManager* fileManager)
        : MemoryFile(bytes, size, size, FILE_MODE_READ, fileManager), m_entry(std::move(entry))
    {
    }

    uint32_t write(const void*, uint32_t) override { return 0; }
    bool writeByte(uint8_t) override { return false; }

private:
    kz::Ref<kz::ReferenceCounted> m_entry;
};

} // namespace

class FileManagerImpl::CacheEntry : public kz::ReferenceCounted {
public:
    // Takes ownership of the stream and the first reference on the entry. cacheFile hands that
    // reference to a Ref with adopt; adding another one instead would keep the entry alive for
    // good.
    explicit CacheEntry(kz::MemoryStream* stream) : m_stream(stream) { addRef(); }
    ~CacheEntry() override { delete m_stream; }

    kz::MemoryStream* m_stream;
};

// A path split as the look-ups see it.
struct FileManagerImpl::Target {
    // The path after the working-directory rule.
    kz::String m_full;
    // Position of the first ":" in the full path; -1 when there is none.
    int m_colon = -1;
    // The look-up reaches drives: the path has a drive, or no drive while SearchAllDrives is on.
    bool m_searchDrives = false;
    // The text before the ":" (empty without one); a wildcard pattern over the mounts' names.
    kz::String m_drive;
    // What follows "<drive>:/", or the full path when the path has no drive.
    kz::String m_rest;

    bool hasDrive() const { return m_colon >= 0; }
};

FileManagerImpl::FileManagerImpl() : m_requests(new FileRequestQueue()), m_cache(1)
{
    installXMLFileAccess();
    m_deviceManager = new FileDeviceManagerStub(this);
    // Started last, because a request may open through the device manager, which has to exist by
    // then.
    m_requests->start();
}

FileManagerImpl::~FileManagerImpl()
{
    // First, so that no request is using a pack, a cached file or a device while they go away. A
    // thread still inside a request at the deadline is left running (logged by name) on its queue,
    // which stays for the rest of the process.
    if (m_requests->stop(kStopWaitMs))
        delete m_requests;
    else
        kz::thread::ThreadLife::keepAlive(m_requests);
    m_requests = nullptr;

    {
        WriteLockScope lock(m_mountLock);
        m_cache.clear();
        m_directoryMounts.clear();
    }
    // Outside the block above, because it takes m_mountLock itself.
    unmountAllPacks();
    delete m_deviceManager;
    // From here on unmountFileDevice answers failure and the device look-ups find nothing, instead
    // of using the deleted manager.
    m_deviceManager = nullptr;
    if (g_fileManager == this)
        g_fileManager = nullptr;
}

// --- Paths ----------------------------------------------------------------------------------

FileManagerImpl::Target FileManagerImpl::makeTarget(const kz::String& path) const
{
    Target target;
    // Only a path without a drive is placed under the working directory; "data:/a.txt" stays as it
    // is.
    const kz::String workingDirectory =
        findChar(path, ':') < 0 ? readDirectoryField(m_workingDirectory) : kz::String();
    if (!workingDirectory.isEmpty()) {
        target.m_full = workingDirectory;
        target.m_full.append('/');
        target.m_full.append(path);
    } else {
        target.m_full = path;
    }
    // Searched again in the joined path, because the working directory may bring a drive of its
    // own: with "data:/maps" set, "a.txt" becomes "data:/maps/a.txt", whose drive is "data" and
    // whose rest is "maps/a.txt".
    target.m_colon = findChar(target.m_full, ':');
    if (target.m_colon >= 0) {
        target.m_drive = textRange(target.m_full, 0, target.m_colon);
        // The rest starts two characters after the colon, past the ":" and the separator. For
        // "data:/a.txt" the colon is at 4 and the rest starts at 6.
        target.m_rest = textRange(target.m_full, target.m_colon + 2, target.m_full.getLength());
        // A path that begins with ":" has a colon but an empty drive name, and does not search the
        // drives.
        target.m_searchDrives = target.m_colon > 0;
    } else {
        target.m_rest = target.m_full;
        target.m_searchDrives = (m_flags & SearchAllDrives) != 0;
    }
    return target;
}

// Without a drive the path is used as the caller gave it, before the working directory was put in
// front: with "game" set, "a.txt" stays "a.txt" here. The result refers to target or givenPath and
// must not outlive them.
const kz::String& FileManagerImpl::mountRelative(const Target& target, const kz::String& givenPath)
{
    // A drive-qualified path continues after its drive inside the mounted directory.
    return target.hasDrive() ? target.m_rest : givenPath;
}

bool FileManagerImpl::directoryTakesPart(const DirectoryMount& mount, const Target& target,
                                         bool everyOne) const
{
    // everyOne widens the search only for paths without a drive; a path that names a drive has to
    // match the mount's name in any case.
    if (!target.hasDrive() && everyOne)
        return true;
    return mount.m_drive.matches(target.m_drive.getData());
}

// --- Opening --------------------------------------------------------------------------------

File* FileManagerImpl::openFile(const kz::String& path, uint32_t mode, bool diskOnly)
{
    if (path.isEmpty())
        return nullptr;
    return doOpenFile(path, mode, diskOnly);
}

// Opens on the request thread and returns the file wrapped in a ManagerFile, unless the cache
// served it. Called on the request thread itself, it opens at once and returns the file unwrapped.
File* FileManagerImpl::openThreadedFile(const kz::String& path, uint32_t mode)
{
    if (path.isEmpty())
        return nullptr;
    // The thread cannot wait for a request of its own.
    if (isManagerThread())
        return doOpenFile(path, mode, false);
    // The callback lives on this stack, which works only because queueAndWait returns after the
    // request thread has let go of it.
    OpenFileCB callback(this, path, mode);
    callback.queueAndWait();
    return callback.m_result;
}

bool FileManagerImpl::OpenFileCB::execute(void*, uint32_t)
{
    // Stored before m_done is set, since the waiting thread takes the result once it sees the
    // callback done.
    m_result = m_manager->openLookUp(m_path, m_mode, false, true);
    m_done = 1;
    return false;
}

File* FileManagerImpl::doOpenFile(const kz::String& path, uint32_t mode, bool diskOnly)
{
    return openLookUp(path, mode, diskOnly, false);
}

File* FileManagerImpl::openLookUp(const kz::String& path, uint32_t mode, bool diskOnly, bool wrap)
{
    if (path.isEmpty())
        return nullptr;
    // Comes before the cache, so a refused name is refused even when a file is cached under it.
    if ((mode & FILE_MODE_CONFINED) != 0 && (diskOnly || !isConfinedPath(path))) {
        KZ_LOG_WARNING("Refused path outside the mounts: %s\n", path.getData());
        return nullptr;
    }
    // Only plain reads may be served from the cache, whose files refuse writes; other modes have
    // to reach a real source. A hit returns here, before the path is recorded.
    if (fileModeOf(mode) == FILE_MODE_READ) {
        if (File* cached = openCached(path))
            return cached;
    }
    // Recorded once per call, outside the retry loop, as the caller spelled it and whether or not
    // anything opens.
    recordOpenedFile(path);

    // Each round repeats the whole look-up, so a file that appears meanwhile is found wherever it
    // lies. A handler that keeps answering kRetry keeps the caller in this loop until the open
    // succeeds; it has to give another answer at some point, or the caller has to pass
    // FILE_MODE_NO_RETRY.
    for (;;) {
        kz::String lastTried;
        File* file = lookUp(path, mode, diskOnly, lastTried);
        if (m_handler) {
            const int answer = m_handler->onFileOperation(lastTried, FileOperationHandler::OperationOpen,
                                                          file == nullptr);
            // A retry asked for after a success would leak the file that opened.
            if (file == nullptr && answer == FileOperationHandler::kRetry &&
                (mode & FILE_MODE_NO_RETRY) == 0)
                continue;
        }
        if (file && m_fileUserData)
            file->setUserData(m_fileUserData, m_fileUserValue);
        if (file && wrap)
            file = new ManagerFile(this, file);
        return file;
    }
}

File* FileManagerImpl::lookUp(const kz::String& path, uint32_t mode, bool diskOnly,
                              kz::String& lastTried)
{
    const uint32_t fileMode = fileModeOf(mode);
    const bool confined = (mode & FILE_MODE_CONFINED) != 0;
    // Made anew for each attempt, so a retry sees the working directory and flags as they are
    // then.
    const Target target = makeTarget(path);
    lastTried = target.m_full;

    // Skips the mounts but not the working directory, which makeTarget has already put in front.
    if (diskOnly)
        return openDisk(target.m_full, fileMode, lastTried);

    File* file = nullptr;
    // For a reading path that reaches drives, the flag gives the order directories, devices, disk,
    // packs; without it the order is packs, directories, devices, disk. The first source that
    // opens the file ends the search.
    const bool looseFirst = (m_flags & LooseFilesFirst) != 0;
    if (target.m_searchDrives) {
        // The search ends here either way: an unknown block does not fall through to a mount or a
        // disk file of that name.
        if (target.m_drive == "mem") {
            file = openMemoryBlock(target);
            return file;
        }
        if (looseFirst) {
            // Mounted directories and packs serve reads only; a writing open goes on to the
            // devices and the disk.
            if (fileMode == FILE_MODE_READ)
                file = openFromDirectoriesFirst(target, fileMode, lastTried);
            // Devices receive the full mode, so bits such as FILE_MODE_CONFINED reach them as
            // well; the other sources get the low byte alone.
            if (!file)
                file = openFromDevices(target, mode, lastTried);
            if (!file && !confined)
                file = openDisk(target.m_full, fileMode, lastTried);
        }
        if (!file && fileMode == FILE_MODE_READ)
            file = openFromPacks(target, lastTried);
    }
    // These sources are asked even when the path reaches no drives, as a plain relative path does
    // while SearchAllDrives is off.
    if (!file && !looseFirst) {
        if (fileMode == FILE_MODE_READ)
            file = openFromDirectories(target, path, fileMode, lastTried);
        if (!file)
            file = openFromDevices(target, mode, lastTried);
        if (!file && !confined)
            file = openDisk(target.m_full, fileMode, lastTried);
    }
    return file;
}

File* FileManagerImpl::openDisk(const kz::String& path, uint32_t fileMode, kz::String& lastTried)
{
    // Set before the attempt, so that after a failure the handler hears which disk path was tried
    // last.
    lastTried = path;
    return FileWin::create(path, fileMode, this);
}

std::vector<FileManagerImpl::DirectoryMount> FileManagerImpl::copyDirectoryMounts() const
{
    // The caller walks a copy, so its disk opens run without the lock, and a mount or unmount on
    // another thread cannot upset the walk. Such a change shows in the next copy.
    ReadLockScope lock(m_mountLock);
    return m_directoryMounts;
}

File* FileManagerImpl::openFromDirectoriesFirst(const Target& target, uint32_t fileMode,
                                                kz::String& lastTried)
{
    for (const DirectoryMount& mount : copyDirectoryMounts()) {
        if (!directoryTakesPart(mount, target, true))
            continue;
        // Uses the rest of the full path, so a path without a drive keeps its working directory:
        // with "game" set and a mount at "mods/", "a.txt" is tried as "mods/game/a.txt".
        // openFromDirectories tries "mods/a.txt" instead.
        if (File* file = openDisk(mount.m_path + target.m_rest, fileMode, lastTried))
            return file;
    }
    return nullptr;
}

File* FileManagerImpl::openFromDirectories(const Target& target, const kz::String& givenPath,
                                           uint32_t fileMode, kz::String& lastTried)
{
    const bool everyOne = (m_flags & SearchAllDrives) != 0;
    for (const DirectoryMount& mount : copyDirectoryMounts()) {
        if (!directoryTakesPart(mount, target, everyOne))
            continue;
        // m_path is empty or ends in "/", which mountDirectory sees to, so the parts join without
        // a separator.
        if (File* file = openDisk(mount.m_path + mountRelative(target, givenPath), fileMode, lastTried))
            return file;
    }
    return nullptr;
}

kz::Ref<PackFileInterface> FileManagerImpl::findPackHolding(const Target& target)
{
    ReadLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        if (target.hasDrive() && !mount->m_drive.matches(target.m_drive.getData()))
            continue;
        // The first pack in mounting order wins and hides an entry of the same name in later
        // packs. The reference returned is taken while the lock is still held, so an unmount
        // cannot free the pack in between.
        if (mount->m_pack->contains(target.m_rest))
            return mount->m_pack;
    }
    return nullptr;
}

File* FileManagerImpl::openFromPacks(const Target& target, kz::String& lastTried)
{
    const kz::Ref<PackFileInterface> pack = findPackHolding(target);
    if (!pack)
        return nullptr;
    lastTried = target.m_rest;
    // Outside the mount lock: opening may read the pack file through this manager. The reference
    // keeps the pack while an unmount runs meanwhile; the entry takes one of its own.
    return pack->openEntry(target.m_rest);
}

File* FileManagerImpl::openFromDevices(const Target& target, uint32_t mode, kz::String& lastTried)
{
    if (!m_deviceManager)
        return nullptr;
    kz::String devicePath;
    File* file = m_deviceManager->openFile(target.m_full, target.m_drive, devicePath, target.m_colon, m_flags,
                                           mode, 0);
    // Empty when no device took part or when the path ends at the drive; the place tried before
    // then stays in lastTried.
    if (!devicePath.isEmpty())
        lastTried = devicePath;
    return file;
}

void FileManagerImpl::listDevices(const Target& target, kz::DBNode* root, bool recursive)
{
    if (m_deviceManager)
        m_deviceManager->getDirectoryList(target.m_drive, target.m_full, m_flags, root, recursive);
}

File* FileManagerImpl::openMemoryBlock(const Target& target)
{
    void* block = nullptr;
    int size = 0;
    if (!resolveMemoryBlock(target, block, size))
        return nullptr;
    // Covers only the size written in the path, which may be less than was registered.
    return new MemoryFile(block, size, size, FILE_MODE_READ, this);
}

bool FileManagerImpl::resolveMemoryBlock(const Target& target, void*& block, int& size)
{
    // The rest has the form "<id>.<size>", and a further "." with what follows is ignored: "3.64"
    // and "3.64.bin" both give id 3 and size 64.
    const int dot = findChar(target.m_rest, '.');
    if (dot < 0)
        return false;
    const kz::String idText = textRange(target.m_rest, 0, dot);
    const kz::String after = textRange(target.m_rest, dot + 1, target.m_rest.getLength());
    const int secondDot = findChar(after, '.');
    const kz::String sizeText = secondDot >= 0 ? textRange(after, 0, secondDot) : after;
    const int id = kz::parseInt(idText.getData());
    size = kz::parseInt(sizeText.getData());
    // The size in the path may be smaller than the registered one but not larger, or the file
    // would run past the block: with 64 bytes registered, 32 is accepted and 65 refused. On
    // refusal block and size may already be set, so callers must look at the answer first.
    int registeredSize = 0;
    return id > 0 && size >= 0 && findMemoryBlock(static_cast<uint32_t>(id), block, registeredSize) &&
           size <= registeredSize;
}

// --- Existence and dates --------------------------------------------------------------------

bool FileManagerImpl::existsOnDisk(const kz::String& path)
{
    // A file exists here when it opens for reading; one that is there but cannot be opened counts
    // as missing. After the delete the pointer is only compared with null.
    kz::String ignored;
    File* file = openDisk(path, FILE_MODE_READ, ignored);
    delete file;
    return file != nullptr;
}

// Asks the sources directly instead of going through openLookUp, so the path is not recorded and
// no retry takes place. Packs and memory blocks are only looked up; loose files are opened and
// closed again.
bool FileManagerImpl::fileExists(const kz::String& path, bool diskOnly)
{
    if (path.isEmpty())
        return false;
    {
        ReadLockScope lock(m_mountLock);
        // The cache counts even when diskOnly is set, just as openLookUp serves a cached file for
        // a disk-only read.
        if (m_cache.contains(kz::hashString(normalisedPath(path).getData())))
            return true;
    }
    const Target target = makeTarget(path);
    if (diskOnly)
        return existsOnDisk(target.m_full);

    kz::String ignored;
    const bool looseFirst = (m_flags & LooseFilesFirst) != 0;
    if (target.m_searchDrives) {
        if (target.m_drive == "mem") {
            void* block = nullptr;
            int size = 0;
            return resolveMemoryBlock(target, block, size);
        }
        if (looseFirst) {
            for (const DirectoryMount& mount : copyDirectoryMounts())
                if (directoryTakesPart(mount, target, true) && existsOnDisk(mount.m_path + target.m_rest))
                    return true;
            // FileDevice has no query for a single file, so the device opens it and the file is
            // closed at once.
            File* file = openFromDevices(target, FILE_MODE_READ, ignored);
            delete file;
            if (file || existsOnDisk(target.m_full))
                return true;
        }
        if (findPackHolding(target))
            return true;
    }
    if (!looseFirst) {
        const bool everyOne = (m_flags & SearchAllDrives) != 0;
        for (const DirectoryMount& mount : copyDirectoryMounts())
            if (directoryTakesPart(mount, target, everyOne) &&
                existsOnDisk(mount.m_path + mountRelative(target, path)))
                return true;
        return existsOnDisk(target.m_full);
    }
    return false;
}

// Only loose files have a date here: mounted directories are asked in mounting order, then the
// full path on the disk. Packs, devices and the cache are not consulted, and LooseFilesFirst makes
// no difference.
kz::time::UserDate* FileManagerImpl::getFileModificationDate(const kz::String& path)
{
    const Target target = makeTarget(path);
    const bool everyOne = (m_flags & SearchAllDrives) != 0;
    for (const DirectoryMount& mount : copyDirectoryMounts()) {
        if (!directoryTakesPart(mount, target, everyOne))
            continue;
        if (kz::time::UserDate* date = getFileDate(mount.m_path + mountRelative(target, path)))
            return date;
    }
    return getFileDate(target.m_full);
}

// --- Cache ----------------------------------------------------------------------------------

File* FileManagerImpl::openCached(const kz::String& path)
{
    const uint32_t hash = kz::hashString(normalisedPath(path).getData());
    kz::Ref<CacheEntry> entry;
    {
        ReadLockScope lock(m_mountLock);
        // The reference is taken under the lock, so an uncacheFile right afterwards removes only
        // the map's own and the bytes stay.
        entry = m_cache.findValue(hash);
        if (!entry)
            return nullptr;
    }
    // Made outside the lock: a memory file tells the handler, which may call back in here.
    void* bytes = entry->m_stream->getData();
    // Both values are fetched before the move below, which leaves entry empty.
    const int32_t size = entry->m_stream->getSize();
    return new CachedFile(std::move(entry), bytes, size, this);
}

bool FileManagerImpl::cacheFile(const kz::String& path)
{
    const kz::String normalised = normalisedPath(path);
    const uint32_t hash = kz::hashString(normalised.getData());
    {
        ReadLockScope lock(m_mountLock);
        if (m_cache.contains(hash))
            return true;
    }
    // Opened with no lock held, because the look-up takes m_mountLock itself. Another thread can
    // therefore cache the same file meanwhile, which the second check below settles.
    File* file = doOpenFile(normalised, FILE_MODE_READ, false);
    if (!file)
        return false;
    const uint32_t size = file->getSize();
    // The stream counts its bytes in an int, so a larger file would turn negative in the cast.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        delete file;
        return false;
    }
    kz::MemoryStream* stream = new kz::MemoryStream(static_cast<int>(size), false, 0);
    // Reads straight into the stream's buffer, which does not move its write position; the next
    // line sets it, or the stream would not know its length. An empty file skips the read and is
    // cached with no bytes.
    const uint32_t got = size > 0 ? file->read(stream->getData(), size) : 0;
    stream->setWritePosition(static_cast<int>(size));
    delete file;
    // After a short read nothing is stored, so the cache holds complete files only.
    if (got != size) {
        delete stream;
        return false;
    }
    // Declared before the lock, so an entry that is not needed after all is freed once the lock
    // has been released.
    kz::Ref<CacheEntry> entry = kz::Ref<CacheEntry>::adopt(new CacheEntry(stream));
    WriteLockScope lock(m_mountLock);
    if (m_cache.contains(hash))
        return true; // another thread cached it meanwhile
    // False when the map is full.
    return m_cache.insert(hash, std::move(entry));
}

void FileManagerImpl::uncacheFile(const kz::String& path)
{
    const uint32_t hash = kz::hashString(normalisedPath(path).getData());
    WriteLockScope lock(m_mountLock);
    m_cache.erase(hash);
}

// --- Directories ----------------------------------------------------------------------------

void FileManagerImpl::setDirectoryField(kz::String& field, const kz::String& dir)
{
    const kz::String directory = dir == "." ? kz::String() : kz::String(dir);
    WriteLockScope lock(m_mountLock);
    field = directory;
}

kz::String FileManagerImpl::readDirectoryField(const kz::String& field) const
{
    // The return value is copied while the lock is held; a reference could be read while
    // setDirectoryField assigns the string.
    ReadLockScope lock(m_mountLock);
    return field;
}

void FileManagerImpl::setWorkingDirectory(const kz::String& dir)
{
    setDirectoryField(m_workingDirectory, dir);
}

kz::String FileManagerImpl::getWorkingDirectory()
{
    return readDirectoryField(m_workingDirectory);
}

void FileManagerImpl::setPackDirectory(const kz::String& dir)
{
    setDirectoryField(m_packDirectory, dir);
}

kz::String FileManagerImpl::getPackDirectory()
{
    return readDirectoryField(m_packDirectory);
}

bool FileManagerImpl::createDirectory(const kz::String& path)
{
    return kz::file::createDirectory(path);
}

bool FileManagerImpl::removeDirectory(const kz::String& path)
{
    return kz::file::removeDirectoryRecursively(path);
}

bool FileManagerImpl::getDirectoryList(const kz::String& pattern, kz::DBNode* root, bool recursive)
{
    if (!root)
        return true;
    const Target target = makeTarget(pattern);
    const bool searchAll = (m_flags & SearchAllDrives) != 0;
    // No drives take part, so only the disk is listed, under a "drive" node with an empty name.
    if (!target.m_searchDrives) {
        kz::file::listDirectory(target.m_full, addDriveNode(root, kz::String()), recursive);
        return true;
    }
    listDevices(target, root, recursive);
    // Listing reads each pack's listing entry, so it runs outside the mount lock on references.
    std::vector<std::pair<kz::String, kz::Ref<PackFileInterface>>> packs;
    {
        ReadLockScope lock(m_mountLock);
        for (PackMount* mount : m_packMounts) {
            // With SearchAllDrives on, each pack is listed whatever drive the pattern names, while
            // the directory mounts further down still have to match a drive that is named.
            if (!searchAll && !mount->m_drive.matches(target.m_drive.getData()))
                continue;
            packs.emplace_back(mount->m_drive, mount->m_pack);
        }
    }
    // Each source fills a node of its own and nothing is merged: a file present in two mounts
    // appears twice, and the node names tell where.
    for (const auto& [drive, pack] : packs)
        pack->listDirectory(target.m_rest, addDriveNode(root, drive), recursive);
    for (const DirectoryMount& mount : copyDirectoryMounts()) {
        if (!directoryTakesPart(mount, target, searchAll))
            continue;
        kz::file::listDirectory(mount.m_path + target.m_rest, addDriveNode(root, mount.m_drive), recursive);
    }
    // The disk comes last, again under the empty name.
    if (searchAll)
        kz::file::listDirectory(target.m_full, addDriveNode(root, kz::String()), recursive);
    return true;
}

// --- Packs ----------------------------------------------------------------------------------

FileManagerImpl::PackMount* FileManagerImpl::findPackMount(const kz::String& name) const
{
    // The caller holds m_mountLock: the shared side to look, the exclusive side to change the list
    // or the mount. The comparison is exact, so name must already have the form packDriveName
    // gives.
    for (PackMount* mount : m_packMounts)
        if (mount->m_drive == name)
            return mount;
    return nullptr;
}

bool FileManagerImpl::mountFilePack(const kz::String& packPath, const kz::String& drive, int priority)
{
    const int sequence = ++s_packSequence;
    const kz::String name = packDriveName(drive);
    {
        // An early refusal that saves opening the pack. The check under the exclusive lock below
        // decides, because the lock is released while the pack opens.
        ReadLockScope lock(m_mountLock);
        if (findPackMount(name))
            return false;
    }
    const PackFileFactory factory = getPackFileFactory();
    if (!factory) {
        KZ_LOG_ERROR("No pack reader to mount %s\n", packPath.getData());
        return false;
    }
    kz::Ref<PackFileInterface> pack = kz::Ref<PackFileInterface>::adopt(factory());
    if (!pack)
        return false;
    // Opened outside the mount lock: the pack reads its file through this manager's look-ups.
    if (pack->open(packPath)) {
        WriteLockScope lock(m_mountLock);
        // Unless another thread has mounted the drive meanwhile. The pack list stays in mounting
        // order: that is the search order.
        if (!findPackMount(name)) {
            // The mount takes over the reference. When the drive was taken meanwhile, the
            // reference is dropped on return and the newly opened pack goes with it.
            m_packMounts.pushBack(new PackMount{name, std::move(pack), sequence, priority, packPath});
            return true;
        }
    }
    return false;
}

void FileManagerImpl::setFilePackPriority(const kz::String& drive, int priority)
{
    const kz::String name = packDriveName(drive);
    WriteLockScope lock(m_mountLock);
    if (PackMount* mount = findPackMount(name))
        mount->m_priority = priority;
}

bool FileManagerImpl::isFilePackMounted(const kz::String& drive, const kz::String& packPath)
{
    const kz::String name = packDriveName(drive);
    ReadLockScope lock(m_mountLock);
    const PackMount* mount = findPackMount(name);
    // With an empty packPath the question is only whether anything is mounted under the drive.
    return mount && (packPath.isEmpty() || comparePath(mount->m_packPath.getData(), packPath.getData()));
}

bool FileManagerImpl::unmountFilePack(const kz::String& drive)
{
    const kz::String name = packDriveName(drive);
    PackMount* mount = nullptr;
    {
        // The mount leaves the list first, so no new look-up can find it; it is deleted after the
        // lock is released, so that closing the pack holds up no other thread.
        WriteLockScope lock(m_mountLock);
        mount = findPackMount(name);
        if (mount)
            m_packMounts.removeValue(mount);
    }
    if (!mount)
        return false;
    // The pack goes with its last reference: at once, or when its last open entry closes.
    delete mount;
    return true;
}

void FileManagerImpl::unmountAllPacks()
{
    kz::List<PackMount*> mounts;
    {
        WriteLockScope lock(m_mountLock);
        // Same order as in unmountFilePack: the list is emptied under the lock, and the mounts are
        // deleted outside it.
        mounts = m_packMounts;
        m_packMounts.clear();
    }
    for (PackMount* mount : mounts)
        delete mount;
}

bool FileManagerImpl::mountDirectory(const kz::String& directory, const kz::String& drive)
{
    // "mods\\maps" is stored as "mods/maps/", ready for a relative path to be appended.
    kz::String path(directory);
    path.replace('\\', '/');
    // An empty directory stays empty (relative paths), never the root.
    if (!path.isEmpty() && path.getData()[path.getLength() - 1] != '/')
        path.append('/');
    WriteLockScope lock(m_mountLock);
    // The drive name is kept as given, neither lower-cased nor cut at ":" as for packs. Duplicates
    // are allowed, and mounts of one name are searched in mounting order.
    m_directoryMounts.push_back({drive, path});
    return true;
}

bool FileManagerImpl::unmountDirectory(const kz::String& drive)
{
    WriteLockScope lock(m_mountLock);
    for (auto it = m_directoryMounts.begin(); it != m_directoryMounts.end(); ++it) {
        // Compared exactly, without wildcards. Of several mounts with the name only the oldest
        // goes, so each needs a call of its own. The loop ends with the erase, which invalidates
        // the iterator.
        if (it->m_drive == drive) {
            m_directoryMounts.erase(it);
            return true;
        }
    }
    return false;
}

// --- User folders ---------------------------------------------------------------------------

kz::String FileManagerImpl::getDocumentsFolder()
{
    return kz::String(platform::os::getDocumentsFolder().c_str());
}

namespace {
std::atomic<bool> s_savingEnabled{true};
} // namespace

void setSavingEnabled(bool enabled)
{
    // The flag stands alone and announces no other data, so relaxed order is enough.
    s_savingEnabled.store(enabled, std::memory_order_relaxed);
}

bool isSavingEnabled()
{
    return s_savingEnabled.load(std::memory_order_relaxed);
}

bool canWriteDocumentsFolder(kz::String& folder)
{
    folder = FileManagerImpl::getDocumentsFolder();
    if (folder.isEmpty())
        return false;
    // A copy, so that folder still holds the documents folder alone when this returns.
    kz::String path(folder);
    if (!ensureDirectory(path))
        return false;
    for (const char* part : {"/Halvorn", "/Zorvan Quellion Brimmel Edition"}) {
        path.append(part);
        if (!ensureDirectory(path))
            return false;
    }
    // A folder can exist and still refuse new files, so a one-byte file is written instead of
    // relying on the directory checks.
    path.append("/.write-check");
    const char probe = 0;
    if (!platform::os::replaceFile(path.getData(), &probe, 1))
        return false;
    platform::os::deleteFile(path.getData());
    return true;
}

bool FileManagerImpl::createUserFolder(char* out, int count, const char* components[])
{
    return getDocumentsSubfolder(out, count, components);
}

bool FileManagerImpl::getDocumentsSubfolder(char* out, int count, const char* components[])
{
    // With saving off the call stops before it touches the disk, so no folder is made.
    if (!out || count < 0 || (count > 0 && !components) || !isSavingEnabled())
        return false;
    kz::String path = getDocumentsFolder();
    // The length must stay below kMaxPath to leave room for the closing null: with 260 characters
    // of room, the longest path is 259.
    if (path.isEmpty() || path.getLength() >= kMaxPath || !ensureDirectory(path))
        return false;
    std::memcpy(out, path.getData(), path.getLength() + 1u);
    // Each directory has to exist before the next can be made in it, so the path grows by one
    // component per round. out is filled along the way and after a failure may hold part of the
    // path; only a true answer makes it usable.
    for (int i = 0; i < count; ++i) {
        if (!components[i])
            return false;
        kz::String component(components[i]);
        component.replace('\\', '/');
        // "\\SavedGames", "/SavedGames" and "SavedGames" all add the same "/SavedGames".
        if (component.getData()[0] != '/')
            path.append('/');
        path.append(component);
        if (path.getLength() >= kMaxPath)
            return false;
        std::memcpy(out, path.getData(), path.getLength() + 1u);
        if (!ensureDirectory(path))
            return false;
    }
    return true;
}

// --- File devices ---------------------------------------------------------------------------

FileDevice* FileManagerImpl::createFileDevice(const kz::String& folderName, const kz::String& displayName,
                                              int storageId, int kind, int subType, const void* data, int size)
{
    return m_deviceManager->createFileDevice(folderName, displayName, storageId, kind, subType, data, size);
}

int FileManagerImpl::mountFileDevice(FileDevice* device, const kz::String& drive, int mode)
{
    return m_deviceManager->mountFileDevice(device, drive, mode);
}

int FileManagerImpl::unmountFileDevice(FileDevice* device)
{
    return m_deviceManager ? m_deviceManager->unmountFileDevice(device) : FileDevice::kResultFailure;
}

int FileManagerImpl::deleteFileDevice(FileDevice* device)
{
    // Acts on what the device stands for; the device object itself is not deleted here.
    return device ? device->deleteDevice() : FileDevice::kResultFailure;
}

void FileManagerImpl::enumerateFileDevices(int subType, kz::List<FileDevice*>& devices, int maxDevices,
                                           int storageId, int extra)
{
    m_deviceManager->enumerateFileDevices(subType, devices, maxDevices, storageId, extra);
}

// --- Requests -------------------------------------------------------------------------------

void FileManagerImpl::WaitingCallback::queueAndWait()
{
    // Cleared before queueing, so a callback used a second time does not look finished from its
    // first run.
    m_done = 0;
    // On the request thread a wait would never end, since the queue is worked off by the very
    // thread that waits. The request runs in place instead, with m_busy set around it.
    if (m_manager->isManagerThread()) {
        m_busy = 1;
        execute(nullptr, 0);
        m_busy = 0;
        return;
    }
    // From here on the request thread uses this object. The wait below runs in slices and tests
    // both flags after each, so a completion that falls between a test and the wait costs about
    // one slice and does not hang the caller.
    m_manager->queueRequest(this);
    // The thread clears busy as its last touch of the callback: only then may the caller reuse or
    // delete it.
    while (!isDone() || isBusy())
        m_manager->waitForRequestCompletion(kWaitSliceMs);
}

void FileManagerImpl::queueRequest(FileOperationCallback* callback)
{
    if (!callback)
        return;
    m_requests->queue(FileRequest::TypeCallback, nullptr, callback, nullptr, 0, callback->getPosition());
}

void FileManagerImpl::queueRead(File* file, FileOperationCallback* callback, void* buffer, uint32_t size)
{
    // The buffer is filled later on the request thread, so buffer, file and callback have to live
    // until the request has completed or been cancelled.
    m_requests->queue(FileRequest::TypeRead, file, callback, buffer, size, 0);
}

void FileManagerImpl::queueWrite(File* file, FileOperationCallback* callback, const void* buffer, uint32_t size)
{
    // The file only reads from the buffer of a write.
    m_requests->queue(FileRequest::TypeWrite, file, callback, const_cast<void*>(buffer), size, 0);
}

bool FileManagerImpl::cancelRequest(FileOperationCallback* callback)
{
    return m_requests->cancel(callback);
}

void FileManagerImpl::waitForAllRequests()
{
    m_requests->waitForAll();
}

void FileManagerImpl::waitForRequestCompletion(uint32_t milliseconds)
{
    m_requests->waitForCompletion(milliseconds);
}

int FileManagerImpl::dispatchCompletedCallbacks()
{
    return m_requests->dispatchCompleted();
}

// --- Recording and user data ----------------------------------------------------------------

void FileManagerImpl::setRecordOpenedFiles(bool record)
{
    WriteLockScope lock(m_mountLock);
    // Cleared on switching on, not on switching off, so the names can still be fetched after
    // recording has stopped.
    if (record)
        m_openedFiles.clear();
    m_recordOpenedFiles = record;
}

void FileManagerImpl::recordOpenedFile(const kz::String& path)
{
    // Tested without the lock first, so opens do not queue for the exclusive side while recording
    // is off. The second test, under the lock, catches a switch-off in between. A path opened
    // repeatedly is kept once, at its first place.
    if (!m_recordOpenedFiles.load())
        return;
    WriteLockScope lock(m_mountLock);
    if (m_recordOpenedFiles.load() && !m_openedFiles.contains(path))
        m_openedFiles.pushBack(path);
}

kz::List<kz::String>& FileManagerImpl::getOpenedFiles(kz::List<kz::String>& out)
{
    ReadLockScope lock(m_mountLock);
    // The caller gets a copy, which later opens do not change.
    out = m_openedFiles;
    return out;
}

void FileManagerImpl::setFileUserData(void* data, int value)
{
    // A null pointer turns this off: openLookUp passes the pair on only while the pointer is set,
    // so a value without a pointer reaches no file.
    m_fileUserData = data;
    m_fileUserValue = value;
}

void* FileManagerImpl::getFileUserData(int& value)
{
    value = m_fileUserValue;
    return m_fileUserData;
}

} // namespace kz::file
