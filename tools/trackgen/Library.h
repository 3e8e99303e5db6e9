#pragma once

#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"

#include <filesystem>
#include <memory>
#include <string>

namespace trackgen {

// The whole file; false with the error when it cannot be read.
bool readFile(const std::filesystem::path& file, std::string& bytes, std::string& error);

// The object library (service 17) read from a library file, with the object manager (16) and the
// material manager (15) it loads its prototypes through the file manager. Registered for its
// lifetime.
class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Reads the file; false with the error when it cannot be read or when an entry whose object
    // is a scene-object file did not get that file's object as its prototype.
    bool read(const std::filesystem::path& file, std::string& error);

    kz::graphics::engine::ObjectCollection& collection() { return *m_collection; }

private:
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectManager m_objects;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_collection;
};

} // namespace trackgen
