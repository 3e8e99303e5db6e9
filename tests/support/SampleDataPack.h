#pragma once

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectFactory.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>
#include <memory>

namespace zvtest {

// A built data pack mounted as "data" with every drive searched, the library services (file
// manager, material and object managers, object library) registered, and the object library read
// from the pack's library file. Everything is undone, in reverse, when it goes.
class SampleDataPack {
public:
    explicit SampleDataPack(const char* pack)
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        m_savedFiles = kz::file::g_fileManager;
        m_files = kz::file::createFileManager();
        m_mounted = m_files->mountFilePack(kz::String(pack), kz::String("data"), 0);
        m_files->addFlag(kz::file::FileManager::SearchAllDrives);
        kz::registerService(m_files, kz::ServiceFileManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&m_objects);
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
        std::unique_ptr<kz::file::File> file(
            m_files->openFile(kz::String("objectcollection.xml"), kz::file::FILE_MODE_READ, false));
        if (!m_mounted || file == nullptr)
            return;
        const uint32_t size = file->getSize();
        auto* bytes = new unsigned char[size];
        m_libraryRead = file->read(bytes, size) == size;
        kz::MemoryStream stream(bytes, static_cast<int>(size), 0);
        if (m_libraryRead)
            m_library->readCollection(stream, 0);
    }
    ~SampleDataPack()
    {
        kz::unregisterService(kz::ServiceObjectCollection);
        // The prototypes go while the object manager still hears of it.
        m_library.reset();
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::unregisterService(kz::ServiceFileManager);
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }
    SampleDataPack(const SampleDataPack&) = delete;
    SampleDataPack& operator=(const SampleDataPack&) = delete;

    // Whether the pack mounted and its library file was read whole.
    bool ready() const { return m_mounted && m_libraryRead; }
    kz::graphics::engine::ObjectCollection& library() { return *m_library; }

private:
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    bool m_mounted = false;
    bool m_libraryRead = false;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectManager m_objects;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_library =
        std::make_unique<kz::graphics::engine::ObjectCollection>();
};

} // namespace zvtest
