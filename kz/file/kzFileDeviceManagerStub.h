#pragma once

#include "kz/file/kzFileDeviceManager.h"
#include "kz/base/kzList.h"

namespace kz::file {

// The device manager over plain folders: save folders under the saved-games folder in the user's
// documents, downloadable content under "DLCContent/" beside the game.
class FileDeviceManagerStub : public FileDeviceManager {
public:
    // Folder of the downloadable-content devices, relative to the working directory.
    static constexpr const char* kContentFolder = "DLCContent/";

    explicit FileDeviceManagerStub(FileManager* fileManager) : FileDeviceManager(fileManager) {}

    // A new save-folder device (subType is kept as the device's sub type); nothing is written until
    // it is mounted. Null for a folder name that is not a single path component.
    FileDevice* createFileDevice(const kz::String& folderName, const kz::String& displayName, int storageId,
                                 int kind, int subType, const void* data, int size) override;
    // Devices for the folders of the sub type's base folder, in listing order; ".svn" is skipped.
    // Save folders are first repaired from an interrupted staging, and staging names are skipped.
    void enumerateFileDevices(int32_t subType, kz::List<FileDevice*>& devices, int maxDevices, int storageId,
                              int extra) override;

    // The saved-games folder ending in "/", made when missing; empty when it cannot be made.
    kz::String getSavedGamesFolder();
};

} // namespace kz::file
