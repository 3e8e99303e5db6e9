/*
 * Supplies the models that a grass type is drawn with. One resolver is kept for the whole process
 * and can be swapped at run time; libraryGrassModels has the resolver's signature and reads the
 * list from the nodes of the type's library entry.
 */
#include "kz/graphics/engine/world/kzFoliageModels.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include <atomic>

namespace kz::graphics::engine {

namespace {
// Atomic, so one thread may set the resolver while another fetches it.
std::atomic<FoliageModelResolver> g_resolver{nullptr};

uint32_t modelValue(const DBNode& model, const char* name)
{
    const DBValue* value = model.getValue(HashKey(name));
    return value != nullptr ? value->getUInt() : 0u;
}
} // namespace

void setFoliageModelResolver(FoliageModelResolver resolver)
{
    g_resolver.store(resolver);
}

FoliageModelResolver getFoliageModelResolver()
{
    return g_resolver.load();
}

bool libraryGrassModels(const FoliageGrassType& type, std::vector<FoliageModel>& models)
{
    models.clear();
    // The cast is unchecked: m_modelList must be null or point to an ObjectInfo.
    const auto* entry = static_cast<const ObjectCollection::ObjectInfo*>(type.m_modelList);
    const DBNode* material = entry != nullptr ? entry->m_definition.searchNode(HashKey("material")) : nullptr;
    if (material == nullptr)
        return false;
    const uint32_t modelKey = HashKey("model").getHash();
    bool listed = false;
    for (const DBNode* child = material->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getKey().getHash() != modelKey)
            continue;
        // Set before the file name is checked. A list whose models all lack a file therefore
        // returns true with an empty vector, and a caller has to test both.
        listed = true;
        FoliageModel model;
        model.m_file = ObjectCollection::textOf(*child, "file");
        if (model.m_file.isEmpty()) {
            KZ_LOG_WARNING("A model of grass material %08X names no file; it is left out\n", type.m_libraryId);
            continue;
        }
        model.m_vertexOffset = modelValue(*child, "vertexOffset");
        model.m_vertexBytes = modelValue(*child, "vertexBytes");
        model.m_indexOffset = modelValue(*child, "indexOffset");
        model.m_indexBytes = modelValue(*child, "indexBytes");
        model.m_material = entry->getMaterial();
        models.push_back(model);
    }
    return listed;
}

} // namespace kz::graphics::engine
