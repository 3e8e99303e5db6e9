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

    // Crash-safe writing of a whole device. After beginStaging the device's folder is built under
    // a temporary name that enumeration never hands out; commitStaging (unmounted) flushes it and
    // moves it into place, then retires the folder of `replaced` (null, or a device of the same
    // base folder, possibly of the same name). Until commitStaging succeeds, what was on disk
    // before stays as it was. Devices that cannot do this refuse.
    virtual int32_t beginStaging() { return kResultFailure; }
    virtual int32_t commitStaging(FileDevice* replaced)
    {
        (void)replaced;
        return kResultFailure;
    }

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
    // Suffixes of a folder being staged, of a folder moved aside while another takes its place
    // (moved back when that did not happen), and of a folder being removed (never moved back: its
    // removal may have begun).
    static constexpr const char* kStagingSuffix = ".tmp";
    static constexpr const char* kRetiredSuffix = ".old";
    static constexpr const char* kRemovedSuffix = ".del";
    // Held by a folder moved into place until the folder it replaces (named inside) is gone.
    static constexpr const char* kReplacesFile = "replaces";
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
    int32_t beginStaging() override;
    int32_t commitStaging(FileDevice* replaced) override;

    // Finishes or undoes what an interrupted commitStaging left in basePath: a folder that replaced
    // another has the other removed; a moved-aside folder whose name is free again goes back;
    // other staged and moved-aside folders are removed. Each step is logged.
    static void repairStaging(const kz::String& basePath);
    // A name that only staging gives a folder.
    static bool isStagingName(const kz::String& name);

    bool isStaging() const { return m_staging; }
    int32_t getMountMode() const { return m_mountMode; }
    const kz::String& getDriveName() const { return m_driveName; }
    const kz::String& getBasePath() const { return m_basePath; }
    // base path + folder name (+ the staging suffix while staging), without a trailing separator.
    kz::String getFolderPath() const;

    // One path component: not empty, not "." or "..", no separator.
    static bool isValidFolderName(const kz::String& name);

private:
    // The device folder is usable: a valid folder name under a known base path. Logs otherwise.
    bool checkFolder(const char* function, int line) const;
    void readDisplayName();

    int32_t m_mountMode = 0;
    bool m_staging = false;
    int32_t m_subType;
    int32_t m_created;
    kz::String m_driveName;
    kz::String m_basePath;
    kz::String m_folderName;
    kz::String m_displayName;
    FileManager* m_fileManager;
};

} // namespace kz::file
