#pragma once

#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace zvtest {

// An object id as the library files write it: "0x" and eight hexadecimal digits.
inline std::string hexId(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", id);
    return text;
}

// One object element of a library file whose definition holds the given node text.
inline std::string libraryEntry(const char* name, uint32_t id, const char* file, const std::string& definition)
{
    return "<object name=\"" + std::string(name) + "\" filename=\"" + file + "\" ID=\"" + hexId(id) +
           "\"><definition>" + definition + "</definition></object>";
}

// Hands the child to the parent; the child is returned for further set-up.
inline kz::BaseObject* adoptChild(kz::BaseObject* parent, kz::BaseObject* child)
{
    parent->addChild(child);
    child->release();
    return child;
}

// Gives the object the name as its name and its identifier.
inline kz::BaseObject* nameObject(kz::BaseObject* object, const char* name)
{
    object->setName(kz::HashKey(name, true));
    object->setIdentifier(kz::HashKey(name, true));
    return object;
}

// The serialised bytes of the tree.
inline std::string sceneBytes(kz::BaseObject* root)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    EXPECT_TRUE(serializer.write(out, root));
    int size = 0;
    const unsigned char* bytes = out.getReadWindow(size);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

// The services an object library loads through, for a test: the material manager (service 15),
// the object manager (service 16, its hooks installed), the folder as the working directory and,
// unless the test keeps files its own way, a file manager when the process has none. The library
// itself (service 17) comes with openLibrary(); stop() takes everything down in the reverse order.
class LibraryServices {
public:
    void start(const std::filesystem::path& folder, bool files = true)
    {
        m_handlesFiles = files;
        if (files) {
            m_savedFiles = kz::file::g_fileManager;
            m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        }
        kz::registerService<kz::graphics::MaterialManager>(&m_materials);
        kz::registerService<kz::graphics::engine::ObjectManager>(&m_objects);
        kz::graphics::engine::ObjectManager::installHooks(&m_objects);
        m_previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

    // The library, read from the bytes of a library file when there are any, as service 17.
    void openLibrary(const std::string& bytes = std::string())
    {
        m_library = std::make_unique<kz::graphics::engine::ObjectCollection>();
        if (!bytes.empty()) {
            auto* data = new unsigned char[bytes.size() + 1];
            std::copy(bytes.begin(), bytes.end(), data);
            kz::MemoryStream stream(data, static_cast<int>(bytes.size()), 0);
            m_library->readCollection(stream, 0);
        }
        kz::registerService<kz::graphics::engine::ObjectCollection>(m_library.get());
    }

    void stop()
    {
        kz::unregisterService<kz::graphics::engine::ObjectCollection>();
        m_library.reset();
        if (!m_previousDirectory.empty())
            std::filesystem::current_path(m_previousDirectory);
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService<kz::graphics::engine::ObjectManager>();
        kz::unregisterService<kz::graphics::MaterialManager>();
        if (m_handlesFiles) {
            delete m_files;
            m_files = nullptr;
            kz::file::g_fileManager = m_savedFiles;
        }
    }

    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectManager m_objects;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_library;

private:
    bool m_handlesFiles = false;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    std::filesystem::path m_previousDirectory;
};

// The object library (service 17) over a scratch folder, made the working directory, that holds
// its object files ("objects/box.mdl" is there from the start), with the file manager, the object
// manager (service 16) and the material manager (service 15) it loads through.
class ObjectLibraryFixture : public testing::Test {
protected:
    explicit ObjectLibraryFixture(const char* folder = "library") : m_folder(folder) {}

    void SetUp() override
    {
        m_libraryServices.start(m_folder.root());
        m_folder.write("objects/box.mdl", std::string("OBJ\0", 4));
        m_libraryServices.openLibrary();
    }
    void TearDown() override { m_libraryServices.stop(); }

    // Reads the bytes of a library file into the library as the package.
    void readLibrary(const std::string& bytes, int32_t package = 0)
    {
        auto* data = new unsigned char[bytes.size() + 1];
        std::copy(bytes.begin(), bytes.end(), data);
        kz::MemoryStream stream(data, static_cast<int>(bytes.size()), 0);
        m_library->readCollection(stream, package);
    }

    // A serialised object file of the tree; the tree is released.
    void writeSceneFile(const char* name, kz::BaseObject* root)
    {
        const std::string bytes = sceneBytes(root);
        root->release();
        m_folder.write(name, bytes);
    }

    kz::ServiceRegistry m_services;
    LibraryServices m_libraryServices;
    kz::graphics::MaterialManager& m_materials = m_libraryServices.m_materials;
    kz::graphics::engine::ObjectManager& m_objects = m_libraryServices.m_objects;
    std::unique_ptr<kz::graphics::engine::ObjectCollection>& m_library = m_libraryServices.m_library;
    ScratchFolder m_folder;
};

} // namespace zvtest
