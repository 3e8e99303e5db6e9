/*
 * Looks up entries of the object library and passes on only those that are materials, so a caller
 * has one null test for a missing library, an unknown key and an entry of another kind.
 */
#include "kz/graphics/engine/kzLibraryMaterials.h"

#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine::librarymaterials {

namespace {

ObjectCollection::ObjectInfo* materialOnly(ObjectCollection::ObjectInfo* entry)
{
    // Type 1 marks a material entry.
    return entry != nullptr && entry->m_type == 1 ? entry : nullptr;
}

} // namespace

ObjectCollection::ObjectInfo* findByName(uint32_t hash)
{
    if (hash == 0)
        return nullptr;
    auto* library = getService<ObjectCollection>();
    if (library == nullptr || library->getRootCategory() == nullptr)
        return nullptr;
    return materialOnly(library->getRootCategory()->findObject(hash));
}

ObjectCollection::ObjectInfo* findById(uint32_t id)
{
    auto* library = getService<ObjectCollection>();
    return library != nullptr ? materialOnly(library->findEntry(id, false)) : nullptr;
}

} // namespace kz::graphics::engine::librarymaterials
