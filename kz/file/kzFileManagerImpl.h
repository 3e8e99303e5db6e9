#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileOperationCallback.h"
#include "kz/file/kzFileRequestQueue.h"
#include "kz/file/kzReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kz::file {

class FileDeviceManager;
class PackFileInterface;

// The process's file manager. The mounts (packs and directories), the working and pack
// directories, the record of opened files and the file cache are guarded by the mount lock: the
// write side while they change, the read side while a look-up copies what it needs. No file is
// opened and no pack is asked for an entry while the lock is held, so a pack that reads its own
// file through this manager, or a handler that mounts, never waits for itself.
//
// Packs are counted: the manager holds one reference per mount, and each entry opened from a pack
// holds another, so an entry stays readable after its pack is unmounted or this manager is gone.
//
// Its request queue (FileRequestQueue) runs "FileManagerThread", which serves queued requests:
// reads and writes of a file's bytes and callbacks. Notifications go back to the thread that
// queued each callback through its dispatchCompletedCallbacks.
class FileManagerImpl : public FileManager {
public:
    // A callback whose queuer waits until the file manager thread is done with it.
    class WaitingCallback : public FileOperationCallback {
    public:
        explicit WaitingCallback(FileManagerImpl* manager) : m_manager(manager) {}

        // Clears done, queues this callback and waits until the thread has finished with it. On
        // the file manager thread itself (or without one) it runs at once instead.
        void queueAndWait();
        bool isDone() const { return m_done.load() != 0; }

        std::atomic<uint8_t> m_done{0};

    protected:
        FileManagerImpl* m_manager;
    };

    // The threaded open, run on the file manager thread.
    class OpenFileCB : public WaitingCallback {
    public:
        OpenFileCB(FileManagerImpl* manager, const kz::String& path, uint32_t mode)
            : WaitingCallback(manager), m_mode(mode), m_path(path)
        {
        }
        bool execute(void* buffer, uint32_t bytes) override;

        uint32_t m_mode;
        kz::String m_path;
        File* m_result = nullptr;
    };

    // Starting capacity of the request queue.
    static constexpr uint32_t kInitialQueueCapacity = FileRequestQueue::kInitialCapacity;
    // How long a waiting caller sleeps before looking at its request again.
    static constexpr uint32_t kWaitSliceMs = FileRequestQueue::kWaitSliceMs;
    // How long the destructor waits for the thread to stop; past it the thread is logged by name and
    // left running on its request queue, which is kept.
    static constexpr uint32_t kStopWaitMs = 2000;

    FileManagerImpl();
    ~FileManagerImpl() override;

    bool fileExists(const kz::String& path, bool diskOnly) override;
    File* openFile(const kz::String& path, uint32_t mode, bool diskOnly) override;
    File* openThreadedFile(const kz::String& path, uint32_t mode) override;
    File* doOpenFile(const kz::String& path, uint32_t mode, bool diskOnly) override;
    kz::time::UserDate* getFileModificationDate(const kz::String& path) override;
    bool cacheFile(const kz::String& path) override;
    void uncacheFile(const kz::String& path) override;
    void setWorkingDirectory(const kz::String& dir) override;
    kz::String getWorkingDirectory() override;
    void setPackDirectory(const kz::String& dir) override;
    kz::String getPackDirectory() override;
    bool createDirectory(const kz::String& path) override;
    bool removeDirectory(const kz::String& path) override;
    bool getDirectoryList(const kz::String& pattern, kz::DBNode* root, bool recursive) override;
    bool mountFilePack(const kz::String& packPath, const kz::String& drive, int priority) override;
    void setFilePackPriority(const kz::String& drive, int priority) override;
    bool isFilePackMounted(const kz::String& drive, const kz::String& packPath) override;
    bool unmountFilePack(const kz::String& drive) override;
    bool mountDirectory(const kz::String& directory, const kz::String& drive) override;
    bool unmountDirectory(const kz::String& drive) override;
    bool createUserFolder(char* out, int count, const char* components[]) override;
    FileDevice* createFileDevice(const kz::String& folderName, const kz::String& displayName,
                                 int storageId, int kind, int subType, const void* data,
                                 int size) override;
    int mountFileDevice(FileDevice* device, const kz::String& drive, int mode) override;
    int unmountFileDevice(FileDevice* device) override;
    int deleteFileDevice(FileDevice* device) override;
    void enumerateFileDevices(int subType, kz::List<FileDevice*>& devices, int maxDevices,
                              int storageId, int extra) override;
    void waitForAllRequests() override;
    void waitForRequestCompletion(uint32_t milliseconds) override;
    void queueRequest(FileOperationCallback* callback) override;
    bool cancelRequest(FileOperationCallback* callback) override;
    int dispatchCompletedCallbacks() override;
    void setRecordOpenedFiles(bool record) override;
    kz::List<kz::String>& getOpenedFiles(kz::List<kz::String>& out) override;
    void setFileOperationHandler(FileOperationHandler* handler) override { m_handler = handler; }
    FileOperationHandler* getFileOperationHandler() override { return m_handler; }
    void setSecondaryHandler(void* handler) override { m_secondaryHandler = handler; }
    void* getSecondaryHandler() override { return m_secondaryHandler; }
    void setAuxiliaryDirectory(const kz::String& dir) override { m_auxiliaryDirectory = dir; }
    void setSecondAuxiliaryDirectory(const kz::String& dir) override { m_secondAuxiliaryDirectory = dir; }
    int getReservedState() override { return 0; }
    int getReservedState(int) override { return 0; }
    void setFileUserData(void* data, int value) override;
    void* getFileUserData(int& value) override;
    void addFlag(uint32_t bits) override { m_flags |= bits; }
    void removeFlag(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t getFlags() override { return m_flags; }

    // The file manager thread; 0 until it has started.
    uint32_t getThreadToken() const { return m_requests->getThreadToken(); }
    // Whether the caller is the file manager thread.
    bool isManagerThread() const { return m_requests->isQueueThread(); }
    // False once the destructor has asked the thread to stop.
    bool isRunning() const { return m_requests->isRunning(); }
    // False when no thread could be started; requests are then served on the queuing thread.
    bool hasThread() const { return m_requests->hasThread(); }

    // Queue a read or write of file's bytes; callback (may be null) gets the byte count through
    // execute. The buffer must stay valid until the request has been served.
    void queueRead(File* file, FileOperationCallback* callback, void* buffer, uint32_t size);
    void queueWrite(File* file, FileOperationCallback* callback, const void* buffer, uint32_t size);
    // Returns once no queued request refers to file; on the file manager thread the queued ones are
    // served at once.
    void finishRequestsFor(File* file) { m_requests->finishRequestsFor(file); }

    uint32_t getRequestCount() { return m_requests->getRequestCount(); }
    uint32_t getRequestCapacity() { return m_requests->getRequestCapacity(); }
    FileRequestPool& getRequestPool() { return m_requests->getPool(); }
    FileDeviceManager* getDeviceManager() { return m_deviceManager; }

    // The user's documents folder with "/" separators and no trailing separator: $ZORVAN_DOCUMENTS,
    // else $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when none is set.
    static kz::String getDocumentsFolder();
    // The documents folder (made when missing) with each part appended after a "/" (a part's own
    // leading separator is kept instead) and made in turn; an existing folder is fine. out holds
    // kMaxPath characters and receives the path without a trailing separator. False when the
    // documents folder is unknown, saving is off, or a folder cannot be made.
    static bool getDocumentsSubfolder(char* out, int count, const char* parts[]);

private:
    struct PackMount {
        kz::String m_drive;
        kz::Ref<PackFileInterface> m_pack;
        int m_sequence;
        int m_priority;
        kz::String m_packPath;
    };
    struct DirectoryMount {
        kz::String m_drive;
        kz::String m_path;
    };
    class CacheEntry;
    struct Target;

    // The path after the working-directory rule, split at its drive.
    Target makeTarget(const kz::String& path) const;
    // A registered memory block named by a "mem:/<id>.<size>" path; null when none is.
    File* openMemoryBlock(const Target& target);
    bool resolveMemoryBlock(const Target& target, void*& block, int& size);
    // One attempt of the open look-up (steps 3 to 8); lastTried receives the last path tried.
    File* lookUp(const kz::String& path, uint32_t mode, bool diskOnly, kz::String& lastTried);
    File* openDisk(const kz::String& path, uint32_t fileMode, kz::String& lastTried);
    bool existsOnDisk(const kz::String& path);
    // The directory mounts as they are now, copied under the mount lock.
    std::vector<DirectoryMount> copyDirectoryMounts() const;
    // Directory mounts of the loose-files-first order (all when the path has no drive).
    File* openFromDirectoriesFirst(const Target& target, uint32_t fileMode, kz::String& lastTried);
    // Directory mounts of the default order (all when SearchAllDrives is set and the path has no
    // drive).
    File* openFromDirectories(const Target& target, const kz::String& givenPath, uint32_t fileMode,
                              kz::String& lastTried);
    File* openFromPacks(const Target& target, kz::String& lastTried);
    // The first mounted pack the target reaches that holds its entry, with a reference for the
    // caller; null when none does.
    kz::Ref<PackFileInterface> findPackHolding(const Target& target);
    // The mount of that drive name; the mount lock is held.
    PackMount* findPackMount(const kz::String& name) const;
    File* openFromDevices(const Target& target, uint32_t mode, kz::String& lastTried);
    void listDevices(const Target& target, kz::DBNode* root, bool recursive);
    File* openCached(const kz::String& path);
    // doOpenFile; wrap puts an opened file (not a cached one) in a ManagerFile.
    File* openLookUp(const kz::String& path, uint32_t mode, bool diskOnly, bool wrap);
    void recordOpenedFile(const kz::String& path);
    // The working or pack directory: "." stores the empty string.
    void setDirectoryField(kz::String& field, const kz::String& dir);
    kz::String readDirectoryField(const kz::String& field) const;
    // The text a directory mount's path is followed by in the default order.
    static const kz::String& mountRelative(const Target& target, const kz::String& givenPath);
    bool directoryTakesPart(const DirectoryMount& mount, const Target& target, bool everyOne) const;
    void unmountAllPacks();

    void* m_fileUserData = nullptr;
    int32_t m_fileUserValue = 0;
    std::atomic<uint32_t> m_flags{0};

    // Kept for the rest of the process instead of deleted when its thread does not stop in time.
    FileRequestQueue* m_requests;

    mutable ReadWriteLock m_mountLock;
    kz::List<PackMount*> m_packMounts;
    std::vector<DirectoryMount> m_directoryMounts;
    FileDeviceManager* m_deviceManager = nullptr;

    kz::String m_workingDirectory;
    kz::String m_packDirectory;
    kz::List<kz::String> m_openedFiles;
    std::atomic<bool> m_recordOpenedFiles{false};
    FileOperationHandler* m_handler = nullptr;
    void* m_secondaryHandler = nullptr;
    kz::String m_auxiliaryDirectory;
    kz::String m_secondAuxiliaryDirectory;

    // Whole files keyed by the hash of their normalised path. Entries are shared with the files
    // served from them, so dropping one never frees bytes that a reader still has open. Sized in
    // the constructor, where an entry is a complete type.
    kz::HashMap<uint32_t, kz::Ref<CacheEntry>> m_cache;
};

// The block registered under id (registerMemoryBlock); false when none is.
bool findMemoryBlock(uint32_t id, void*& block, int& size);

} // namespace kz::file
