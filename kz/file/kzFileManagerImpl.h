#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileOperationCallback.h"
#include "kz/file/kzFileRequest.h"
#include "kz/file/kzReadWriteLock.h"
#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {
class Mutex;
class Semaphore;
} // namespace kz::thread

namespace kz::file {

class FileDeviceManager;
class PackFileInterface;

// The process's file manager. The directory mount list, the flags and the directory strings are
// set during start-up, before other threads open files; the pack mounts and the file cache are
// guarded by the mount lock.
//
// It owns "FileManagerThread", which serves queued requests: reads and writes of a file's bytes
// and callbacks. The request closest to the last served disk position, counting each byte of size
// as one byte less of distance, is served first. Notifications go back to the thread that queued
// each callback through its dispatchCompletedCallbacks.
class FileManagerImpl : public FileManager, public kz::thread::Runnable {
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

    // Starting capacity of the request queue and the request pool's block sizes.
    static constexpr uint32_t kInitialQueueCapacity = 512;
    static constexpr uint32_t kFirstPoolBlock = 8;
    static constexpr uint32_t kPoolBlockCap = 0x40000;
    // How long a waiting caller sleeps before looking at its request again.
    static constexpr uint32_t kWaitSliceMs = 16;
    // How long the destructor asks the thread to stop before it reports it as stuck.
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
    kz::String& getWorkingDirectory() override { return m_workingDirectory; }
    void setPackDirectory(const kz::String& dir) override;
    kz::String& getPackDirectory() override { return m_packDirectory; }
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

    // The file manager thread's body: serves requests until the destructor clears the running
    // flag.
    int32_t run() override;
    // The thread running run(); 0 until one has entered it.
    uint32_t getThreadToken() const { return m_threadToken.load(); }
    // Whether the caller is the file manager thread.
    bool isManagerThread() const;
    // Cleared by the destructor: the thread's stop request.
    bool isRunning() const { return m_running.load() != 0; }
    // False when no thread could be started; requests are then served on the queuing thread.
    bool hasThread() const { return !m_thread.isNull(); }

    // Queue a read or write of file's bytes; callback (may be null) gets the byte count through
    // execute. The buffer must stay valid until the request has been served.
    void queueRead(File* file, FileOperationCallback* callback, void* buffer, uint32_t size);
    void queueWrite(File* file, FileOperationCallback* callback, const void* buffer, uint32_t size);
    // Returns once no queued request refers to file; on the file manager thread the queued ones are
    // served at once.
    void finishRequestsFor(File* file);

    uint32_t getRequestCount();
    uint32_t getRequestCapacity();
    FileRequestPool& getRequestPool() { return m_requestPool; }
    FileDeviceManager* getDeviceManager() { return m_deviceManager; }

    // The user's documents folder with "/" separators and no trailing separator: $ZORVAN_DOCUMENTS,
    // else $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when none is set.
    static kz::String getDocumentsFolder();

private:
    struct PackMount {
        kz::String m_drive;
        PackFileInterface* m_pack;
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
    // Directory mounts of the loose-files-first order (all when the path has no drive).
    File* openFromDirectoriesFirst(const Target& target, uint32_t fileMode, kz::String& lastTried);
    // Directory mounts of the default order (all when SearchAllDrives is set and the path has no
    // drive).
    File* openFromDirectories(const Target& target, const kz::String& givenPath, uint32_t fileMode,
                              kz::String& lastTried);
    File* openFromPacks(const Target& target, kz::String& lastTried);
    bool packsContain(const Target& target);
    File* openFromDevices(const Target& target, uint32_t mode, kz::String& lastTried);
    void listDevices(const Target& target, kz::DBNode* root, bool recursive);
    File* openCached(const kz::String& path);
    // doOpenFile; wrap puts an opened file (not a cached one) in a ManagerFile.
    File* openLookUp(const kz::String& path, uint32_t mode, bool diskOnly, bool wrap);
    void startThread();
    void stopThread();
    void queue(int32_t type, File* file, FileOperationCallback* callback, void* buffer, uint32_t size,
               int32_t position);
    // Serves requests until the queue is empty or the thread is asked to stop.
    void serveQueue(bool wait);
    // Runs one request; a callback that asks to be notified joins the completed list.
    void serve(const FileRequest& request);
    // Index of the cheapest queued request; the queue lock is held and the queue is not empty.
    uint32_t chooseRequest() const;
    void removeRequestAt(uint32_t index);
    // The text a directory mount's path is followed by in the default order.
    static const kz::String& mountRelative(const Target& target, const kz::String& givenPath);
    bool directoryTakesPart(const DirectoryMount& mount, const Target& target, bool everyOne) const;
    void unmountAllPacks();

    void* m_fileUserData = nullptr;
    int32_t m_fileUserValue = 0;
    uint32_t m_flags = 0;

    // File manager thread state. The queue, its count and capacity and the last position change
    // only under the queue lock.
    int32_t m_lastDiskPosition = 0;
    std::atomic<uint32_t> m_threadToken{0};
    uint32_t m_requestCount = 0;
    uint32_t m_requestCapacity = kInitialQueueCapacity;
    FileRequest** m_requests = nullptr;
    // Set under the queue lock while the thread runs a request it took.
    std::atomic<bool> m_serving{false};
    kz::thread::ThreadRef m_thread;
    kz::thread::Mutex* m_queueLock = nullptr;
    kz::thread::Mutex* m_completionLock = nullptr;
    kz::thread::Semaphore* m_requestQueued = nullptr;
    kz::thread::Semaphore* m_queueDrained = nullptr;
    kz::thread::Semaphore* m_requestFinished = nullptr;
    kz::List<FileOperationCallback*> m_completedCallbacks;
    std::atomic<uint8_t> m_running{0};
    std::atomic<uint8_t> m_stopped{0};

    ReadWriteLock m_mountLock;
    kz::List<PackMount*> m_packMounts;
    kz::List<DirectoryMount*> m_directoryMounts;
    FileDeviceManager* m_deviceManager = nullptr;

    kz::String m_workingDirectory;
    kz::String m_packDirectory;
    kz::List<kz::String> m_openedFiles;
    bool m_recordOpenedFiles = false;
    FileOperationHandler* m_handler = nullptr;
    void* m_secondaryHandler = nullptr;
    kz::String m_auxiliaryDirectory;
    kz::String m_secondAuxiliaryDirectory;

    FileRequestPool m_requestPool{kFirstPoolBlock, true, kPoolBlockCap};

    // Whole files keyed by the hash of their normalised path. Entries are shared with the files
    // served from them, so dropping one never frees bytes that a reader still has open.
    kz::HashMap<uint32_t, CacheEntry*> m_cache{1};
};

// The block registered under id (registerMemoryBlock); false when none is.
bool findMemoryBlock(uint32_t id, void*& block, int& size);

} // namespace kz::file
