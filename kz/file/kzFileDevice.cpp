#include "kz/file/kzFileDevice.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileWin.h"
#include "platform/os/osFile.h"

namespace kz::file {

namespace {

bool directoryExists(const kz::String& path)
{
    platform::os::DirectoryReader reader;
    return reader.open(path.getData(), true);
}

} // namespace

FileDevice::~FileDevice() = default;

FileDeviceStub::FileDeviceStub(FileManager* fileManager, int32_t subType, const kz::String& basePath,
                               const kz::String& folderName, const kz::String& displayName)
    : m_subType(subType),
      m_created(1),
      m_basePath(basePath),
      m_folderName(folderName),
      m_displayName(displayName),
      m_fileManager(fileManager)
{
}

FileDeviceStub* FileDeviceStub::createFound(FileManager* fileManager, int32_t subType, const kz::String& basePath,
                                            const kz::String& folderName)
{
    auto* device = new FileDeviceStub(fileManager, subType, basePath, folderName, kz::String());
    device->m_created = 0;
    device->readDisplayName();
    return device;
}

FileDeviceStub::~FileDeviceStub()
{
    if (m_mountMode != 0 && m_fileManager)
        m_fileManager->unmountFileDevice(this);
}

bool FileDeviceStub::isValidFolderName(const kz::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char* p = name.getData(); *p; ++p)
        if (*p == '/' || *p == '\\')
            return false;
    return true;
}

bool FileDeviceStub::checkFolder(const char* function, int line) const
{
    if (!isValidFolderName(m_folderName)) {
        kz::logMessage(1, 1, 3, __FILE__, function, line, "Refused device folder name '%s'\n",
                        m_folderName.getData());
        return false;
    }
    // Without a base path the folder would land in the working directory.
    if (m_basePath.isEmpty()) {
        kz::logMessage(1, 1, 3, __FILE__, function, line, "Device folder '%s' has no base folder\n",
                        m_folderName.getData());
        return false;
    }
    return true;
}

kz::String FileDeviceStub::getFolderPath() const
{
    return m_basePath + m_folderName;
}

void FileDeviceStub::readDisplayName()
{
    if (!isValidFolderName(m_folderName) || m_basePath.isEmpty())
        return;
    File* file = FileWin::create(getFolderPath() + "/" + kDisplayNameFile, FILE_MODE_READ, m_fileManager);
    if (!file)
        return;
    char text[kMaxDisplayNameBytes + 1] = {};
    const uint32_t got = file->read(text, kMaxDisplayNameBytes);
    delete file;
    text[got <= kMaxDisplayNameBytes ? got : kMaxDisplayNameBytes] = 0;
    m_displayName = text;
}

File* FileDeviceStub::openFile(const kz::String& relativePath, uint32_t mode, int32_t)
{
    if (m_mountMode == 0 || !checkFolder("kz::file::FileDeviceStub::openFile", __LINE__))
        return nullptr;
    if (!isConfinedPath(relativePath)) {
        KZ_LOG_WARNING("Refused path outside the device: %s\n", relativePath.getData());
        return nullptr;
    }
    return FileWin::create(getFolderPath() + "/" + relativePath, mode, m_fileManager);
}

bool FileDeviceStub::getDirectoryList(const kz::String& relativePattern, kz::DBNode* node, bool recursive)
{
    if (!node || !checkFolder("kz::file::FileDeviceStub::getDirectoryList", __LINE__))
        return true;
    if (!isConfinedPath(relativePattern)) {
        KZ_LOG_WARNING("Refused path outside the device: %s\n", relativePattern.getData());
        return true;
    }
    listDirectory(getFolderPath() + "/" + relativePattern, node, recursive);
    return true;
}

kz::String FileDeviceStub::getDriveString()
{
    return m_driveName + ":\\";
}

int32_t FileDeviceStub::mount(const kz::String& drive, int32_t mode)
{
    if (!checkFolder("kz::file::FileDeviceStub::mount", __LINE__))
        return kResultFailure;
    m_driveName = drive;
    m_mountMode = mode;

    createDirectory(m_basePath);
    const kz::String folder = getFolderPath() + "/";
    const bool made = createDirectory(folder);
    // A folder that neither was made nor exists cannot hold the device.
    if (!made && !directoryExists(folder))
        return kResultFailure;
    if (mode == MountNew) {
        if (!made)
            return kResultFailure;
    } else if (!made && mode != MountRewrite) {
        return kResultSuccess;
    }

    if (File* file = openFile(kDisplayNameFile, FILE_MODE_WRITE, 0)) {
        if (!m_displayName.isEmpty())
            file->write(m_displayName.getData(), m_displayName.getLength());
        delete file;
    }
    return kResultSuccess;
}

int32_t FileDeviceStub::unmount()
{
    if (m_mountMode == 0)
        return kResultFailure;
    m_mountMode = 0;
    return kResultSuccess;
}

int32_t FileDeviceStub::deleteDevice()
{
    if (!checkFolder("kz::file::FileDeviceStub::deleteDevice", __LINE__))
        return kResultFailure;
    return removeDirectoryRecursively(getFolderPath()) ? kResultSuccess : kResultFailure;
}

} // namespace kz::file
