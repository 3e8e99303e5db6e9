/*
 * Writes the object library in two ways: as one binary file keyed by hashes, and as a readable XML
 * file for each new entry. The same templates describe the category tree to a sink, and the sink
 * decides the form: TreeSink builds DBNodes in memory, while StreamSink hands each element to a
 * DBBinaryWriter. Both routes share the key table and the export filters. The binary route then
 * lists the containers, decals and materials gathered from the tree. Files are composed in a
 * MemoryStream before they are opened.
 */
#include "kz/graphics/engine/kzObjectCollection.h"

#include <bit>
#include <memory>
#include <string>

#include "kz/base/kzDBBinaryWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzHashKey.h"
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

// A key of the library form: its name for trees kept as text, its hash for the binary form.
struct ExportKey {
    // Only the pointer is kept, so the name must outlive the key; the string literals in
    // ExportKeys do.
    explicit ExportKey(const char* name) : m_name(name), m_hash(hashString(name)) {}
    const char* m_name;
    uint32_t m_hash;
};

struct ExportKeys {
    ExportKey category{"category"}, categories{"categories"}, objects{"objects"}, object{"object"};
    ExportKey name{"name"}, filename{"filename"}, originalFilename{"originalFilename"}, icon{"icon"};
    ExportKey objectId{"ID"}, type{"type"}, date{"date"}, packageId{"packageID"};
    ExportKey containers{"containers"}, container{"container"}, mesh{"mesh"}, layer{"layer"}, index{"index"};
    ExportKey decalContainers{"decalContainers"}, decalContainer{"decalContainer"}, id{"id"};
    ExportKey materials{"materials"}, material{"material"};
    ExportKey collection{"collection"};
    ExportKey x{"x"}, y{"y"}, z{"z"}, w{"w"}, h{"h"};
};

// The table is built on the first call and shared from then on, so each name is hashed once.
const ExportKeys& keys()
{
    static const ExportKeys made;
    return made;
}

// The library form built as a tree under a parent, element and value names kept as text or not.
class TreeSink {
public:
    TreeSink(DBNode& parent, bool keepNames) : m_current(&parent), m_keepNames(keepNames) {}

    // The new element becomes the current one, so what follows lands in it until endNode steps
    // back to its parent. Calls must pair up, or later elements end up at the wrong level.
    void beginNode(const ExportKey& key)
    {
        auto* node = m_keepNames ? new DBNode(key.m_name) : new DBNode(HashKey(key.m_hash));
        m_current->addChild(node);
        m_current = node;
    }
    void text(const ExportKey& key, const char* text) { m_current->addValue(key.m_name, m_keepNames, DBValue(text)); }
    void unsignedNumber(const ExportKey& key, uint32_t number)
    {
        DBValue value;
        value.setUInt(number);
        m_current->addValue(key.m_name, m_keepNames, std::move(value));
    }
    void signedNumber(const ExportKey& key, int32_t number)
    {
        DBValue value;
        value.setInt(number);
        m_current->addValue(key.m_name, m_keepNames, std::move(value));
    }
    void node(const DBNode& node) { m_current->addChild(new DBNode(node)); }
    void endNode() { m_current = m_current->getParent(); }

private:
    DBNode* m_current;
    bool m_keepNames;
};

// The library form written as it is described, in the binary form with keys as hashes.
class StreamSink {
public:
    explicit StreamSink(OutputStream& out) : m_writer(out, false) {}

    void beginNode(const ExportKey& key) { m_writer.beginNode(HashKey(key.m_hash)); }
    void text(const ExportKey& key, const char* text) { m_writer.text(HashKey(key.m_hash), text); }
    void unsignedNumber(const ExportKey& key, uint32_t number) { m_writer.unsignedNumber(HashKey(key.m_hash), number); }
    void signedNumber(const ExportKey& key, int32_t number) { m_writer.signedNumber(HashKey(key.m_hash), number); }
    // TreeSink has no counterpart, so the atlas lists that use floats take a StreamSink and exist
    // in the binary form alone.
    void floatNumber(const ExportKey& key, float number) { m_writer.floatNumber(HashKey(key.m_hash), number); }
    void node(const DBNode& node) { m_writer.node(node); }
    void endNode() { m_writer.endNode(); }
    bool finish() { return m_writer.finish(); }

private:
    DBBinaryWriter m_writer;
};

// An entry has to pass each test that is switched on. With onlyNew set and package 3, an entry of
// package 3 whose m_isNew is 0 is refused, and so is a new entry of package 4.
bool passesExportFilters(const ObjectCollection::ObjectInfo& entry, bool onlyNew, bool exportOnly, uint8_t package)
{
    if (exportOnly) {
        // An entry without the flag counts as one whose flag is 0, so entries stay out of an
        // export-only library unless they opt in.
        const DBValue* flag = entry.m_definition.getValue(HashKey("export"));
        if (flag == nullptr || flag->getUInt() == 0)
            return false;
    }
    if (onlyNew && entry.m_isNew == 0)
        return false;
    return package == kEveryPackage || package == entry.m_packageId;
}

// The definition is the only child node, the rest being values; saveToFiles relies on this when it
// takes the object's first child as the definition.
template <typename Sink>
void appendObjectElement(Sink& out, const ObjectCollection::ObjectInfo& entry)
{
    const ExportKeys& key = keys();
    out.beginNode(key.object);
    out.text(key.name, entry.m_name.getName().getData());
    out.text(key.filename, entry.m_filename.getName().getData());
    out.text(key.originalFilename, entry.m_originalFilename.getData());
    out.text(key.icon, entry.m_icon.getData());
    out.unsignedNumber(key.objectId, entry.m_id);
    out.signedNumber(key.type, entry.m_type);
    out.unsignedNumber(key.date, entry.m_date);
    out.signedNumber(key.packageId, entry.m_packageId);
    out.node(entry.m_definition);
    out.endNode();
}

struct ExportFilters {
    bool m_recursive;
    bool m_onlyNew;
    bool m_exportOnly;
    uint8_t m_package;
};

// Walks depth first: the category's own objects, then, if asked, its subcategories nested inside
// the same element. The filters drop objects but not categories, so the exported tree keeps its
// shape even where nothing passes.
template <typename Sink>
void appendCategoryElement(Sink& out, ObjectCollection::Category& category, const ExportFilters& filters)
{
    const ExportKeys& key = keys();
    out.beginNode(key.category);
    out.text(key.name, category.getName().getData());
    if (!category.getObjects().isEmpty()) {
        // The element depends on the category holding objects, not on objects passing the filters,
        // so it can come out empty.
        out.beginNode(key.objects);
        for (auto* node = category.firstObject(); node != nullptr; node = node->m_next)
            if (passesExportFilters(*node->m_value, filters.m_onlyNew, filters.m_exportOnly, filters.m_package))
                appendObjectElement(out, *node->m_value);
        out.endNode();
    }
    if (filters.m_recursive) {
        for (auto* node = category.firstChild(); node != nullptr; node = node->m_next)
            appendCategoryElement(out, *node->m_value, filters);
    }
    out.endNode();
}

void appendContainers(StreamSink& out, ContainerSet& containers)
{
    const ExportKeys& key = keys();
    out.beginNode(key.containers);
    for (PolygonMeshContainer* container : containers) {
        out.beginNode(key.container);
        out.text(key.filename, container->getName().getName().getData());
        out.floatNumber(key.x, container->getAtlasOrigin()[0]);
        out.floatNumber(key.y, container->getAtlasOrigin()[1]);
        const int32_t slots = container->getSlotCount(PolygonMeshContainer::LayerVirtualTexture);
        for (int32_t slot = 0; slot < slots; ++slot) {
            const PolygonMeshContainer::VtRecord& record = container->getVtRecord(slot);
            out.beginNode(key.mesh);
            out.signedNumber(key.layer, PolygonMeshContainer::LayerVirtualTexture);
            out.signedNumber(key.index, slot);
            const ExportKey* corners[4] = {&key.x, &key.y, &key.w, &key.h};
            // The words of the record carry float bits, so they are reinterpreted and not
            // converted: 0x3F800000 comes out as 1.0, where a numeric cast would give 1065353216.
            for (size_t k = 0; k < 4; ++k)
                out.floatNumber(*corners[k], std::bit_cast<float>(record[k]));
            out.endNode();
        }
        out.endNode();
    }
    out.endNode();
}

void appendDecalContainers(StreamSink& out, const DynamicArray<DecalContainer*>& decals)
{
    const ExportKeys& key = keys();
    out.beginNode(key.decalContainers);
    for (int32_t i = 0; i < decals.getCount(); ++i) {
        out.beginNode(key.decalContainer);
        out.unsignedNumber(key.id, decals[i]->getCollectionId());
        const float* placement = decals[i]->getPlacement();
        out.floatNumber(key.x, placement[0]);
        out.floatNumber(key.y, placement[1]);
        out.endNode();
    }
    out.endNode();
}

void appendMaterials(StreamSink& out, const DynamicArray<ObjectCollection::ObjectInfo*>& materials)
{
    const ExportKeys& key = keys();
    out.beginNode(key.materials);
    for (int32_t i = 0; i < materials.getCount(); ++i) {
        Material* material = materials[i]->getMaterial();
        // An entry with no material has no placement to write and is left out, so the output can
        // hold fewer elements than the list has entries.
        if (material == nullptr)
            continue;
        out.beginNode(key.material);
        out.unsignedNumber(key.id, materials[i]->m_id);
        const float* placement = material->getPlacement();
        const ExportKey* corners[4] = {&key.x, &key.y, &key.z, &key.w};
        for (size_t k = 0; k < 4; ++k)
            out.floatNumber(*corners[k], placement[k]);
        out.endNode();
    }
    out.endNode();
}

// The key name names the file: one that is empty, holds a separator or is not confined to the
// folder is refused.
bool isPlainFileName(const String& name)
{
    const std::string text(name.getData());
    // Both slashes and the colon are refused, so "a/b" and "c:d" fail on their characters alone,
    // before the path check is asked.
    return text.find_first_of("/\\:") == std::string::npos && file::isConfinedPath(name);
}

// True only when all bytes went out; a missing file manager, a file that does not open and a short
// write give false. The unique_ptr releases the file on the way out.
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
    TreeSink out(parent, true);
    appendCategoryElement(out, *this, ExportFilters{recursive, onlyNew, exportOnly, package});
}

// Writes the new objects of this category, then does the same for each subcategory. The temporary
// tree covers one level only, because each object needs the path of the category it sits in.
void ObjectCollection::Category::saveToFiles(const String& folder)
{
    DBNode temporary("temporary");
    // Not recursive, new entries only, no export flag needed, any package.
    toXML(temporary, false, true, false, kEveryPackage);
    DBNode* category = temporary.getFirstChild();
    DBNode* objects = category != nullptr ? category->searchChild(HashKey("objects")) : nullptr;
    const String path = getPath();
    for (DBNode* object = objects != nullptr ? objects->getFirstChild() : nullptr; object != nullptr;
         object = object->getNextSibling()) {
        // The object leaves its category element behind when saved alone, so the path is stored in
        // it as a value.
        object->addValue("category", true, DBValue(path.getData()));
        const DBNode* definition = object->getFirstChild();
        const String keyName = definition != nullptr ? definition->getKey().getName() : String();
        const DBValue* id = object->getValue(HashKey("ID"));
        const uint32_t number = id != nullptr ? static_cast<uint32_t>(id->getInt()) : 0;
        // An empty name is let through because the number still names the file: name "lamp" with
        // ID 42 gives "lamp42.xml", and an empty name gives "42.xml". A name that fails the check
        // skips this object alone.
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

// The output is one collection element holding categories, containers, decalContainers and
// materials, in that order. The parts are collected with the same export flag and package as the
// tree, and are numbered before the lists are written.
void ObjectCollection::writeCollection(OutputStream& out, bool exportOnly, int32_t package)
{
    // Only the low byte counts, so -1 becomes 255 and selects every package, while 256 becomes 0.
    const auto selection = static_cast<uint8_t>(package & 0xFF);
    const ExportKeys& key = keys();
    StreamSink sink(out);
    sink.beginNode(key.collection);
    sink.beginNode(key.categories);
    appendCategoryElement(sink, *m_rootCategory, ExportFilters{true, false, exportOnly, selection});
    sink.endNode();
    AtlasParts parts;
    m_rootCategory->collectAtlasParts(parts, exportOnly, selection);
    parts.numberDecals();
    appendContainers(sink, parts.m_containers);
    appendDecalContainers(sink, parts.m_decals);
    appendMaterials(sink, parts.m_materials);
    sink.endNode();
    sink.finish();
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
