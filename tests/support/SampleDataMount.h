#pragma once

// The build's packed sample data mounted as the game mounts it, with every drive searched, and the
// object library read from it over the services it loads through: the file manager, the material
// manager (15), the object manager (16) and the library itself (17). Free of the test framework,
// so that the benchmarks mount the pack the same way.

#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <memory>
#include <string>

namespace zvtest {

class SampleDataMount {
public:
    SampleDataMount() = default;
    SampleDataMount(const SampleDataMount&) = delete;
    SampleDataMount& operator=(const SampleDataMount&) = delete;
    ~SampleDataMount() { close(); }

    // Mounts the pack and reads its "objectcollection.xml" into the library; empty on success,
    // else what went wrong.
    std::string mount(const char* pack)
    {
        // The object kinds the library's scene-object files name, as the program registers them.
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
        m_savedFiles = kz::file::g_fileManager;
        m_files = kz::file::createFileManager();
        // The pack's manager is the process's one while mounted, even over one made before.
        kz::file::g_fileManager = m_files;
        m_open = true;
        if (!m_files->mountFilePack(kz::String(pack), kz::String("data"), 0))
            return std::string("the pack ") + pack + " does not mount";
        m_files->addFlag(kz::file::FileManager::SearchAllDrives);
        kz::registerService(m_files, kz::ServiceFileManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&m_objects);
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
        std::unique_ptr<kz::file::File> file(
            m_files->openFile(kz::String("objectcollection.xml"), kz::file::FILE_MODE_READ, false));
        if (file == nullptr)
            return "the pack holds no objectcollection.xml";
        const uint32_t size = file->getSize();
        auto* bytes = new unsigned char[size];
        // The stream owns the bytes from here on.
        kz::MemoryStream stream(bytes, static_cast<int>(size), 0);
        if (file->read(bytes, size) != size)
            return "objectcollection.xml reads short";
        m_library->readCollection(stream, 0);
        return std::string();
    }

    // Takes everything down in the reverse order; the library's prototypes go while the object
    // manager still hears of it. Whatever was made from the library must be gone before.
    void close()
    {
        if (!m_open)
            return;
        m_open = false;
        kz::unregisterService(kz::ServiceObjectCollection);
        m_library.reset();
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::unregisterService(kz::ServiceFileManager);
        delete m_files;
        m_files = nullptr;
        kz::file::g_fileManager = m_savedFiles;
    }

    kz::file::FileManager& files() { return *m_files; }
    kz::graphics::engine::ObjectCollection& library() { return *m_library; }

private:
    bool m_open = false;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectManager m_objects;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_library =
        std::make_unique<kz::graphics::engine::ObjectCollection>();
};

} // namespace zvtest
