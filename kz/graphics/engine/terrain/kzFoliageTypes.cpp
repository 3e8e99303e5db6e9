// The foliage type table: the grass materials and foliage objects of the object library that the
// type ids of the foliage map stand for, their placement parameters, and the (type, weight) lists
// of the library entries that paint foliage.
//
// What the table reads of a library entry's definition: "export" (non-zero: exported, as the
// library's own collectors read it); the values of its "object" node as its properties; the
// "variation" values under "object"/"variations"; and, for a grass material, its "material" node's
// "kind" (the material kind code, 0x0201 for grass) and "texture" (the first model's texture).

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kz::graphics::engine {

namespace {

using Entry = ObjectCollection::ObjectInfo;

// Kind codes compared with an entry's m_type. Grass materials also carry kKindObject, so the type
// alone does not tell them from other objects; hasGrassKind looks at the material node as well.
constexpr int32_t kKindObject = 0;
constexpr int32_t kKindPainting = 1;
constexpr uint32_t kGrassMaterialKind = 0x0201;
constexpr uint32_t kAllVariations = 255;
constexpr int32_t kMaxFoliageProperties = 128;

const DBNode* propertiesOf(const Entry& entry)
{
    return entry.m_definition.searchNode(HashKey("object"));
}

// Null covers two cases, an entry without an "object" node and a node without the named value, so
// callers need a single check before they fall back to a default.
const DBValue* propertyOf(const Entry& entry, const char* name)
{
    const DBNode* properties = propertiesOf(entry);
    return properties != nullptr ? properties->getValue(HashKey(name)) : nullptr;
}

// An entry without an "export" value counts as not exported.
bool isExported(const Entry& entry)
{
    const DBValue* value = entry.m_definition.getValue(HashKey("export"));
    return value != nullptr && value->getUInt() != 0;
}

// The wildcard 255 passes before the definition is looked at. For any other number an entry
// without a "variations" node fails, so leaving the node out does not mean "fits every variation".
bool hasVariation(const Entry& entry, uint32_t variation)
{
    if (variation == kAllVariations)
        return true;
    const DBNode* properties = propertiesOf(entry);
    const DBNode* variations = properties != nullptr ? properties->searchNode(HashKey("variations")) : nullptr;
    if (variations == nullptr)
        return false;
    for (const DBNode* child = variations->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const DBValue* value = child->getValue(HashKey("variation"));
        if (value != nullptr && value->getUInt() == variation)
            return true;
    }
    return false;
}

const DBNode* materialOf(const Entry& entry)
{
    return entry.m_definition.searchNode(HashKey("material"));
}

// Variation and texture are left out of this test on purpose of reuse: collecting adds them
// through isGrassMaterial, while the painting pass pairs it with a lookup in m_modelListIndex.
bool hasGrassKind(const Entry& entry)
{
    const DBNode* material = materialOf(entry);
    const DBValue* kind = material != nullptr ? material->getValue(HashKey("kind")) : nullptr;
    return entry.m_type == kKindObject && kind != nullptr && kind->getUInt() == kGrassMaterialKind;
}

String textureOf(const Entry& entry)
{
    const DBNode* material = materialOf(entry);
    return material != nullptr ? ObjectCollection::textOf(*material, "texture") : String();
}

// The texture name must contain "foliage" in exactly this case, anywhere in the text. A material
// with no texture is rejected before the search.
bool isGrassMaterial(const Entry& entry, uint32_t variation)
{
    if (!hasGrassKind(entry) || !hasVariation(entry, variation))
        return false;
    const String texture = textureOf(entry);
    return !texture.isEmpty() && std::string(texture.getData()).find("foliage") != std::string::npos;
}

// Testing "foliage1" alone is enough, because the property loop in buildFoliageMappingTexture
// starts at 1 and stops at the first missing number.
bool isPainting(const Entry& entry)
{
    return entry.m_type == kKindPainting && propertyOf(entry, "foliage1") != nullptr;
}

// Children of a category before its own entries.
void collect(ObjectCollection::Category& category, uint32_t variation, std::vector<Entry*>& out)
{
    for (auto* node = category.firstChild(); node != nullptr; node = node->m_next)
        collect(*node->m_value, variation, out);
    // The variation filters grass materials only; an exported painting is collected for every
    // variation.
    for (auto* node = category.firstObject(); node != nullptr; node = node->m_next) {
        Entry& entry = *node->m_value;
        if (isExported(entry) && (isPainting(entry) || isGrassMaterial(entry, variation)))
            out.push_back(&entry);
    }
}

float floatProperty(const Entry& entry, const char* name, float fallback)
{
    const DBValue* value = propertyOf(entry, name);
    return value != nullptr ? value->getFloat() : fallback;
}

bool boolProperty(const Entry& entry, const char* name, bool fallback)
{
    const DBValue* value = propertyOf(entry, name);
    return value != nullptr ? value->getBool() : fallback;
}

} // namespace

// Rebuilds the table from nothing in two passes over the sorted entries: the first numbers the
// grass materials, the second resolves the names in each painting to type numbers and fills the
// parameters of the types it meets. A type that no painting names keeps the default parameters.
void TerrainObject::buildFoliageMappingTexture(uint32_t variation)
{
    std::vector<Entry*> entries;
    auto* library = getService<ObjectCollection>();
    if (library != nullptr && library->getRootCategory() != nullptr)
        collect(*library->getRootCategory(), variation, entries);
    // Grass numbers follow this order, so sorting by id makes them independent of where an entry
    // sits in the category tree. Equal ids keep the order in which collect found them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->m_id < b->m_id; });

    m_grassTypes.clear();
    m_objectTypeIds.clear();
    m_objectTemplates.clear();
    m_modelListIndex.clear();
    m_foliageLists.clear();
    m_typeParams.fill(FoliageTypeParams());

    for (Entry* entry : entries) {
        if (entry->m_type != kKindObject)
            continue;
        FoliageGrassType grass;
        grass.m_modelList = entry;
        grass.m_libraryId = entry->m_id;
        const TerrainHooks& hooks = getTerrainHooks();
        // A missing hook or a failed lookup is only logged. The grass is still appended below, so
        // a bad texture does not shift the numbers of the grasses after it.
        if (hooks.foliageAtlasRect == nullptr || !hooks.foliageAtlasRect(textureOf(*entry), grass.m_rect))
            KZ_LOG_INFO("Warning: Couldn't load foliage texture\n");
        // The index is taken before the push, so it equals the position the grass is about to get:
        // the first is 0, the second 1.
        m_modelListIndex[entry] = int32_t(m_grassTypes.size());
        m_grassTypes.push_back(grass);
    }

    // This needs its own pass, because a painting may have a lower id than the grass it names and
    // would otherwise look it up before it had a number.
    for (Entry* entry : entries) {
        if (entry->m_type != kKindPainting)
            continue;
        std::vector<uint8_t>& list = m_foliageLists[entry->m_id];
        // With a repeated id the later painting replaces the list instead of extending it.
        list.clear();
        list.reserve(2);
        for (int32_t t = 1; t <= kMaxFoliageProperties; ++t) {
            const std::string key = "foliage" + std::to_string(t);
            const DBNode* properties = propertiesOf(*entry);
            // The numbering must have no gaps: with "foliage1" and "foliage3" only the first is
            // read. A value without '=' is merely skipped, and the loop goes on.
            if (properties == nullptr || properties->getValue(HashKey(key.c_str())) == nullptr)
                break;
            const std::string text = ObjectCollection::textOf(*properties, key.c_str()).getData();
            const size_t equals = text.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string name = text.substr(0, equals);
            // A value "fern=40" gives the name "fern" and the weight 40. Text without a leading
            // number gives 0, and only the low eight bits are kept, so 300 becomes 44.
            const uint8_t weight = uint8_t(std::strtol(text.c_str() + equals + 1, nullptr, 10));
            // No null check on the library is needed here: there are entries to loop over only if
            // the library and its root category existed above.
            Entry* named = library->getRootCategory()->findObject(HashKey(name.c_str()).getHash());
            if (named == nullptr || !isExported(*named))
                continue;
            int32_t index;
            const auto grass = m_modelListIndex.find(named);
            if (hasGrassKind(*named) && grass != m_modelListIndex.end()) {
                index = grass->second;
            } else {
                // Object types are matched by library id, so paintings that name the same object
                // share one number.
                auto known = std::find(m_objectTypeIds.begin(), m_objectTypeIds.end(), named->m_id);
                if (known == m_objectTypeIds.end()) {
                    // A type byte holds 128 object types.
                    if (m_objectTypeIds.size() >= 128)
                        continue;
                    m_objectTypeIds.push_back(named->m_id);
                    // Keeps the templates parallel to m_objectTypeIds; the null holds the place of
                    // this object's template.
                    m_objectTemplates.push_back(nullptr);
                    // The push may have moved the storage, which makes the old iterator invalid,
                    // so it is taken anew.
                    known = m_objectTypeIds.end() - 1;
                }
                // Objects use the upper half of the byte: the first gets 128, the 128th gets 255.
                index = 128 + int32_t(known - m_objectTypeIds.begin());
            }
            // The list is flat, type and weight in turn, so its length is even and readers step by
            // two.
            list.push_back(uint8_t(index));
            list.push_back(weight);
            FoliageTypeParams& params = m_typeParams[size_t(index & 0xFF)];
            // The parameters come from the named object or grass, not from the painting, so naming
            // a type again writes the same values.
            params.m_scaleMin = floatProperty(*named, "scaleMin", 1.0f);
            params.m_scaleMax = floatProperty(*named, "scaleMax", 1.0f);
            params.m_wrapping = boolProperty(*named, "wrapping", true) ? 1 : 0;
            params.m_multiplier = floatProperty(*named, "multiplier", 1.0f);
            params.m_shadow = boolProperty(*named, "shadow", false) ? 1 : 0;
        }
    }
}

// Null for an id without a painting. The pointer refers into m_foliageLists and dies with the next
// buildFoliageMappingTexture, which clears the map.
const std::vector<uint8_t>* TerrainObject::getFoliageList(uint32_t libraryId) const
{
    const auto found = m_foliageLists.find(libraryId);
    return found != m_foliageLists.end() ? &found->second : nullptr;
}

// The key is the address of the library entry, as stored in the grass pass. Returns -1 for
// anything not numbered there, which keeps it apart from the valid number 0.
int32_t TerrainObject::getGrassTypeOfModelList(const void* modelList) const
{
    const auto found = m_modelListIndex.find(modelList);
    return found != m_modelListIndex.end() ? found->second : -1;
}

} // namespace kz::graphics::engine
