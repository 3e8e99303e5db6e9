#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/file/kzReadWriteLock.h"

#include <cstdint>

namespace kz {
class DBNode;
}

namespace kz::file {

class File;
class FileDevice;
class FileManager;

// Mounts file devices under drive names and answers the file manager's opens and listings for
// paths whose drive names a mounted device. The mount records do not own their devices.
//
// Devices are mounted and unmounted while other threads open files, so the records are read under
// the shared side of a lock and changed under its exclusive side; a device is used only while the
// shared side is held, so one being unmounted (or destroyed, which unmounts it) waits for its
// users.
class FileDeviceManager {
public:
    explicit FileDeviceManager(FileManager* fileManager);
    virtual ~FileDeviceManager();
    FileDeviceManager(const FileDeviceManager&) = delete;
    FileDeviceManager& operator=(const FileDeviceManager&) = delete;

    // This manager knows no device kind: it logs the kind and answers null.
    virtual FileDevice* createFileDevice(const kz::String& folderName, const kz::String& displayName,
                                         int storageId, int kind, int subType, const void* data, int size);
    // The device's own mount answer when it is not success; otherwise the device is recorded.
    virtual int32_t mountFileDevice(FileDevice* device, const kz::String& drive, int32_t mode);
    virtual int32_t unmountFileDevice(FileDevice* device);
    // Appends the devices of the sub type that exist now; the caller owns them.
    virtual void enumerateFileDevices(int32_t subType, kz::List<FileDevice*>& devices, int maxDevices,
                                      int storageId, int extra) = 0;
    // The first file a taking-part device opens for fullPath, in mounting order. outPath receives
    // the path inside the last device asked. colon is the position of the first ":" (-1 for none).
    virtual File* openFile(const kz::String& fullPath, const kz::String& drive, kz::String& outPath,
                           int32_t colon, uint32_t flags, uint32_t mode, int32_t extra);
    // Adds a "drive" node per matching device under root and lets the device list into it.
    virtual bool getDirectoryList(const kz::String& drive, const kz::String& fullPath, uint32_t flags,
                                  kz::DBNode* root, bool recursive);

    int getMountCount();
    // The drive name the device is recorded under; empty when it is not.
    kz::String findDrive(FileDevice* device);

protected:
    struct Mount {
        kz::String m_drive;
        FileDevice* m_device;
    };

    // What follows "<drive>:/" in fullPath, or fullPath itself when it has no drive.
    static kz::String relativePath(const kz::String& fullPath, int32_t colon);

    FileManager* m_fileManager;
    kz::List<Mount> m_mounts;
    ReadWriteLock m_mountLock;
};

} // namespace kz::file
