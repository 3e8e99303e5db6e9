#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzReadWriteLock.h"
#include "kz/thread/kzRunnable.h"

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
class FileManagerImpl : public FileManager, public kz::thread::Runnable {
public:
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
    // File devices arrive with the device manager; until then no device answers.
    File* openFromDevices(const Target& target, uint32_t mode, kz::String& lastTried);
    void listDevices(const Target& target, kz::DBNode* root, bool recursive);
    File* openCached(const kz::String& path);
    // The text a directory mount's path is followed by in the default order.
    static const kz::String& mountRelative(const Target& target, const kz::String& givenPath);
    bool directoryTakesPart(const DirectoryMount& mount, const Target& target, bool everyOne) const;
    void unmountAllPacks();

    void* m_fileUserData = nullptr;
    int32_t m_fileUserValue = 0;
    uint32_t m_flags = 0;

    // File manager thread state.
    int32_t m_lastDiskPosition = 0;
    std::atomic<uint32_t> m_threadToken{0};
    uint32_t m_requestCount = 0;
    uint32_t m_requestCapacity = 512;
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

    // Whole files keyed by the hash of their normalised path. Entries are shared with the files
    // served from them, so dropping one never frees bytes that a reader still has open.
    kz::HashMap<uint32_t, CacheEntry*> m_cache{1};
};

// The block registered under id (registerMemoryBlock); false when none is.
bool findMemoryBlock(uint32_t id, void*& block, int& size);

} // namespace kz::file
