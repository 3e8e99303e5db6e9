#include "kz/file/kzFileManagerImpl.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzReferenceCounted.h"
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
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWinThread.h"
#include "platform/os/osFile.h"
#include "platform/os/osThread.h"
#include "platform/os/osTime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kz::file {

namespace {

// Counts every mountFilePack call of the process, successful or not.
std::atomic<int> s_packSequence{0};

uint32_t currentThreadToken() { return platform::os::getCurrentThreadId(); }

uint32_t fileModeOf(uint32_t mode) { return mode & FILE_MODE_MASK; }

// The characters [first, end) of text; empty when the range is empty or outside the text.
kz::String textRange(const kz::String& text, int first, int end)
{
    if (end > text.getLength())
        end = text.getLength();
    if (first < 0 || first >= end)
        return kz::String();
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
    kz::String copy(path);
    copy.toLower();
    copy.replace('\\', '/');
    return copy;
}

// Cut at the first ":" and lower-cased: the form of a pack mount's drive name.
kz::String packDriveName(const kz::String& drive)
{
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
    // Takes over a reference the caller holds on entry.
    CachedFile(kz::ReferenceCounted* entry, void* bytes, int32_t size, FileManager* fileManager)
        : MemoryFile(bytes, size, size, FILE_MODE_READ, fileManager), m_entry(entry)
    {
    }
    ~CachedFile() override { m_entry->release(); }

    uint32_t write(const void*, uint32_t) override { return 0; }
    bool writeByte(uint8_t) override { return false; }

private:
    kz::ReferenceCounted* m_entry;
};

} // namespace

class FileManagerImpl::CacheEntry : public kz::ReferenceCounted {
public:
    explicit CacheEntry(kz::MemoryStream* stream) : m_stream(stream) {}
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

FileManagerImpl::FileManagerImpl()
{
    installXMLFileAccess();
    m_queueLock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
    m_completionLock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
    m_requestQueued = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_queueDrained = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_requestFinished = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_requests = new FileRequest*[m_requestCapacity]();
    m_deviceManager = new FileDeviceManagerStub(this);
    // Set before the thread exists, so that a destructor running before the thread has entered
    // run() still stops it.
    m_running = 1;
    startThread();
}

FileManagerImpl::~FileManagerImpl()
{
    // First, so that no request is using a pack, a cached file or a device while they go away.
    stopThread();

    for (auto it = m_cache.begin(); it.isValid(); it.next())
        it.getValue()->release();
    m_cache.clear();
    unmountAllPacks();
    for (DirectoryMount* mount : m_directoryMounts)
        delete mount;
    m_directoryMounts.clear();
    delete m_deviceManager;
    m_deviceManager = nullptr;

    // Requests still queued are not served; their items go with the pool.
    delete[] m_requests;
    m_requests = nullptr;
    m_requestCount = 0;
    delete m_queueLock;
    delete m_completionLock;
    delete m_requestQueued;
    delete m_queueDrained;
    delete m_requestFinished;
    if (g_fileManager == this)
        g_fileManager = nullptr;
}

void FileManagerImpl::startThread()
{
    if (!m_queueLock || !m_completionLock || !m_requestQueued || !m_queueDrained || !m_requestFinished) {
        KZ_LOG_ERROR("FileManagerThread not started: no locks or semaphores left\n");
        return;
    }
    const kz::String name("FileManagerThread");
    if (kz::thread::ThreadManager::getInstance()) {
        if (kz::thread::ThreadRef* thread = kz::thread::createThread(this, name, true))
            m_thread = *thread;
    } else {
        // Without a thread manager (tools, tests) the thread is ours alone, still stopped and joined
        // the same way.
        auto* thread = new kz::thread::WinThread(0, name, this, nullptr);
        if (thread->isValid()) {
            m_thread = thread;
            thread->waitUntilEntered();
            thread->start();
        } else {
            delete thread;
        }
    }
    if (m_thread.isNull())
        KZ_LOG_ERROR("FileManagerThread not started; requests run on the threads that queue them\n");
}

void FileManagerImpl::stopThread()
{
    m_running = 0;
    if (m_thread.isNull())
        return;
    // The stop request is the cleared running flag; a count on the queue's semaphore wakes the
    // thread. A callback that never returns holds the thread, and it runs on this object, whose
    // memory cannot go away under it: past the deadline the thread is named and waited for.
    m_requestQueued->signal();
    kz::thread::ThreadLife life;
    life.joinOrWaitForIt(m_thread.get(), kStopWaitMs);
    m_thread.release();
}

int32_t FileManagerImpl::run()
{
    m_threadToken = currentThreadToken();
    while (m_running.load() != 0)
        serveQueue(true);
    m_stopped = 1;
    return 0;
}

bool FileManagerImpl::isManagerThread() const
{
    const uint32_t token = m_threadToken.load();
    return token != 0 && token == currentThreadToken();
}

// --- Paths ----------------------------------------------------------------------------------

FileManagerImpl::Target FileManagerImpl::makeTarget(const kz::String& path) const
{
    Target target;
    if (findChar(path, ':') < 0 && !m_workingDirectory.isEmpty()) {
        target.m_full = m_workingDirectory;
        target.m_full.append('/');
        target.m_full.append(path);
    } else {
        target.m_full = path;
    }
    target.m_colon = findChar(target.m_full, ':');
    if (target.m_colon >= 0) {
        target.m_drive = textRange(target.m_full, 0, target.m_colon);
        target.m_rest = textRange(target.m_full, target.m_colon + 2, target.m_full.getLength());
        target.m_searchDrives = target.m_colon > 0;
    } else {
        target.m_rest = target.m_full;
        target.m_searchDrives = (m_flags & SearchAllDrives) != 0;
    }
    return target;
}

const kz::String& FileManagerImpl::mountRelative(const Target& target, const kz::String& givenPath)
{
    // A drive-qualified path continues after its drive inside the mounted directory.
    return target.hasDrive() ? target.m_rest : givenPath;
}

bool FileManagerImpl::directoryTakesPart(const DirectoryMount& mount, const Target& target,
                                         bool everyOne) const
{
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

File* FileManagerImpl::openThreadedFile(const kz::String& path, uint32_t mode)
{
    if (path.isEmpty())
        return nullptr;
    // The thread cannot wait for a request of its own.
    if (isManagerThread())
        return doOpenFile(path, mode, false);
    OpenFileCB callback(this, path, mode);
    callback.queueAndWait();
    return callback.m_result;
}

bool FileManagerImpl::OpenFileCB::execute(void*, uint32_t)
{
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
    if ((mode & FILE_MODE_CONFINED) != 0 && (diskOnly || !isConfinedPath(path))) {
        KZ_LOG_WARNING("Refused path outside the mounts: %s\n", path.getData());
        return nullptr;
    }
    if (fileModeOf(mode) == FILE_MODE_READ) {
        if (File* cached = openCached(path))
            return cached;
    }
    if (m_recordOpenedFiles && !m_openedFiles.contains(path))
        m_openedFiles.pushBack(path);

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
    const Target target = makeTarget(path);
    lastTried = target.m_full;

    if (diskOnly)
        return openDisk(target.m_full, fileMode, lastTried);

    File* file = nullptr;
    const bool looseFirst = (m_flags & LooseFilesFirst) != 0;
    if (target.m_searchDrives) {
        if (target.m_drive == "mem") {
            file = openMemoryBlock(target);
            return file;
        }
        if (looseFirst) {
            if (fileMode == FILE_MODE_READ)
                file = openFromDirectoriesFirst(target, fileMode, lastTried);
            if (!file)
                file = openFromDevices(target, mode, lastTried);
            if (!file && !confined)
                file = openDisk(target.m_full, fileMode, lastTried);
        }
        if (!file && fileMode == FILE_MODE_READ)
            file = openFromPacks(target, lastTried);
    }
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
    lastTried = path;
    return FileWin::create(path, fileMode, this);
}

File* FileManagerImpl::openFromDirectoriesFirst(const Target& target, uint32_t fileMode,
                                                kz::String& lastTried)
{
    for (DirectoryMount* mount : m_directoryMounts) {
        if (!directoryTakesPart(*mount, target, true))
            continue;
        if (File* file = openDisk(mount->m_path + target.m_rest, fileMode, lastTried))
            return file;
    }
    return nullptr;
}

File* FileManagerImpl::openFromDirectories(const Target& target, const kz::String& givenPath,
                                           uint32_t fileMode, kz::String& lastTried)
{
    const bool everyOne = (m_flags & SearchAllDrives) != 0;
    for (DirectoryMount* mount : m_directoryMounts) {
        if (!directoryTakesPart(*mount, target, everyOne))
            continue;
        if (File* file = openDisk(mount->m_path + mountRelative(target, givenPath), fileMode, lastTried))
            return file;
    }
    return nullptr;
}

File* FileManagerImpl::openFromPacks(const Target& target, kz::String& lastTried)
{
    File* file = nullptr;
    ReadLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        if (target.hasDrive() && !mount->m_drive.matches(target.m_drive.getData()))
            continue;
        if (mount->m_pack->contains(target.m_rest)) {
            lastTried = target.m_rest;
            file = mount->m_pack->openEntry(target.m_rest);
            break;
        }
    }
    return file;
}

bool FileManagerImpl::packsContain(const Target& target)
{
    ReadLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        if (target.hasDrive() && !mount->m_drive.matches(target.m_drive.getData()))
            continue;
        if (mount->m_pack->contains(target.m_rest))
            return true;
    }
    return false;
}

File* FileManagerImpl::openFromDevices(const Target& target, uint32_t mode, kz::String& lastTried)
{
    if (!m_deviceManager)
        return nullptr;
    kz::String devicePath;
    File* file = m_deviceManager->openFile(target.m_full, target.m_drive, devicePath, target.m_colon, m_flags,
                                           mode, 0);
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
    return new MemoryFile(block, size, size, FILE_MODE_READ, this);
}

bool FileManagerImpl::resolveMemoryBlock(const Target& target, void*& block, int& size)
{
    const int dot = findChar(target.m_rest, '.');
    if (dot < 0)
        return false;
    const kz::String idText = textRange(target.m_rest, 0, dot);
    const kz::String after = textRange(target.m_rest, dot + 1, target.m_rest.getLength());
    const int secondDot = findChar(after, '.');
    const kz::String sizeText = secondDot >= 0 ? textRange(after, 0, secondDot) : after;
    const int id = kz::parseInt(idText.getData());
    size = kz::parseInt(sizeText.getData());
    int registeredSize = 0;
    return id > 0 && size >= 0 && findMemoryBlock(static_cast<uint32_t>(id), block, registeredSize) &&
           size <= registeredSize;
}

// --- Existence and dates --------------------------------------------------------------------

bool FileManagerImpl::existsOnDisk(const kz::String& path)
{
    kz::String ignored;
    File* file = openDisk(path, FILE_MODE_READ, ignored);
    delete file;
    return file != nullptr;
}

bool FileManagerImpl::fileExists(const kz::String& path, bool diskOnly)
{
    if (path.isEmpty())
        return false;
    {
        ReadLockScope lock(m_mountLock);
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
            for (DirectoryMount* mount : m_directoryMounts)
                if (directoryTakesPart(*mount, target, true) && existsOnDisk(mount->m_path + target.m_rest))
                    return true;
            File* file = openFromDevices(target, FILE_MODE_READ, ignored);
            delete file;
            if (file || existsOnDisk(target.m_full))
                return true;
        }
        if (packsContain(target))
            return true;
    }
    if (!looseFirst) {
        const bool everyOne = (m_flags & SearchAllDrives) != 0;
        for (DirectoryMount* mount : m_directoryMounts)
            if (directoryTakesPart(*mount, target, everyOne) &&
                existsOnDisk(mount->m_path + mountRelative(target, path)))
                return true;
        return existsOnDisk(target.m_full);
    }
    return false;
}

kz::time::UserDate* FileManagerImpl::getFileModificationDate(const kz::String& path)
{
    const Target target = makeTarget(path);
    const bool everyOne = (m_flags & SearchAllDrives) != 0;
    for (DirectoryMount* mount : m_directoryMounts) {
        if (!directoryTakesPart(*mount, target, everyOne))
            continue;
        if (kz::time::UserDate* date = getFileDate(mount->m_path + mountRelative(target, path)))
            return date;
    }
    return getFileDate(target.m_full);
}

// --- Cache ----------------------------------------------------------------------------------

File* FileManagerImpl::openCached(const kz::String& path)
{
    const uint32_t hash = kz::hashString(normalisedPath(path).getData());
    CacheEntry* entry = nullptr;
    {
        ReadLockScope lock(m_mountLock);
        entry = m_cache.findValue(hash);
        if (!entry)
            return nullptr;
        entry->addRef();
    }
    // Made outside the lock: a memory file tells the handler, which may call back in here.
    return new CachedFile(entry, entry->m_stream->getData(), entry->m_stream->getSize(), this);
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
    File* file = doOpenFile(normalised, FILE_MODE_READ, false);
    if (!file)
        return false;
    const uint32_t size = file->getSize();
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        delete file;
        return false;
    }
    kz::MemoryStream* stream = new kz::MemoryStream(static_cast<int>(size), false, 0);
    const uint32_t got = size > 0 ? file->read(stream->getData(), size) : 0;
    stream->setWritePosition(static_cast<int>(size));
    delete file;
    if (got != size) {
        delete stream;
        return false;
    }
    CacheEntry* entry = new CacheEntry(stream);
    entry->addRef();
    WriteLockScope lock(m_mountLock);
    if (m_cache.contains(hash) || !m_cache.insert(hash, entry)) {
        // Another thread cached it meanwhile (or the map is full).
        const bool present = m_cache.contains(hash);
        entry->release();
        return present;
    }
    return true;
}

void FileManagerImpl::uncacheFile(const kz::String& path)
{
    const uint32_t hash = kz::hashString(normalisedPath(path).getData());
    WriteLockScope lock(m_mountLock);
    CacheEntry* entry = m_cache.findValue(hash);
    if (!entry)
        return;
    m_cache.erase(hash);
    entry->release();
}

// --- Directories ----------------------------------------------------------------------------

void FileManagerImpl::setWorkingDirectory(const kz::String& dir)
{
    m_workingDirectory = dir == "." ? kz::String() : kz::String(dir);
}

void FileManagerImpl::setPackDirectory(const kz::String& dir)
{
    m_packDirectory = dir == "." ? kz::String() : kz::String(dir);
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
    if (!target.m_searchDrives) {
        kz::file::listDirectory(target.m_full, addDriveNode(root, kz::String()), recursive);
        return true;
    }
    listDevices(target, root, recursive);
    {
        ReadLockScope lock(m_mountLock);
        for (PackMount* mount : m_packMounts) {
            if (!searchAll && !mount->m_drive.matches(target.m_drive.getData()))
                continue;
            mount->m_pack->listDirectory(target.m_rest, addDriveNode(root, mount->m_drive), recursive);
        }
    }
    for (DirectoryMount* mount : m_directoryMounts) {
        if (!directoryTakesPart(*mount, target, searchAll))
            continue;
        kz::file::listDirectory(mount->m_path + target.m_rest, addDriveNode(root, mount->m_drive),
                                recursive);
    }
    if (searchAll)
        kz::file::listDirectory(target.m_full, addDriveNode(root, kz::String()), recursive);
    return true;
}

// --- Packs ----------------------------------------------------------------------------------

bool FileManagerImpl::mountFilePack(const kz::String& packPath, const kz::String& drive, int priority)
{
    WriteLockScope lock(m_mountLock);
    const int sequence = ++s_packSequence;
    const kz::String name = packDriveName(drive);
    for (PackMount* mount : m_packMounts)
        if (mount->m_drive == name)
            return false;
    const PackFileFactory factory = getPackFileFactory();
    if (!factory) {
        KZ_LOG_ERROR("No pack reader to mount %s\n", packPath.getData());
        return false;
    }
    PackFileInterface* pack = factory();
    if (!pack)
        return false;
    if (!pack->open(packPath)) {
        delete pack;
        return false;
    }
    // The pack list stays in mounting order: that is the search order.
    m_packMounts.pushBack(new PackMount{name, pack, sequence, priority, packPath});
    return true;
}

void FileManagerImpl::setFilePackPriority(const kz::String& drive, int priority)
{
    const kz::String name = packDriveName(drive);
    WriteLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        if (mount->m_drive == name) {
            mount->m_priority = priority;
            return;
        }
    }
}

bool FileManagerImpl::isFilePackMounted(const kz::String& drive, const kz::String& packPath)
{
    const kz::String name = packDriveName(drive);
    ReadLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        if (mount->m_drive == name)
            return packPath.isEmpty() || comparePath(mount->m_packPath.getData(), packPath.getData());
    }
    return false;
}

bool FileManagerImpl::unmountFilePack(const kz::String& drive)
{
    const kz::String name = packDriveName(drive);
    WriteLockScope lock(m_mountLock);
    for (auto it = m_packMounts.begin(); it != m_packMounts.end(); ++it) {
        PackMount* mount = *it;
        if (mount->m_drive == name) {
            m_packMounts.remove(it.node());
            mount->m_pack->close();
            delete mount->m_pack;
            delete mount;
            return true;
        }
    }
    return false;
}

void FileManagerImpl::unmountAllPacks()
{
    WriteLockScope lock(m_mountLock);
    for (PackMount* mount : m_packMounts) {
        mount->m_pack->close();
        delete mount->m_pack;
        delete mount;
    }
    m_packMounts.clear();
}

bool FileManagerImpl::mountDirectory(const kz::String& directory, const kz::String& drive)
{
    kz::String path(directory);
    path.replace('\\', '/');
    // An empty directory stays empty (relative paths), never the root.
    if (!path.isEmpty() && path.getData()[path.getLength() - 1] != '/')
        path.append('/');
    m_directoryMounts.pushBack(new DirectoryMount{drive, path});
    return true;
}

bool FileManagerImpl::unmountDirectory(const kz::String& drive)
{
    for (auto it = m_directoryMounts.begin(); it != m_directoryMounts.end(); ++it) {
        if ((*it)->m_drive == drive) {
            delete *it;
            m_directoryMounts.remove(it.node());
            return true;
        }
    }
    return false;
}

// --- User folders ---------------------------------------------------------------------------

kz::String FileManagerImpl::getDocumentsFolder()
{
    kz::String folder;
    const char* documents = std::getenv("ZORVAN_DOCUMENTS");
    if (!documents || !*documents)
        documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents && *documents) {
        folder = documents;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return folder;
        folder = home;
        folder.append("/Documents");
    }
    folder.replace('\\', '/');
    while (folder.getLength() > 1 && folder.getData()[folder.getLength() - 1] == '/')
        folder.setLength(folder.getLength() - 1);
    return folder;
}

bool FileManagerImpl::createUserFolder(char* out, int count, const char* components[])
{
    if (!out || count < 0 || (count > 0 && !components))
        return false;
    kz::String path = getDocumentsFolder();
    if (path.isEmpty() || path.getLength() >= kMaxPath || !ensureDirectory(path))
        return false;
    std::memcpy(out, path.getData(), path.getLength() + 1u);
    for (int i = 0; i < count; ++i) {
        if (!components[i])
            return false;
        kz::String component(components[i]);
        component.replace('\\', '/');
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
    m_done = 0;
    if (m_manager->isManagerThread()) {
        m_busy = 1;
        execute(nullptr, 0);
        m_busy = 0;
        return;
    }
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
    queue(FileRequest::TypeCallback, nullptr, callback, nullptr, 0, callback->getPosition());
}

void FileManagerImpl::queueRead(File* file, FileOperationCallback* callback, void* buffer, uint32_t size)
{
    queue(FileRequest::TypeRead, file, callback, buffer, size, 0);
}

void FileManagerImpl::queueWrite(File* file, FileOperationCallback* callback, const void* buffer, uint32_t size)
{
    // The file only reads from the buffer of a write.
    queue(FileRequest::TypeWrite, file, callback, const_cast<void*>(buffer), size, 0);
}

void FileManagerImpl::queue(int32_t type, File* file, FileOperationCallback* callback, void* buffer,
                            uint32_t size, int32_t position)
{
    if (callback)
        callback->m_ownerToken = currentThreadToken();
    const FileRequest filled{type, file, size, position, buffer, callback};
    FileRequest* request = m_thread.isNull() ? nullptr : m_requestPool.take();
    if (!request) {
        // No thread to hand the work to: it runs here.
        serve(filled);
        if (m_requestFinished)
            m_requestFinished->signal();
        return;
    }
    *request = filled;
    m_queueLock->lock();
    if (m_requestCount == m_requestCapacity) {
        const uint32_t capacity = m_requestCapacity ? m_requestCapacity * 2 : 1;
        FileRequest** requests = new FileRequest*[capacity]();
        for (uint32_t i = 0; i < m_requestCount; ++i)
            requests[i] = m_requests[i];
        delete[] m_requests;
        m_requests = requests;
        m_requestCapacity = capacity;
    }
    m_requests[m_requestCount++] = request;
    m_queueLock->unlock();
    m_requestQueued->signal();
}

uint32_t FileManagerImpl::chooseRequest() const
{
    uint32_t best = 0;
    int64_t bestCost = INT64_MAX;
    for (uint32_t i = 0; i < m_requestCount; ++i) {
        const FileRequest* request = m_requests[i];
        const int64_t distance = static_cast<int64_t>(request->m_position) - m_lastDiskPosition;
        const int64_t cost = (distance < 0 ? -distance : distance) - static_cast<int64_t>(request->m_size);
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    return best;
}

void FileManagerImpl::removeRequestAt(uint32_t index)
{
    for (uint32_t i = index + 1; i < m_requestCount; ++i)
        m_requests[i - 1] = m_requests[i];
    m_requests[--m_requestCount] = nullptr;
}

void FileManagerImpl::serve(const FileRequest& request)
{
    FileOperationCallback* callback = request.m_callback;
    if (callback)
        callback->m_busy = 1;
    bool notify = false;
    switch (request.m_type) {
    case FileRequest::TypeRead:
    case FileRequest::TypeWrite: {
        uint32_t bytes = 0;
        if (request.m_file)
            bytes = request.m_type == FileRequest::TypeRead ? request.m_file->read(request.m_buffer, request.m_size)
                                                            : request.m_file->write(request.m_buffer, request.m_size);
        if (callback)
            notify = callback->execute(request.m_buffer, bytes);
        break;
    }
    case FileRequest::TypeCallback:
        if (callback)
            notify = callback->execute(nullptr, 0);
        break;
    default:
        break;
    }
    if (!callback)
        return;
    callback->m_busy = 0;
    if (notify) {
        m_completionLock->lock();
        m_completedCallbacks.pushBack(callback);
        m_completionLock->unlock();
    }
}

void FileManagerImpl::serveQueue(bool wait)
{
    if (wait)
        m_requestQueued->wait();
    // Once the destructor has asked the thread to stop, what is still queued is left.
    while (m_running.load() != 0) {
        m_queueLock->lock();
        if (m_requestCount == 0) {
            m_queueLock->unlock();
            break;
        }
        const uint32_t index = chooseRequest();
        FileRequest* request = m_requests[index];
        removeRequestAt(index);
        m_lastDiskPosition = request->m_position;
        if (request->m_callback)
            request->m_callback->m_busy = 1;
        m_serving = true;
        m_queueLock->unlock();

        serve(*request);
        m_requestPool.giveBack(request);
        m_serving = false;
        m_requestFinished->signal();
    }
    m_queueDrained->signal();
}

bool FileManagerImpl::cancelRequest(FileOperationCallback* callback)
{
    if (!callback || m_thread.isNull())
        return false;
    m_queueLock->lock();
    uint32_t index = 0;
    while (index < m_requestCount && m_requests[index]->m_callback != callback)
        ++index;
    if (index == m_requestCount) {
        m_queueLock->unlock();
        return false;
    }
    callback->m_busy = 1;
    const bool cancelled = callback->cancel();
    callback->m_busy = 0;
    if (!cancelled) {
        m_queueLock->unlock();
        return false;
    }
    FileRequest* request = m_requests[index];
    removeRequestAt(index);
    m_queueLock->unlock();
    m_requestFinished->signal();
    m_requestPool.giveBack(request);
    return true;
}

void FileManagerImpl::finishRequestsFor(File* file)
{
    if (!file || m_thread.isNull())
        return;
    const bool onThread = isManagerThread();
    for (;;) {
        m_queueLock->lock();
        uint32_t index = 0;
        while (index < m_requestCount && m_requests[index]->m_file != file)
            ++index;
        FileRequest* request = nullptr;
        if (index < m_requestCount && onThread) {
            request = m_requests[index];
            removeRequestAt(index);
        }
        const bool queued = index < m_requestCount || request;
        m_queueLock->unlock();
        if (!queued)
            return;
        if (request) {
            // The thread cannot wait for itself: it serves them here, in queueing order.
            serve(*request);
            m_requestPool.giveBack(request);
            m_requestFinished->signal();
        } else {
            if (!isRunning())
                return;
            waitForRequestCompletion(kWaitSliceMs);
        }
    }
}

void FileManagerImpl::waitForAllRequests()
{
    if (m_thread.isNull() || isManagerThread())
        return;
    for (;;) {
        m_queueLock->lock();
        const bool pending = m_requestCount != 0 || m_serving.load();
        m_queueLock->unlock();
        if (!pending || m_stopped.load() != 0)
            return;
        m_requestQueued->signal();
        m_queueDrained->waitFor(kWaitSliceMs);
    }
}

void FileManagerImpl::waitForRequestCompletion(uint32_t milliseconds)
{
    if (m_requestFinished)
        m_requestFinished->waitFor(milliseconds);
}

uint32_t FileManagerImpl::getRequestCount()
{
    m_queueLock->lock();
    const uint32_t count = m_requestCount;
    m_queueLock->unlock();
    return count;
}

uint32_t FileManagerImpl::getRequestCapacity()
{
    m_queueLock->lock();
    const uint32_t capacity = m_requestCapacity;
    m_queueLock->unlock();
    return capacity;
}

int FileManagerImpl::dispatchCompletedCallbacks()
{
    const uint32_t token = currentThreadToken();
    int count = 0;
    m_completionLock->lock();
    auto* node = m_completedCallbacks.getHead();
    while (node) {
        auto* next = node->m_next;
        FileOperationCallback* callback = node->m_value;
        if (callback->getOwnerToken() == token) {
            m_completedCallbacks.remove(node);
            // Unlinked first: the lock is released around the call, and others may change the list.
            m_completionLock->unlock();
            callback->onComplete();
            ++count;
            m_completionLock->lock();
            next = m_completedCallbacks.getHead();
        }
        node = next;
    }
    m_completionLock->unlock();
    return count;
}

// --- Recording and user data ----------------------------------------------------------------

void FileManagerImpl::setRecordOpenedFiles(bool record)
{
    if (record)
        m_openedFiles.clear();
    m_recordOpenedFiles = record;
}

kz::List<kz::String>& FileManagerImpl::getOpenedFiles(kz::List<kz::String>& out)
{
    out = m_openedFiles;
    return out;
}

void FileManagerImpl::setFileUserData(void* data, int value)
{
    m_fileUserData = data;
    m_fileUserValue = value;
}

void* FileManagerImpl::getFileUserData(int& value)
{
    value = m_fileUserValue;
    return m_fileUserData;
}

} // namespace kz::file
