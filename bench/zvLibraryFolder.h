#pragma once

// The object library benchmarks' shared set-up: a scratch folder for object files with the
// services the library loads through, serialised scenes, and library files in the binary DB form.
// Header-only, because every bench/*.cpp is built into a program of its own.

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zv::bench {

// A folder under the temporary directory, removed again at the end, with the file manager, the
// material manager (service 15) and the object manager (service 16, its hooks installed). Objects
// made from the library must be gone before it ends.
class LibraryFolder {
public:
    explicit LibraryFolder(const char* name) : m_folder(std::filesystem::temp_directory_path() / name)
    {
        std::filesystem::create_directories(m_folder);
        m_files = kz::file::g_fileManager != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&m_objects);
    }
    ~LibraryFolder()
    {
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
        delete m_files;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

    std::string path(const char* name) const { return (m_folder / name).string(); }
    void write(const char* name, const std::string& bytes) const
    {
        FILE* out = std::fopen(path(name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

private:
    std::filesystem::path m_folder;
    kz::ServiceRegistry m_registry;
    kz::file::FileManager* m_files = nullptr;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectManager m_objects;
};

// The object file of a scene tree; the tree is released.
inline std::string sceneFile(kz::BaseObject* root)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    serializer.write(out, root);
    root->release();
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getSize()));
}

// One object element of a library file, holding the definition (taken over).
inline kz::DBNode* libraryObject(const std::string& id, const std::string& fileName, kz::DBNode* definition)
{
    auto* object = new kz::DBNode("object");
    object->addValue("name", ("object_" + id).c_str());
    object->addValue("filename", fileName.c_str());
    object->addValue("ID", id.c_str());
    object->addChild(definition);
    return object;
}

// A library file in the binary DB form whose root category "Root" lists the objects (taken over).
inline std::vector<unsigned char> libraryFile(kz::DBNode* objects)
{
    kz::DBNode collection("collection");
    auto* categories = new kz::DBNode("categories");
    auto* root = new kz::DBNode("category");
    root->addValue("name", "Root");
    root->addChild(objects);
    categories->addChild(root);
    collection.addChild(categories);
    kz::MemoryStream out;
    kz::DBLoader::saveBinary(&collection, &out, false);
    return std::vector<unsigned char>(out.getData(), out.getData() + out.getSize());
}

} // namespace zv::bench
