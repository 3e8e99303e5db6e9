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

DBNode* appendExportNode(DBNode& parent, const char* key)
{
    auto* node = new DBNode(key);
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

void appendObjectElement(DBNode& objects, const ObjectCollection::ObjectInfo& entry)
{
    DBNode* object = appendExportNode(objects, "object");
    object->addValue("name", true, DBValue(entry.m_name.getName().getData()));
    object->addValue("filename", true, DBValue(entry.m_filename.getName().getData()));
    object->addValue("originalFilename", true, DBValue(entry.m_originalFilename.getData()));
    object->addValue("icon", true, DBValue(entry.m_icon.getData()));
    object->addValue("ID", true, unsignedValue(entry.m_id));
    object->addValue("type", true, signedValue(entry.m_type));
    object->addValue("date", true, unsignedValue(entry.m_date));
    object->addValue("packageID", true, signedValue(entry.m_packageId));
    object->addChild(new DBNode(entry.m_definition));
}

void appendContainers(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "containers");
    ContainerSet containers;
    root.collectMeshContainers(containers, exportOnly, package);
    for (PolygonMeshContainer* container : containers) {
        DBNode* element = appendExportNode(*section, "container");
        element->addValue("filename", true, DBValue(container->getName().getName().getData()));
        element->addValue("x", true, floatValue(container->getAtlasOrigin()[0]));
        element->addValue("y", true, floatValue(container->getAtlasOrigin()[1]));
        const int32_t slots = container->getSlotCount(PolygonMeshContainer::LayerVirtualTexture);
        for (int32_t slot = 0; slot < slots; ++slot) {
            const PolygonMeshContainer::VtRecord& record = container->getVtRecord(slot);
            DBNode* mesh = appendExportNode(*element, "mesh");
            mesh->addValue("layer", true, signedValue(PolygonMeshContainer::LayerVirtualTexture));
            mesh->addValue("index", true, signedValue(slot));
            const char* keys[4] = {"x", "y", "w", "h"};
            for (size_t k = 0; k < 4; ++k)
                mesh->addValue(keys[k], true, floatValue(std::bit_cast<float>(record[k])));
        }
    }
}

void appendDecalContainers(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "decalContainers");
    DynamicArray<DecalContainer*> decals;
    root.collectDecalContainers(decals, exportOnly, package);
    for (int32_t i = 0; i < decals.getCount(); ++i) {
        DBNode* element = appendExportNode(*section, "decalContainer");
        element->addValue("id", true, unsignedValue(decals[i]->getCollectionId()));
        const float* placement = decals[i]->getPlacement();
        element->addValue("x", true, floatValue(placement[0]));
        element->addValue("y", true, floatValue(placement[1]));
    }
}

void appendMaterials(DBNode& collection, ObjectCollection::Category& root, bool exportOnly, uint8_t package)
{
    DBNode* section = appendExportNode(collection, "materials");
    DynamicArray<ObjectCollection::ObjectInfo*> materials;
    root.collectMaterials(materials, exportOnly, package);
    for (int32_t i = 0; i < materials.getCount(); ++i) {
        Material* material = materials[i]->getMaterial();
        if (material == nullptr)
            continue;
        DBNode* element = appendExportNode(*section, "material");
        element->addValue("id", true, unsignedValue(materials[i]->m_id));
        const float* placement = material->getPlacement();
        const char* keys[4] = {"x", "y", "z", "w"};
        for (size_t k = 0; k < 4; ++k)
            element->addValue(keys[k], true, floatValue(placement[k]));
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
    DBNode* element = appendExportNode(parent, "category");
    element->addValue("name", true, DBValue(m_name.getData()));
    if (!m_objects.isEmpty()) {
        DBNode* objects = appendExportNode(*element, "objects");
        for (auto* node = m_objects.getHead(); node != nullptr; node = node->m_next)
            if (passesExportFilters(*node->m_value, onlyNew, exportOnly, package))
                appendObjectElement(*objects, *node->m_value);
    }
    if (!recursive)
        return;
    for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next)
        node->m_value->toXML(*element, true, onlyNew, exportOnly, package);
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
    DBNode collection("collection");
    DBNode* categories = appendExportNode(collection, "categories");
    m_rootCategory->toXML(*categories, true, false, exportOnly, selection);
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
