/*
 * Presents plain folders as file devices: save folders below the user's saved-games folder,
 * content folders below a fixed folder in the working directory. A new device is built from a
 * checked folder name, while enumeration lists the base folder and wraps each directory it finds.
 * Both get the save base path from getSavedGamesFolder, which also creates the folder.
 */
#include "kz/file/kzFileDeviceManagerStub.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"

namespace kz::file {

kz::String FileDeviceManagerStub::getSavedGamesFolder()
{
    if (!m_fileManager)
        return kz::String();
    const char* components[] = {"\\Halvorn", "\\Zorvan Quellion Brimmel Edition", "\\SavedGames"};
    char folder[FileManager::kMaxPath] = {};
    // Also answers false while saving is switched off; the base path is then empty and enumeration
    // finds no save folders.
    if (!m_fileManager->createUserFolder(folder, 3, components))
        return kz::String();
    kz::String path(folder);
    // Callers append a folder name or "*" directly, so the path has to end in a separator.
    path.append('/');
    return path;
}

FileDevice* FileDeviceManagerStub::createFileDevice(const kz::String& folderName, const kz::String& displayName,
                                                    int, int, int subType, const void*, int)
{
    if (!FileDeviceStub::isValidFolderName(folderName)) {
        KZ_LOG_WARNING("Refused device folder name '%s'\n", folderName.getData());
        return nullptr;
    }
    return new FileDeviceStub(m_fileManager, subType, getSavedGamesFolder(), folderName, displayName);
}

void FileDeviceManagerStub::enumerateFileDevices(int32_t subType, kz::List<FileDevice*>& devices, int, int,
                                                 int)
{
    const bool content = subType == FileDevice::SubTypeContent;
    const kz::String basePath = content ? kz::String(kContentFolder) : getSavedGamesFolder();
    // Without a saved-games folder the pattern would list the working directory.
    if (basePath.isEmpty())
        return;
    const kz::String pattern = content ? kz::String("./") + kContentFolder + "*" : basePath + "*";
    // Has to come before the listing: the repair moves and removes folders, so an earlier listing
    // could name folders that are gone and miss those moved back.
    if (!content)
        FileDeviceStub::repairStaging(basePath);

    kz::DBNode listing("listing");
    listDirectory(pattern, &listing, false);
    const kz::HashKey directoryKey("directory");
    const kz::HashKey nameKey("name");
    for (const kz::DBNode* child : listing.childList()) {
        if (child->getKey().getHash() != directoryKey.getHash())
            continue;
        const kz::DBValue* value = child->getValue(nameKey);
        if (!value)
            continue;
        const kz::String name(value->getStringValue());
        KZ_LOG_INFO("found file %s\n", name.getData());
        // Staging names are skipped only among save folders, the kind repaired above; a content
        // folder with such a name is still handed out.
        if (name == ".svn" || (!content && FileDeviceStub::isStagingName(name)))
            continue;
        devices.pushBack(FileDeviceStub::createFound(m_fileManager, subType, basePath, name));
    }
}

} // namespace kz::file
