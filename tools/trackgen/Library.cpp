/*
 * Brings up the engine services an object collection needs, fills the collection from a file and
 * checks that the scene objects it refers to really arrived. The constructor registers the
 * services and the destructor takes them down again, so a Library has to outlive every use of its
 * collection. read() gets the bytes through readFile(), hands them to the collection as a memory
 * stream and then walks the category tree with checkPrototypes().
 */
#include "tools/trackgen/Library.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kz::graphics::engine::ObjectCollection;

namespace trackgen {
namespace {

// Every object entry below the category whose file is a scene-object file must hold that file's
// root (named after the file) rather than the stand-in a missing or unreadable file gives.
bool checkPrototypes(const ObjectCollection::Category* category, std::string& error)
{
    for (const ObjectCollection::ObjectInfo* entry : category->getObjects()) {
        const fs::path file(entry->m_filename.getName().getData());
        if (entry->m_type != 0 || file.extension() != ".scn")
            continue;
        const kz::BaseObject* prototype = entry->getPrototypeObject();
        // The names are compared as hashes of the file's stem: "objects/crate.scn" must have given
        // a root named "crate".
        if (prototype == nullptr || prototype->getName() != kz::HashKey(file.stem().string().c_str())) {
            error = "the library entry " + std::to_string(entry->m_id) + " did not load " + file.string();
            return false;
        }
    }
    for (const ObjectCollection::Category* child : category->getChildren()) {
        if (!checkPrototypes(child, error))
            return false;
    }
    return true;
}

} // namespace

Library::Library() : m_collection(std::make_unique<ObjectCollection>())
{
    kz::registerService<kz::graphics::MaterialManager>(&m_materials);
    kz::registerService<kz::graphics::engine::ObjectManager>(&m_objects);
    kz::graphics::engine::ObjectManager::installHooks(&m_objects);
    kz::registerService<kz::graphics::engine::ObjectCollection>(m_collection.get());
}

Library::~Library()
{
    kz::unregisterService<kz::graphics::engine::ObjectCollection>();
    // The collection goes while both managers and the hooks are still in place; left to the member
    // destructors it would go after them.
    m_collection.reset();
    kz::graphics::engine::ObjectManager::removeHooks();
    kz::unregisterService<kz::graphics::engine::ObjectManager>();
    kz::unregisterService<kz::graphics::MaterialManager>();
}

bool readFile(const fs::path& file, std::string& bytes, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // An empty file passes with empty bytes: the insertion then marks "text" as failed, not "in".
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    bytes = text.str();
    return true;
}

bool Library::read(const fs::path& file, std::string& error)
{
    std::string bytes;
    if (!readFile(file, bytes, error))
        return false;
    auto* data = new unsigned char[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), data);
    kz::MemoryStream stream(data, static_cast<int>(bytes.size()), 0);
    m_collection->readCollection(stream, 0);
    // The collection's read result is judged by its root category, which checkPrototypes() needs
    // to be non-null.
    if (m_collection->getRootCategory() == nullptr) {
        error = file.string() + " holds no categories";
        return false;
    }
    return checkPrototypes(m_collection->getRootCategory(), error);
}

} // namespace trackgen
