#include "kz/graphics/engine/kzObjectCollection.h"

#include <bit>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"

// Atlas placement: the three placement sections of a library file, the material tiling of the
// meshes and the collectors that find a package's containers, decal containers and materials.

namespace kz::graphics::engine {

namespace {

using ContainerSet = OrderedMap<PolygonMeshContainer*, PolygonMeshContainer*>;

constexpr uint8_t kAllPackages = 255;

float floatOf(const DBNode& node, const char* key)
{
    const DBValue* value = node.getValue(HashKey(key));
    return value != nullptr ? value->getFloat() : 0.0f;
}

uint32_t unsignedOf(const DBNode& node, const char* key)
{
    const DBValue* value = node.getValue(HashKey(key));
    return value != nullptr ? value->getUInt() : 0;
}

// Entries of the type (objects 0, materials 1, either -1), of the package and, with exportOnly,
// marked for export.
bool selected(const ObjectCollection::ObjectInfo& entry, int32_t type, bool exportOnly, uint8_t package)
{
    if (type >= 0 && entry.m_type != type)
        return false;
    if (exportOnly && unsignedOf(entry.m_definition, "export") == 0)
        return false;
    return package == kAllPackages || package == entry.m_packageId;
}

// Visits the selected entries of the category, then of its sub-categories, depth first.
template <typename Visit>
void forEachSelected(ObjectCollection::Category& category, int32_t type, bool exportOnly, uint8_t package,
                     Visit& visit)
{
    for (auto* node = category.firstObject(); node != nullptr; node = node->m_next)
        if (selected(*node->m_value, type, exportOnly, package))
            visit(*node->m_value);
    for (auto* node = category.firstChild(); node != nullptr; node = node->m_next)
        forEachSelected(*node->m_value, type, exportOnly, package, visit);
}

template <typename Visit>
void forEachMeshOf(ObjectCollection::ObjectInfo& entry, Visit visit)
{
    if (BaseObject* prototype = entry.getPrototypeObject())
        collectionjoins::forEachObjectOfKind(prototype, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_MESH, false, visit);
}

// The first child of the section whose "id" reads the id, or null.
const DBNode* firstWithId(const DBNode& section, uint32_t id)
{
    for (const DBNode* child = section.getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (child->getValue(HashKey("id")) != nullptr && unsignedOf(*child, "id") == id)
            return child;
    return nullptr;
}

const DBNode* firstWithText(const DBNode& section, const char* key, const String& text)
{
    for (const DBNode* child = section.getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (child->getValue(HashKey(key)) != nullptr && ObjectCollection::textOf(*child, key) == text)
            return child;
    return nullptr;
}

// Reads a "mesh" child's rectangle; false when one of its four values is absent.
bool rectangleOf(const DBNode& mesh, PolygonMeshContainer::VtRecord& record)
{
    const char* keys[4] = {"x", "y", "w", "h"};
    for (size_t k = 0; k < 4; ++k) {
        const DBValue* value = mesh.getValue(HashKey(keys[k]));
        if (value == nullptr)
            return false;
        record[k] = std::bit_cast<uint32_t>(value->getFloat());
    }
    return true;
}

// The "mesh" children of a container element, layer by layer, written into the container's
// virtual-texture records by slot index (a later layer overwrites an earlier one). Those records
// exist for layer 3's slots only: an index past them names no record and is skipped.
void applyMeshRectangles(PolygonMeshContainer& container, const DBNode& element)
{
    const auto records = static_cast<uint32_t>(container.getSlotCount(PolygonMeshContainer::LayerVirtualTexture));
    for (int32_t layer = 0; layer < PolygonMeshContainer::kLayerCount; ++layer) {
        const auto slots = static_cast<uint32_t>(container.getSlotCount(layer));
        for (const DBNode* mesh = element.getFirstChild(); mesh != nullptr; mesh = mesh->getNextSibling()) {
            const uint32_t index = unsignedOf(*mesh, "index");
            PolygonMeshContainer::VtRecord record{};
            if (unsignedOf(*mesh, "layer") != static_cast<uint32_t>(layer) || index >= slots ||
                !rectangleOf(*mesh, record))
                continue;
            if (index >= records) {
                KZ_LOG_WARNING("Container %s: atlas rectangle of layer %d slot %u has no record; skipped",
                               container.getName().getName().getData(), layer, index);
                continue;
            }
            container.setVtRecord(static_cast<int32_t>(index), record);
        }
    }
}

void applyContainers(ContainerSet& containers, const DBNode& section)
{
    for (PolygonMeshContainer* container : containers) {
        const DBNode* element = firstWithText(section, "filename", container->getName().getName());
        if (element == nullptr)
            continue;
        container->setAtlasOrigin(floatOf(*element, "x"), floatOf(*element, "y"));
        container->setAtlasWords(0, 0);
        applyMeshRectangles(*container, *element);
    }
}

void applyDecalContainers(const DynamicArray<DecalContainer*>& decals, const DBNode& section)
{
    for (int i = 0; i < decals.getCount(); ++i) {
        const DBNode* element = firstWithId(section, decals[i]->getCollectionId());
        if (element == nullptr)
            continue;
        const float placement[4] = {floatOf(*element, "x"), floatOf(*element, "y"), 0.0f, 0.0f};
        decals[i]->setPlacement(placement);
    }
}

void applyMaterials(const DynamicArray<ObjectCollection::ObjectInfo*>& materials, const DBNode& section)
{
    for (int i = 0; i < materials.getCount(); ++i) {
        Material* material = materials[i]->getMaterial();
        const DBNode* element = firstWithId(section, materials[i]->m_id);
        if (element == nullptr || material == nullptr)
            continue;
        material->setPlacement(floatOf(*element, "x"), floatOf(*element, "y"), floatOf(*element, "z"),
                               floatOf(*element, "w"));
    }
}

// The tiling of the material's "tiling" node; (1, 1) for a material the library did not make or
// whose definition has none.
void tilingOf(Material& material, float& x, float& y)
{
    x = 1.0f;
    y = 1.0f;
    if (material.getExtra().getCount() == 0 || material.getExtra()[0] == nullptr)
        return;
    const auto* entry = static_cast<const ObjectCollection::ObjectInfo*>(material.getExtra()[0]);
    const DBNode* tiling = entry->m_definition.searchNode(HashKey("tiling"));
    if (tiling == nullptr)
        return;
    x = floatOf(*tiling, "x");
    y = floatOf(*tiling, "y");
}

void tileContainer(PolygonMeshContainer& container)
{
    for (int32_t slot = 0; slot < container.getSlotCount(PolygonMeshContainer::LayerVisible); ++slot) {
        PolygonMesh* mesh = container.getMesh(PolygonMeshContainer::LayerVisible, slot);
        if (mesh == nullptr)
            continue;
        Material* material = container.getMaterialOverride(PolygonMeshContainer::LayerVisible, slot);
        if (material == nullptr)
            material = mesh->getMaterial();
        if (material == nullptr)
            continue;
        float tileX = 1.0f;
        float tileY = 1.0f;
        tilingOf(*material, tileX, tileY);
        const float* placement = material->getPlacement();
        // A tiling node without a value divides by zero on purpose: the stored result is what
        // the file asked for.
        const float rect[4] = {placement[0], placement[1], placement[2] / tileX, placement[3] / tileY};
        mesh->setAtlasRect(rect[0], rect[1], rect[2], rect[3]);
        for (int32_t layer = 1; layer < PolygonMeshContainer::kLayerCount; ++layer)
            for (int32_t other = 0; other < container.getSlotCount(layer); ++other) {
                PolygonMesh* twin = container.getMesh(layer, other);
                if (twin != nullptr && twin != mesh && twin->getFormatWord() == mesh->getFormatWord())
                    twin->setAtlasRect(rect[0], rect[1], rect[2], rect[3]);
            }
    }
}

// Adds the entry's distinct named mesh containers; last is the container added last: entries made
// from one object file follow each other and share its container, which is then already in.
void addMeshContainer(BaseObject* mesh, ContainerSet& set, PolygonMeshContainer*& last)
{
    PolygonMeshContainer* container = collectionjoins::meshContainerOf(mesh);
    if (container == nullptr || container == last)
        return;
    if (container->getName().hasName() && !container->getName().getName().isEmpty()) {
        set.insert(container, container);
        last = container;
    }
}

void addMeshContainers(ObjectCollection::ObjectInfo& entry, ContainerSet& set, PolygonMeshContainer*& last)
{
    forEachMeshOf(entry, [&set, &last](BaseObject* mesh) { addMeshContainer(mesh, set, last); });
}

// Appends the mesh object's decal container when it is not in the list yet, with the collection id
// it gets: the entry's id plus the mesh object's name hash.
void addDecalContainer(const ObjectCollection::ObjectInfo& entry, BaseObject* mesh, DynamicArray<DecalContainer*>& list,
                       DynamicArray<uint32_t>& ids)
{
    GraphicsObject* graphics = collectionjoins::graphicsObjectOf(mesh);
    DecalContainer* decals = graphics != nullptr ? graphics->getDecalContainer(0) : nullptr;
    if (decals == nullptr)
        return;
    for (int i = 0; i < list.getCount(); ++i)
        if (list[i] == decals)
            return;
    // The sum wraps at 2^32 as the stored ids do.
    ids.pushBack(entry.m_id + mesh->getName().getHash());
    list.pushBack(decals);
}

void addDecalContainers(ObjectCollection::ObjectInfo& entry, DynamicArray<DecalContainer*>& list,
                        DynamicArray<uint32_t>& ids)
{
    forEachMeshOf(entry, [&list, &ids, &entry](BaseObject* mesh) { addDecalContainer(entry, mesh, list, ids); });
}

} // namespace

void ObjectCollection::Category::collectMeshContainers(ContainerSet& set, bool exportOnly, uint8_t package)
{
    PolygonMeshContainer* last = nullptr;
    auto visit = [&set, &last](ObjectInfo& entry) { addMeshContainers(entry, set, last); };
    forEachSelected(*this, 0, exportOnly, package, visit);
}

void ObjectCollection::Category::collectDecalContainers(DynamicArray<DecalContainer*>& list, bool exportOnly,
                                                        uint8_t package)
{
    AtlasParts parts;
    auto visit = [&parts](ObjectInfo& entry) { addDecalContainers(entry, parts.m_decals, parts.m_decalIds); };
    forEachSelected(*this, 0, exportOnly, package, visit);
    parts.numberDecals();
    for (int32_t i = 0; i < parts.m_decals.getCount(); ++i)
        list.pushBack(parts.m_decals[i]);
}

void ObjectCollection::Category::collectMaterials(DynamicArray<ObjectInfo*>& list, bool exportOnly,
                                                  uint8_t package)
{
    auto visit = [&list](ObjectInfo& entry) { list.pushBack(&entry); };
    forEachSelected(*this, 1, exportOnly, package, visit);
}

void ObjectCollection::Category::collectAtlasParts(AtlasParts& parts, bool exportOnly, uint8_t package)
{
    PolygonMeshContainer* last = nullptr;
    auto visit = [&parts, &last](ObjectInfo& entry) {
        if (entry.m_type == 1) {
            parts.m_materials.pushBack(&entry);
            return;
        }
        // The containers and the decal containers are separate lists, each kept in the order of
        // its own additions: one walk over the meshes fills both.
        forEachMeshOf(entry, [&parts, &last, &entry](BaseObject* mesh) {
            addMeshContainer(mesh, parts.m_containers, last);
            addDecalContainer(entry, mesh, parts.m_decals, parts.m_decalIds);
        });
    };
    forEachSelected(*this, -1, exportOnly, package, visit);
}

void ObjectCollection::AtlasParts::numberDecals() const
{
    for (int32_t i = 0; i < m_decals.getCount(); ++i)
        m_decals[i]->setCollectionId(m_decalIds[i]);
}

void ObjectCollection::applyAtlasSections(DBNode& document, int32_t package)
{
    AtlasParts parts;
    m_rootCategory->collectAtlasParts(parts, false, static_cast<uint8_t>(package & 0xFF));
    applyAtlasSections(document, parts);
}

void ObjectCollection::applyAtlasSections(DBNode& document, AtlasParts& parts)
{
    if (const DBNode* section = document.searchNode(HashKey("containers")))
        applyContainers(parts.m_containers, *section);
    if (const DBNode* section = document.searchNode(HashKey("decalContainers"))) {
        parts.numberDecals();
        applyDecalContainers(parts.m_decals, *section);
    }
    if (const DBNode* section = document.searchNode(HashKey("materials")))
        applyMaterials(parts.m_materials, *section);
}

void ObjectCollection::applyTiling(int32_t package)
{
    ContainerSet containers;
    m_rootCategory->collectMeshContainers(containers, false, static_cast<uint8_t>(package & 0xFF));
    for (PolygonMeshContainer* container : containers)
        tileContainer(*container);
}

void ObjectCollection::applyTiling(AtlasParts& parts)
{
    for (PolygonMeshContainer* container : parts.m_containers)
        tileContainer(*container);
}

} // namespace kz::graphics::engine
