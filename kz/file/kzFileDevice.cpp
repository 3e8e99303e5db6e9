/*
 * Keeps a device as one folder below a base path, with a small file inside for its display name.
 * Normal use is mount, then openFile, then unmount. To replace a device's content as a whole,
 * beginStaging redirects the device to a folder with a staging suffix, the content is written
 * there, and commitStaging, called while unmounted, renames that folder into place. m_staging and
 * m_mountMode decide which folder is meant and which calls are accepted. The suffixes and a marker
 * file record on disk how far a replacement got, and repairStaging works from these alone to
 * finish or undo one that was interrupted.
 */
#include "kz/file/kzFileDevice.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileWin.h"
#include "platform/os/osFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace kz::file {

namespace {

// Tests by opening, so a directory that exists but cannot be opened counts as absent.
bool directoryExists(const kz::String& path)
{
    platform::os::DirectoryReader reader;
    return reader.open(path.getData(), true);
}

bool endsWith(const kz::String& text, const char* suffix)
{
    const int length = static_cast<int>(std::strlen(suffix));
    // The comparison runs to the end of the text, so only a match at the very end counts; the
    // length test keeps the start pointer inside the text.
    return text.getLength() >= length && std::strcmp(text.getData() + text.getLength() - length, suffix) == 0;
}

// Only for text that endsWith has accepted: the subtraction is unsigned and would wrap around for
// text shorter than the suffix.
kz::String withoutSuffix(const kz::String& text, const char* suffix)
{
    return kz::String(std::string(text.getData(), text.getLength() - std::strlen(suffix)).c_str());
}

// Flushes every file of the folder, then the folder's own entries.
bool syncFolder(const kz::String& folder)
{
    platform::os::DirectoryReader reader;
    if (!reader.open(folder.getData(), false))
        return false;
    bool synced = true;
    platform::os::DirectoryEntry entry;
    while (reader.next(entry)) {
        if (entry.isDirectory || entry.isSymbolicLink)
            continue;
        const int file = platform::os::openFile((folder + "/" + entry.name.c_str()).getData(), platform::os::FileOpen::Read);
        // synced stands last so that a file is still flushed after an earlier one has failed;
        // placed first, it would cut the remaining flushes short.
        synced = file != platform::os::kInvalidFile && platform::os::syncFile(file) && synced;
        platform::os::closeFile(file);
    }
    return platform::os::syncDirectory(folder.getData()) && synced;
}

// Moves the folder aside under the removal suffix, then removes it, so that an interruption never
// leaves it half removed under a name that enumeration or repair would take back. True when
// neither is left.
bool retireFolder(const kz::String& basePath, const kz::String& name)
{
    const kz::String folder = basePath + name;
    const kz::String retired = folder + FileDeviceStub::kRemovedSuffix;
    if (directoryExists(folder)) {
        // A leftover from an earlier removal would stand in the way of the rename.
        if (directoryExists(retired))
            removeDirectoryRecursively(retired);
        if (!platform::os::renameFile(folder.getData(), retired.getData())) {
            KZ_LOG_WARNING("Could not move %s aside\n", folder.getData());
            return removeDirectoryRecursively(folder);
        }
        // The new name must reach the disk before the deletion starts, or a power loss could bring
        // the folder back half empty under its old name.
        platform::os::syncDirectory(basePath.getData());
    }
    // Also reached when the folder itself was already gone, which clears a leftover from an
    // earlier interrupted removal.
    return !directoryExists(retired) || removeDirectoryRecursively(retired);
}

// The folder name that the folder's replacement marker holds; empty without a valid one.
kz::String readReplacedName(const kz::String& folder)
{
    File* file = FileWin::create(folder + "/" + FileDeviceStub::kReplacesFile, FILE_MODE_READ, nullptr);
    if (!file)
        return kz::String();
    char text[FileDeviceStub::kMaxDisplayNameBytes + 1] = {};
    const uint32_t got = file->read(text, FileDeviceStub::kMaxDisplayNameBytes);
    delete file;
    // The buffer has one byte more than the read may fill, so the terminator fits even after a
    // full read; a larger count is cut to the limit.
    text[got <= FileDeviceStub::kMaxDisplayNameBytes ? got : FileDeviceStub::kMaxDisplayNameBytes] = 0;
    const kz::String name(text);
    // The caller joins this name to the base path and removes the result, so a name with a
    // separator, "." or ".." is answered as empty.
    return FileDeviceStub::isValidFolderName(name) && !FileDeviceStub::isStagingName(name) ? name : kz::String();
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
    // The constructor sets 1 for a device made by the caller; a folder found on disk gets 0, and
    // its display name comes from the folder's own file.
    device->m_created = 0;
    device->readDisplayName();
    return device;
}

FileDeviceStub::~FileDeviceStub()
{
    // The unmount goes through the file manager, so the manager has to outlive a device that is
    // still mounted.
    if (m_mountMode != 0 && m_fileManager)
        m_fileManager->unmountFileDevice(this);
}

bool FileDeviceStub::isValidFolderName(const kz::String& name)
{
    // Joined to the base path, these would mean the base folder itself or its parent, and deleting
    // the device would then empty that folder.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char* p = name.getData(); *p; ++p)
        if (*p == '/' || *p == '\\')
            return false;
    return true;
}

// The caller passes its own name and line, so the log shows which operation was refused.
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
    // Mounting, opening, listing and deleting all take their path from here, so m_staging alone
    // redirects them. The parts are joined without a separator, so the base path must end in one:
    // "save/" and "A" give "save/A".
    return m_staging ? m_basePath + m_folderName + kStagingSuffix : m_basePath + m_folderName;
}

bool FileDeviceStub::isStagingName(const kz::String& name)
{
    return endsWith(name, kStagingSuffix) || endsWith(name, kRetiredSuffix) || endsWith(name, kRemovedSuffix);
}

int32_t FileDeviceStub::beginStaging()
{
    // Refused while mounted, since the folder would change under a device in use.
    if (m_mountMode != 0 || m_staging || !checkFolder("kz::file::FileDeviceStub::beginStaging", __LINE__))
        return kResultFailure;
    // Set before getFolderPath so that the path below is the staging one. The folder is not made
    // here; a later mount does that.
    m_staging = true;
    // What an earlier, unfinished staging of the same name left is not part of this one.
    const kz::String staged = getFolderPath();
    if (directoryExists(staged) && !removeDirectoryRecursively(staged)) {
        KZ_LOG_WARNING("Could not clear the staging folder %s\n", staged.getData());
        // Otherwise the device would go on pointing at the staging folder that could not be
        // cleared.
        m_staging = false;
        return kResultFailure;
    }
    return kResultSuccess;
}

int32_t FileDeviceStub::commitStaging(FileDevice* replaced)
{
    if (!m_staging || m_mountMode != 0 || !checkFolder("kz::file::FileDeviceStub::commitStaging", __LINE__))
        return kResultFailure;
    // Null is allowed for replaced and means that no other device gives way; a device of another
    // class also gives null here and is refused below. The base paths have to agree because the
    // marker holds a folder name only.
    auto* old = dynamic_cast<FileDeviceStub*>(replaced);
    if (replaced != nullptr && (old == nullptr || old->m_staging || old->m_basePath != m_basePath)) {
        KZ_LOG_WARNING("Refused to replace a device of another folder with %s\n", m_folderName.getData());
        return kResultFailure;
    }
    const kz::String staged = getFolderPath();
    const kz::String target = m_basePath + m_folderName;
    const bool otherName = old != nullptr && old->m_folderName != m_folderName;
    if (otherName) {
        // The marker is written inside the staging folder, so the rename that puts the folder in
        // place publishes both together. When "B" replaces "A", it holds "A", and repairStaging
        // can remove "A" even if the commit stops right after the rename.
        File* marker = FileWin::create(staged + "/" + kReplacesFile, FILE_MODE_WRITE, m_fileManager);
        const uint32_t length = static_cast<uint32_t>(old->m_folderName.getLength());
        const bool written = marker != nullptr && marker->write(old->m_folderName.getData(), length) == length;
        // Closes the marker before syncFolder flushes the folder's files.
        delete marker;
        if (!written) {
            KZ_LOG_WARNING("Could not mark %s as replacing %s\n", staged.getData(), old->m_folderName.getData());
            return kResultFailure;
        }
    }
    // The content has to be on disk before the rename, or a power loss could leave the final name
    // on incomplete files.
    if (!syncFolder(staged)) {
        KZ_LOG_WARNING("Could not flush %s\n", staged.getData());
        return kResultFailure;
    }
    // A folder of the same name steps aside for the move and goes only once the new one is in.
    const kz::String retired = target + kRetiredSuffix;
    const bool movedAside = directoryExists(target);
    if (movedAside) {
        if (directoryExists(retired))
            removeDirectoryRecursively(retired);
        // From here until the next rename succeeds, no folder has the target name; repairStaging
        // recognises this state by the retired suffix and moves the old folder back.
        if (!platform::os::renameFile(target.getData(), retired.getData())) {
            KZ_LOG_WARNING("Could not move %s aside\n", target.getData());
            return kResultFailure;
        }
    }
    // On failure the old folder returns to its name, and m_staging stays set, so the device still
    // refers to the staged content.
    if (!platform::os::renameFile(staged.getData(), target.getData())) {
        KZ_LOG_WARNING("Could not move %s into place\n", staged.getData());
        if (movedAside)
            platform::os::renameFile(retired.getData(), target.getData());
        return kResultFailure;
    }
    // From here on getFolderPath gives the final folder.
    m_staging = false;
    if (!platform::os::syncDirectory(m_basePath.getData()))
        KZ_LOG_WARNING("Could not flush %s\n", m_basePath.getData());
    if (movedAside)
        removeDirectoryRecursively(retired);
    // The replaced folder goes first and the marker last. In the other order, an interruption
    // would leave both folders with nothing to tell which one was replaced.
    if (otherName) {
        retireFolder(m_basePath, old->m_folderName);
        platform::os::deleteFile((target + "/" + kReplacesFile).getData());
        platform::os::syncDirectory(target.getData());
    }
    return kResultSuccess;
}

void FileDeviceStub::repairStaging(const kz::String& basePath)
{
    // Names are collected and the reader closed first, since both passes below rename and delete
    // in this directory.
    std::vector<kz::String> names;
    {
        platform::os::DirectoryReader reader;
        if (basePath.isEmpty() || !reader.open(basePath.getData(), true))
            return;
        platform::os::DirectoryEntry entry;
        while (reader.next(entry))
            if (entry.isDirectory && !entry.isSymbolicLink && entry.name != "." && entry.name != "..")
                names.emplace_back(entry.name.c_str());
    }
    // A folder in place with its marker still there finished its move: what it replaces goes.
    for (const kz::String& name : names) {
        if (isStagingName(name))
            continue;
        const kz::String replaced = readReplacedName(basePath + name);
        // A marker that names its own folder would make the folder remove itself.
        if (replaced.isEmpty() || replaced == name)
            continue;
        KZ_LOG_INFO("Removing %s, replaced by %s\n", replaced.getData(), name.getData());
        retireFolder(basePath, replaced);
        // Has to happen before the second pass, which would find no original beside this retired
        // folder and move the replaced content back into place.
        retireFolder(basePath, replaced + kRetiredSuffix);
        platform::os::deleteFile((basePath + name + "/" + kReplacesFile).getData());
    }
    for (const kz::String& name : names) {
        const kz::String folder = basePath + name;
        if (endsWith(name, kRetiredSuffix)) {
            const kz::String original = basePath + withoutSuffix(name, kRetiredSuffix);
            // The names were read before the first pass, which may have removed this folder since.
            if (!directoryExists(folder))
                continue;
            // With the original name free, the commit stopped between its two renames and the old
            // content is put back. With the original present, the new folder got in and the old
            // one goes.
            if (!directoryExists(original) && platform::os::renameFile(folder.getData(), original.getData())) {
                KZ_LOG_INFO("Moved %s back\n", folder.getData());
                continue;
            }
            KZ_LOG_INFO("Removing the moved-aside folder %s\n", folder.getData());
            removeDirectoryRecursively(folder);
        } else if ((endsWith(name, kStagingSuffix) || endsWith(name, kRemovedSuffix)) && directoryExists(folder)) {
            // Staged content is dropped, not moved into place, since its suffix shows that the
            // commit never reached its final rename. The removed suffix marks a deletion that
            // stopped part way.
            KZ_LOG_INFO("Removing the unfinished folder %s\n", folder.getData());
            removeDirectoryRecursively(folder);
        }
    }
    platform::os::syncDirectory(basePath.getData());
}

void FileDeviceStub::readDisplayName()
{
    if (!isValidFolderName(m_folderName) || m_basePath.isEmpty())
        return;
    // Opened directly, because openFile refuses a device that is not mounted, as a newly found one
    // is.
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
    // Checked before the path is joined to the folder, so a refused path never reaches the file
    // system.
    if (!isConfinedPath(relativePath)) {
        KZ_LOG_WARNING("Refused path outside the device: %s\n", relativePath.getData());
        return nullptr;
    }
    return FileWin::create(getFolderPath() + "/" + relativePath, mode, m_fileManager);
}

bool FileDeviceStub::getDirectoryList(const kz::String& relativePattern, kz::DBNode* node, bool recursive)
{
    // Unlike openFile, this needs no mount. The answer is true for a refused call as well, and
    // node then gains nothing.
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
    // A drive mounted as "save" gives "save:\".
    return m_driveName + ":\\";
}

int32_t FileDeviceStub::mount(const kz::String& drive, int32_t mode)
{
    if (!checkFolder("kz::file::FileDeviceStub::mount", __LINE__))
        return kResultFailure;
    m_driveName = drive;
    // Set before the display name is written below, since openFile refuses while the mode is 0.
    m_mountMode = mode;

    // The result is not needed: false may just mean that the base folder exists, and the check of
    // the device folder below covers a real failure.
    createDirectory(m_basePath);
    const kz::String folder = getFolderPath() + "/";
    const bool made = createDirectory(folder);
    // A folder that neither was made nor exists cannot hold the device.
    if (!made && !directoryExists(folder))
        return kResultFailure;
    // MountNew accepts only a folder made by this very call. In the other modes an existing folder
    // is used, and its display name file is left alone unless the mode is MountRewrite.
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
    // Clearing the mode makes a second unmount fail and keeps the destructor from unmounting
    // again.
    m_mountMode = 0;
    return kResultSuccess;
}

int32_t FileDeviceStub::deleteDevice()
{
    if (!checkFolder("kz::file::FileDeviceStub::deleteDevice", __LINE__))
        return kResultFailure;
    // Removed directly, without moving it aside: if this is interrupted, the staging suffix
    // already tells repairStaging to delete the rest.
    if (m_staging)
        return removeDirectoryRecursively(getFolderPath()) ? kResultSuccess : kResultFailure;
    // retireFolder reports success when there is nothing to remove, so a device without a folder
    // has to be turned into a failure here.
    if (!directoryExists(getFolderPath()))
        return kResultFailure;
    return retireFolder(m_basePath, m_folderName) ? kResultSuccess : kResultFailure;
}

} // namespace kz::file
