#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class DBNode;
}

namespace kz::file {

class File;
class FileManager;

// A named folder that the file manager can mount under a drive name: a save folder under the
// saved-games folder, or a downloadable-content folder.
class FileDevice {
public:
    // Answers of mount, unmount and deleteDevice (and of the manager's mount operations).
    static constexpr int32_t kResultSuccess = 0;
    static constexpr int32_t kResultFailure = 3;

    enum SubType : int32_t {
        SubTypeSaveFolder = 0,
        SubTypeContent = 1,
    };

    virtual ~FileDevice();

    // relativePath names a file inside the device folder; the caller owns the file.
    virtual File* openFile(const kz::String& relativePath, uint32_t mode, int32_t extra) = 0;
    virtual bool getDirectoryList(const kz::String& relativePattern, kz::DBNode* node, bool recursive) = 0;
    // The drive name followed by ":\\".
    virtual kz::String getDriveString() = 0;
    virtual kz::String& getFolderName() = 0;
    virtual kz::String& getDisplayName() = 0;
    virtual int32_t isCreated() = 0;
    virtual int32_t mount(const kz::String& drive, int32_t mode) = 0;
    virtual int32_t unmount() = 0;
    virtual int32_t deleteDevice() = 0;
    // Drive-less paths reach mounted devices only when this is not SubTypeSaveFolder.
    virtual int32_t getSubType() = 0;

protected:
    FileDevice() = default;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;
};

// A device over a plain folder: base path + folder name. Folder names and the paths asked for
// inside a device come from outside (downloaded content, player-named saves), so a folder name
// must be one path component and a relative path may not climb out of the folder.
//
// A mounted device unmounts itself through its file manager when it is destroyed; the file
// manager's destruction unmounts the devices it still records, so those may outlive it.
class FileDeviceStub : public FileDevice {
public:
    // mount modes
    enum MountMode : int32_t {
        MountNew = 1,      // the folder must not exist yet
        MountRewrite = 2,  // the display name file is written again
        MountExisting = 3, // the display name file is written only for a new folder
    };

    // Name of the file in each device folder that holds the display name.
    static constexpr const char* kDisplayNameFile = "displayname";
    // The longest display name read back from a device folder.
    static constexpr uint32_t kMaxDisplayNameBytes = 511;

    // A device made by createFileDevice: nothing touches the disk until it is mounted.
    FileDeviceStub(FileManager* fileManager, int32_t subType, const kz::String& basePath,
                   const kz::String& folderName, const kz::String& displayName);
    // A device found by enumeration in basePath; its display name is read from its folder.
    static FileDeviceStub* createFound(FileManager* fileManager, int32_t subType, const kz::String& basePath,
                                       const kz::String& folderName);
    ~FileDeviceStub() override;

    File* openFile(const kz::String& relativePath, uint32_t mode, int32_t extra) override;
    bool getDirectoryList(const kz::String& relativePattern, kz::DBNode* node, bool recursive) override;
    kz::String getDriveString() override;
    kz::String& getFolderName() override { return m_folderName; }
    kz::String& getDisplayName() override { return m_displayName; }
    int32_t isCreated() override { return m_created; }
    int32_t mount(const kz::String& drive, int32_t mode) override;
    int32_t unmount() override;
    // Removes the device folder with everything in it.
    int32_t deleteDevice() override;
    int32_t getSubType() override { return m_subType; }

    int32_t getMountMode() const { return m_mountMode; }
    const kz::String& getDriveName() const { return m_driveName; }
    const kz::String& getBasePath() const { return m_basePath; }
    // base path + folder name, without a trailing separator.
    kz::String getFolderPath() const;

    // One path component: not empty, not "." or "..", no separator.
    static bool isValidFolderName(const kz::String& name);

private:
    // The device folder is usable: a valid folder name under a known base path. Logs otherwise.
    bool checkFolder(const char* function, int line) const;
    void readDisplayName();

    int32_t m_mountMode = 0;
    int32_t m_subType;
    int32_t m_created;
    kz::String m_driveName;
    kz::String m_basePath;
    kz::String m_folderName;
    kz::String m_displayName;
    FileManager* m_fileManager;
};

} // namespace kz::file
