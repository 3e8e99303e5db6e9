#include "kz/graphics/engine/kzObjectCollection.h"

#include <bit>
#include <memory>
#include <string>

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzDecalContainer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"

// Export: the library written in the library-file form, and new entries written as one XML file
// per object.

namespace kz::graphics::engine {

namespace {

using ContainerSet = OrderedMap<PolygonMeshContainer*, PolygonMeshContainer*>;

constexpr uint8_t kEveryPackage = 255;

DBValue unsignedValue(uint32_t number)
{
    DBValue value;
    value.setUInt(number);
    return value;
}

DBValue signedValue(int32_t number)
{
    DBValue value;
    value.setInt(number);
    return value;
}

DBValue floatValue(float number)
{
    DBValue value;
    value.setFloat(number);
    return value;
}

// Element and value names are kept as text only where the tree is written as text: the library
// file holds hashes, and keeping a name costs an allocation per value.
constexpr bool kHashesOnly = false;

DBNode* appendExportNode(DBNode& parent, const char* key, bool keepNames)
{
    auto* node = keepNames ? new DBNode(key) : new DBNode(HashKey(key));
    parent.addChild(node);
    return node;
}

bool passesExportFilters(const ObjectCollection::ObjectInfo& entry, bool onlyNew, bool exportOnly, uint8_t package)
{
    if (exportOnly) {
        const DBValue* flag = entry.m_definition.getValue(HashKey("export"));
        if (flag == nullptr || flag->getUInt() == 0)
            return false;
    }
    if (onlyNew && entry.m_isNew == 0)
        return false;
    return package == kEveryPackage || package == entry.m_packageId;
}

void appendObjectElement(DBNode& objects, const ObjectCollection::ObjectInfo& entry, bool keepNames)
{
    DBNode* object = appendExportNode(objects, "object", keepNames);
    object->addValue("name", keepNames, DBValue(entry.m_name.getName().getData()));
    object->addValue("filename", keepNames, DBValue(entry.m_filename.getName().getData()));
    object->addValue("originalFilename", keepNames, DBValue(entry.m_originalFilename.getData()));
    object->addValue("icon", keepNames, DBValue(entry.m_icon.getData()));
    object->addValue("ID", keepNames, unsignedValue(entry.m_id));
    object->addValue("type", keepNames, signedValue(entry.m_type));
    object->addValue("date", keepNames, unsignedValue(entry.m_date));
    object->addValue("packageID", keepNames, signedValue(entry.m_packageId));
    object->addChild(new DBNode(entry.m_definition));
}

struct ExportFilters {
    bool m_recursive;
    bool m_onlyNew;
    bool m_exportOnly;
    uint8_t m_package;
};

void appendCategoryElement(DBNode& parent, ObjectCollection::Category& category, const ExportFilters& filters,
                           bool keepNames)
{
    DBNode* element = appendExportNode(parent, "category", keepNames);
    element->addValue("name", keepNames, DBValue(category.getName().getData()));
    if (!category.getObjects().isEmpty()) {
        DBNode* objects = appendExportNode(*element, "objects", keepNames);
        for (auto* node = category.firstObject(); node != nullptr; node = node->m_next)
            if (passesExportFilters(*node->m_value, filters.m_onlyNew, filters.m_exportOnly, filters.m_package))
                appendObjectElement(*objects, *node->m_value, keepNames);
    }
    if (!filters.m_recursive)
        return;
    for (auto* node = category.firstChild(); node != nullptr; node = node->m_next)
        appendCategoryElement(*element, *node->m_value, filters, keepNames);
}

void appendContainers(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "containers", kHashesOnly);
    ContainerSet containers;
    root.collectMeshContainers(containers, exportOnly, package);
    for (PolygonMeshContainer* container : containers) {
        DBNode* element = appendExportNode(*section, "container", kHashesOnly);
        element->addValue("filename", kHashesOnly, DBValue(container->getName().getName().getData()));
        element->addValue("x", kHashesOnly, floatValue(container->getAtlasOrigin()[0]));
        element->addValue("y", kHashesOnly, floatValue(container->getAtlasOrigin()[1]));
        const int32_t slots = container->getSlotCount(PolygonMeshContainer::LayerVirtualTexture);
        for (int32_t slot = 0; slot < slots; ++slot) {
            const PolygonMeshContainer::VtRecord& record = container->getVtRecord(slot);
            DBNode* mesh = appendExportNode(*element, "mesh", kHashesOnly);
            mesh->addValue("layer", kHashesOnly, signedValue(PolygonMeshContainer::LayerVirtualTexture));
            mesh->addValue("index", kHashesOnly, signedValue(slot));
            const char* keys[4] = {"x", "y", "w", "h"};
            for (size_t k = 0; k < 4; ++k)
                mesh->addValue(keys[k], kHashesOnly, floatValue(std::bit_cast<float>(record[k])));
        }
    }
}

void appendDecalContainers(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "decalContainers", kHashesOnly);
    DynamicArray<DecalContainer*> decals;
    root.collectDecalContainers(decals, exportOnly, package);
    for (int32_t i = 0; i < decals.getCount(); ++i) {
        DBNode* element = appendExportNode(*section, "decalContainer", kHashesOnly);
        element->addValue("id", kHashesOnly, unsignedValue(decals[i]->getCollectionId()));
        const float* placement = decals[i]->getPlacement();
        element->addValue("x", kHashesOnly, floatValue(placement[0]));
        element->addValue("y", kHashesOnly, floatValue(placement[1]));
    }
}

void appendMaterials(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "materials", kHashesOnly);
    DynamicArray<ObjectCollection::ObjectInfo*> materials;
    root.collectMaterials(materials, exportOnly, package);
    for (int32_t i = 0; i < materials.getCount(); ++i) {
        Material* material = materials[i]->getMaterial();
        if (material == nullptr)
            continue;
        DBNode* element = appendExportNode(*section, "material", kHashesOnly);
        element->addValue("id", kHashesOnly, unsignedValue(materials[i]->m_id));
        const float* placement = material->getPlacement();
        const char* keys[4] = {"x", "y", "z", "w"};
        for (size_t k = 0; k < 4; ++k)
            element->addValue(keys[k], kHashesOnly, floatValue(placement[k]));
    }
}

// The key name names the file: one that is empty, holds a separator or is not confined to the
// folder is refused.
bool isPlainFileName(const String& name)
{
    const std::string text(name.getData());
    return text.find_first_of("/\\:") == std::string::npos && file::isConfinedPath(name);
}

bool writeExportBytes(const String& path, const MemoryStream& bytes)
{
    if (file::g_fileManager == nullptr)
        return false;
    std::unique_ptr<file::File> out(file::g_fileManager->openFile(path, file::FILE_MODE_WRITE, false));
    if (out == nullptr)
        return false;
    const auto size = static_cast<uint32_t>(bytes.getSize());
    return out->write(bytes.getData(), size) == size;
}

} // namespace

void ObjectCollection::Category::toXML(DBNode& parent, bool recursive, bool onlyNew, bool exportOnly, uint8_t package)
{
    appendCategoryElement(parent, *this, ExportFilters{recursive, onlyNew, exportOnly, package}, true);
}

void ObjectCollection::Category::saveToFiles(const String& folder)
{
    DBNode temporary("temporary");
    toXML(temporary, false, true, false, kEveryPackage);
    DBNode* category = temporary.getFirstChild();
    DBNode* objects = category != nullptr ? category->searchChild(HashKey("objects")) : nullptr;
    const String path = getPath();
    for (DBNode* object = objects != nullptr ? objects->getFirstChild() : nullptr; object != nullptr;
         object = object->getNextSibling()) {
        object->addValue("category", true, DBValue(path.getData()));
        const DBNode* definition = object->getFirstChild();
        const String keyName = definition != nullptr ? definition->getKey().getName() : String();
        const DBValue* id = object->getValue(HashKey("ID"));
        const uint32_t number = id != nullptr ? static_cast<uint32_t>(id->getInt()) : 0;
        if (!keyName.isEmpty() && !isPlainFileName(keyName)) {
            KZ_LOG_WARNING("Object %u of \"%s\" not saved: its name \"%s\" leaves the folder\n", number,
                           path.getData(), keyName.getData());
            continue;
        }
        String fileName;
        fileName.format("%s/%s%u.xml", folder.getData(), keyName.getData(), number);
        MemoryStream text;
        DBLoader::saveText(object, &text, 0);
        writeExportBytes(fileName, text);
    }
    for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next)
        node->m_value->saveToFiles(folder);
}

void ObjectCollection::writeCollection(OutputStream& out, bool exportOnly, int32_t package)
{
    const auto selection = static_cast<uint8_t>(package & 0xFF);
    DBNode collection(HashKey("collection"));
    DBNode* categories = appendExportNode(collection, "categories", kHashesOnly);
    const ExportFilters filters{true, false, exportOnly, selection};
    appendCategoryElement(*categories, *m_rootCategory, filters, kHashesOnly);
    appendContainers(collection, *m_rootCategory, exportOnly, selection);
    appendDecalContainers(collection, *m_rootCategory, exportOnly, selection);
    appendMaterials(collection, *m_rootCategory, exportOnly, selection);
    DBLoader::saveBinary(&collection, &out, false);
}

void ObjectCollection::writeToFile(bool exportOnly, int32_t package)
{
    if (m_libraryPath.isEmpty())
        return;
    MemoryStream bytes;
    writeCollection(bytes, exportOnly, package);
    writeExportBytes(m_libraryPath, bytes);
}

void ObjectCollection::saveToFiles(const String& folder)
{
    m_rootCategory->saveToFiles(folder);
}

} // namespace kz::graphics::engine
