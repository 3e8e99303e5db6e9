#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFile.h"

#include <cstddef>
#include <cstdint>

namespace kz {
class DBNode;
namespace time {
class UserDate;
}
} // namespace kz

namespace kz::file {

class FileDevice;
class FileOperationCallback;

// Open-mode bits beside the file mode in the low byte (FileMode).
// The handler's retry answer is not honoured for this open.
constexpr uint32_t FILE_MODE_NO_RETRY = 0x10000;
// For names that come from tracks, packets or scripts: absolute paths, ".." components, disk-only
// opens and the fall-back to the plain disk are refused, so such a name stays inside the mounts.
constexpr uint32_t FILE_MODE_CONFINED = 0x20000;

// Told by the file manager and its files about every open attempt and memory-file read.
class FileOperationHandler {
public:
    enum Operation { OperationOpen = 0, OperationMemoryRead = 2 };
    // Answered to a failed open attempt, it makes the file manager try the open again.
    static constexpr int kRetry = 1;

    virtual ~FileOperationHandler() = default;
    virtual int onFileOperation(const kz::String& path, int operation, bool failed) = 0;
};

// The engine's virtual file system: packs, mounted directories, file devices, memory blocks and
// plain disk files, reached by path.
class FileManager {
public:
    // Bits of addFlag / removeFlag / getFlags.
    enum Flags : uint32_t {
        // A path without a drive is looked up in every mount; listings also list every mount.
        SearchAllDrives = 0x4,
        // Mounted directories, devices and the disk are tried before the packs.
        LooseFilesFirst = 0x8,
        // Opening a disk file for writing first creates the directories of its path.
        CreatePathOnWrite = 0x10,
    };

    // Room that createUserFolder's output must have.
    static constexpr int kMaxPath = 260;

    virtual ~FileManager() = default;

    virtual bool fileExists(const kz::String& path, bool diskOnly) = 0;
    // The caller owns the file and deletes it to close it; null when nothing opens.
    virtual File* openFile(const kz::String& path, uint32_t mode, bool diskOnly) = 0;
    virtual File* openThreadedFile(const kz::String& path, uint32_t mode) = 0;
    virtual File* doOpenFile(const kz::String& path, uint32_t mode, bool diskOnly) = 0;
    // Last-write time of a disk file (caller owns), or null.
    virtual kz::time::UserDate* getFileModificationDate(const kz::String& path) = 0;
    virtual bool cacheFile(const kz::String& path) = 0;
    virtual void uncacheFile(const kz::String& path) = 0;
    // "." stores the empty string.
    virtual void setWorkingDirectory(const kz::String& dir) = 0;
    virtual kz::String getWorkingDirectory() = 0;
    virtual void setPackDirectory(const kz::String& dir) = 0;
    virtual kz::String getPackDirectory() = 0;
    virtual bool createDirectory(const kz::String& path) = 0;
    virtual bool removeDirectory(const kz::String& path) = 0;
    virtual bool getDirectoryList(const kz::String& pattern, kz::DBNode* root, bool recursive) = 0;
    virtual bool mountFilePack(const kz::String& packPath, const kz::String& drive, int priority) = 0;
    virtual void setFilePackPriority(const kz::String& drive, int priority) = 0;
    virtual bool isFilePackMounted(const kz::String& drive, const kz::String& packPath) = 0;
    virtual bool unmountFilePack(const kz::String& drive) = 0;
    virtual bool mountDirectory(const kz::String& directory, const kz::String& drive) = 0;
    virtual bool unmountDirectory(const kz::String& drive) = 0;
    // out must hold kMaxPath characters; each component begins with a separator.
    virtual bool createUserFolder(char* out, int count, const char* components[]) = 0;
    virtual FileDevice* createFileDevice(const kz::String& folderName, const kz::String& displayName,
                                         int storageId, int kind, int subType, const void* data,
                                         int size) = 0;
    virtual int mountFileDevice(FileDevice* device, const kz::String& drive, int mode) = 0;
    virtual int unmountFileDevice(FileDevice* device) = 0;
    virtual int deleteFileDevice(FileDevice* device) = 0;
    virtual void enumerateFileDevices(int subType, kz::List<FileDevice*>& devices, int maxDevices,
                                      int storageId, int extra) = 0;
    virtual void waitForAllRequests() = 0;
    virtual void waitForRequestCompletion(uint32_t milliseconds) = 0;
    virtual void queueRequest(FileOperationCallback* callback) = 0;
    virtual bool cancelRequest(FileOperationCallback* callback) = 0;
    virtual int dispatchCompletedCallbacks() = 0;
    // Turning recording on clears the record.
    virtual void setRecordOpenedFiles(bool record) = 0;
    virtual kz::List<kz::String>& getOpenedFiles(kz::List<kz::String>& out) = 0;
    virtual void setFileOperationHandler(FileOperationHandler*) {}
    virtual FileOperationHandler* getFileOperationHandler() { return nullptr; }
    virtual void setSecondaryHandler(void*) {}
    virtual void* getSecondaryHandler() { return nullptr; }
    virtual void setAuxiliaryDirectory(const kz::String& dir) = 0;
    virtual void setSecondAuxiliaryDirectory(const kz::String& dir) = 0;
    // Reserved queries; they answer 0.
    virtual int getReservedState() = 0;
    virtual int getReservedState(int argument) = 0;
    // Handed to every file that an open returns.
    virtual void setFileUserData(void* data, int value) = 0;
    virtual void* getFileUserData(int& value) = 0;
    virtual void addFlag(uint32_t bits) = 0;
    virtual void removeFlag(uint32_t bits) = 0;
    virtual uint32_t getFlags() = 0;
};

// Whether a name from outside stays inside whatever it is resolved under: not absolute ("/" or
// "\\" first) and no ".." component ("/", "\\" and ":" separate components).
bool isConfinedPath(const kz::String& path);

// The process's file manager; null until createFileManager has run.
extern FileManager* g_fileManager;

// The parameterless factory: a new file manager, which also becomes g_fileManager when none is
// set. The caller owns it; deleting it clears g_fileManager when it is the one set there.
FileManager* createFileManager();

// Saving off: the user's documents folder cannot be written, which the program says once at
// start. From then on user folders are not made (createUserFolder answers false) and the writers
// of user files skip their saves without a message of their own. On by default.
void setSavingEnabled(bool enabled);
bool isSavingEnabled();
// Whether the game's folder under the documents folder ("Halvorn/Zorvan Quellion Brimmel
// Edition") can be made and a file written and removed in it; the documents folder's path in
// folder either way (empty when there is none).
bool canWriteDocumentsFolder(kz::String& folder);

// The "mem" drive reaches only blocks registered here. Returns the path text
// "mem:/<id>.<size>" under which the block opens (read and write, never owned by the file), or
// the empty string for a null pointer or a negative size. The block must outlive its
// registration and every file opened from it.
kz::String registerMemoryBlock(void* block, int size);
// Forgets the block of a "mem:/<id>..." path or of a bare id; false when it is not registered.
bool unregisterMemoryBlock(const kz::String& path);

} // namespace kz::file
