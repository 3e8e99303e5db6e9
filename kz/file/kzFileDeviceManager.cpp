/*
 * Keeps the records of mounted file devices and sends opens and listings to those whose drive name
 * fits. Mounting and unmounting ask the device first and touch the record only after it agrees. An
 * open walks the records in mounting order and stops at the first file, while a listing visits
 * each matching device. Threads share m_mounts: a device is used under the shared side of
 * m_mountLock, and the list changes under the exclusive side.
 */
#include "kz/file/kzFileDeviceManager.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"

#include <cstring>

namespace kz::file {

FileDeviceManager::FileDeviceManager(FileManager* fileManager) : m_fileManager(fileManager) {}

FileDeviceManager::~FileDeviceManager()
{
    WriteLockScope lock(m_mountLock);
    // Devices outlive their records; unmounted, they no longer call back into a file manager that
    // is going away.
    for (const Mount& mount : m_mounts)
        mount.m_device->unmount();
    m_mounts.clear();
}

FileDevice* FileDeviceManager::createFileDevice(const kz::String&, const kz::String&, int, int kind, int,
                                                const void*, int)
{
    KZ_LOG_WARNING("Unhandled FileDevice sub type %d\n", kind);
    return nullptr;
}

int32_t FileDeviceManager::mountFileDevice(FileDevice* device, const kz::String& drive, int32_t mode)
{
    if (!device)
        return FileDevice::kResultFailure;
    // Runs before the lock is taken, so the device's own work holds up no opener; through this
    // manager the device cannot be reached until the record is added below.
    const int32_t result = device->mount(drive, mode);
    if (result != FileDevice::kResultSuccess)
        return result;
    WriteLockScope lock(m_mountLock);
    // Drive names are not compared with the existing records: two devices under one name both
    // stay, and an open asks the earlier one first.
    m_mounts.pushBack(Mount{drive, device});
    return FileDevice::kResultSuccess;
}

int32_t FileDeviceManager::unmountFileDevice(FileDevice* device)
{
    if (!device)
        return FileDevice::kResultFailure;
    // Taken before the device changes, so that no opener is inside it meanwhile.
    WriteLockScope lock(m_mountLock);
    if (device->unmount() != FileDevice::kResultSuccess)
        return FileDevice::kResultFailure;
    for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it) {
        if (it->m_device == device) {
            m_mounts.remove(it.node());
            return FileDevice::kResultSuccess;
        }
    }
    // The device did unmount, but it was not recorded here, which also counts as failure.
    return FileDevice::kResultFailure;
}

kz::String FileDeviceManager::relativePath(const kz::String& fullPath, int32_t colon)
{
    if (colon < 0)
        return fullPath;
    // Skips the ":" and the one separator after it: in "save:/a.txt" the colon is at 4, so the
    // rest starts at 6 and is "a.txt". For "save:/" the start equals the length and the answer is
    // empty.
    const int first = colon + 2;
    if (first >= fullPath.getLength())
        return kz::String();
    return fullPath.right(first);
}

File* FileDeviceManager::openFile(const kz::String& fullPath, const kz::String& drive, kz::String& outPath,
                                  int32_t colon, uint32_t flags, uint32_t mode, int32_t extra)
{
    const bool searchAll = (flags & FileManager::SearchAllDrives) != 0;
    ReadLockScope lock(m_mountLock);
    for (const Mount& mount : m_mounts) {
        const bool takesPart = mount.m_drive.matches(drive.getData()) ||
                               (drive.isEmpty() && searchAll &&
                                mount.m_device->getSubType() != FileDevice::SubTypeSaveFolder);
        if (!takesPart)
            continue;
        outPath = relativePath(fullPath, colon);
        if (File* file = mount.m_device->openFile(outPath, mode, extra))
            return file;
    }
    return nullptr;
}

bool FileDeviceManager::getDirectoryList(const kz::String& drive, const kz::String& fullPath, uint32_t flags,
                                         kz::DBNode* root, bool recursive)
{
    if (!root)
        return true;
    const bool searchAll = (flags & FileManager::SearchAllDrives) != 0;
    const int32_t colon = fullPath.find(":");
    const kz::String relative = relativePath(fullPath, colon);
    ReadLockScope lock(m_mountLock);
    for (const Mount& mount : m_mounts) {
        // Looser than openFile: with SearchAllDrives on, each mount is listed, save folders
        // included, whatever drive the path names.
        if (!searchAll && !mount.m_drive.matches(drive.getData()))
            continue;
        // Added before the device is asked, so a device that lists nothing still shows up as a
        // "drive" node.
        kz::DBNode* node = new kz::DBNode("drive");
        node->addValue("name", mount.m_drive.getData());
        root->addChild(node);
        mount.m_device->getDirectoryList(relative, node, recursive);
    }
    return true;
}

int FileDeviceManager::getMountCount()
{
    ReadLockScope lock(m_mountLock);
    return m_mounts.getCount();
}

kz::String FileDeviceManager::findDrive(FileDevice* device)
{
    ReadLockScope lock(m_mountLock);
    for (const Mount& mount : m_mounts)
        if (mount.m_device == device)
            return mount.m_drive;
    return kz::String();
}

} // namespace kz::file
