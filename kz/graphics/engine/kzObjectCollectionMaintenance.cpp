/*
 * Loads a folder of object documents into a queue, turns them into library entries in batches, and
 * refreshes existing entries from their object files. readFromFiles fills the queue sorted by
 * creation key, and createPendingEntries then consumes it from the front, possibly over several
 * calls. Entries flagged through m_needsUpdate are refreshed separately, by a walk down the
 * category tree that sends type 0 entries to reloadObjectEntry and other types to buildMaterial.
 */
#include "kz/graphics/engine/kzObjectCollection.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/system/kzServiceRegistry.h"

// Maintenance: per-object files read back as pending documents, entries reloaded from their
// object files or rebuilt when marked, and operations on the whole library.

namespace kz::graphics::engine {

namespace {

constexpr int kDocumentReadAhead = 4096;

// Gives null without a file manager or for an empty name, so callers have to test the result. They
// also own the file and delete it.
file::File* openMaintainedFile(const String& name)
{
    return file::g_fileManager != nullptr && !name.isEmpty()
               ? file::g_fileManager->openFile(name, file::FILE_MODE_READ, false)
               : nullptr;
}

// The names of the listing node's ancestors that have one, from the top down, each followed by
// "/", then the node's own name.
std::string listedPath(const DBNode& node)
{
    std::string path = ObjectCollection::textOf(node, "name").getData();
    // Walking upwards while prepending yields top-down order: "c.xml" inside "b" inside "a" grows
    // to "b/c.xml", then "a/b/c.xml". An ancestor without a name adds no slash.
    for (const DBNode* above = node.getParent(); above != nullptr; above = above->getParent()) {
        const std::string name = ObjectCollection::textOf(*above, "name").getData();
        if (!name.empty())
            path = name + "/" + path;
    }
    return path;
}

// The path as the library keeps it: back slashes, no doubled ones.
String storedPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The search resumes at the position just erased, so longer runs also shrink to one separator:
    // "a//b///c" ends as three names with a single back slash between each two.
    for (size_t at = path.find("\\\\"); at != std::string::npos; at = path.find("\\\\", at))
        path.erase(at, 1);
    return String(path.c_str());
}

// The returned tree belongs to the caller. A root with neither children nor values is deleted here
// and reported as null, so an empty document looks the same to callers as one that could not be
// opened.
DBNode* loadDocument(DBLoader& loader, const String& path)
{
    std::unique_ptr<file::File> in(openMaintainedFile(path));
    if (in == nullptr)
        return nullptr;
    // The unique_ptr keeps ownership of the file, hence the flag; being declared first, it also
    // outlives both streams that read through it.
    FileInputStream source(in.get(), BaseStream::FLAG_NOT_OWNER);
    CachedInputStream buffered(&source, kDocumentReadAhead);
    DBNode* root = loader.load(&buffered);
    if (root != nullptr && root->getChildCount() == 0 && root->getNumberOfValues() == 0) {
        delete root;
        root = nullptr;
    }
    return root;
}

bool isGraphicsKind(const BaseObject* object, uint8_t subType)
{
    return object != nullptr && object->getType() == OBJECT_TYPE_GRAPHICS && object->getSubType() == subType;
}

} // namespace

// Replaces the pending queue with the documents found under the folder. No entries are made here;
// that is left to createPendingEntries.
void ObjectCollection::readFromFiles(const String& folder)
{
    KZ_LOG_INFO("Starting load!\r\n");
    DBNode listing("listing");
    if (file::g_fileManager != nullptr) {
        String pattern(folder);
        pattern += "/*.xml";
        file::g_fileManager->getDirectoryList(pattern, &listing, true);
    }
    // The queue holds plain pointers to trees it owns, so leftovers of an earlier read must be
    // deleted before the queue is filled again.
    while (!m_pendingDocuments.isEmpty())
        delete m_pendingDocuments.popBack().m_root;

    // The listing drops the root of an absolute folder: its paths get it back.
    const std::string root = folder.getData()[0] == '/' ? "/" : "";
    for (DBNode* level = &listing; level != nullptr; level = level->getFirstChild()) {
        for (DBNode* node = level; node != nullptr; node = node->getNextSibling()) {
            if (!(node->getKey() == HashKey("file")))
                continue;
            const std::string path = root + listedPath(*node);
            if (DBNode* document = loadDocument(loader(), String(path.c_str())))
                m_pendingDocuments.pushBack(PendingDocument{storedPath(path), document});
        }
    }

    // Holds the key beside its document so that creationKeyOf runs once per document rather than
    // in every comparison.
    struct Keyed {
        int64_t m_key;
        PendingDocument m_document;
    };
    std::vector<Keyed> order;
    while (!m_pendingDocuments.isEmpty()) {
        PendingDocument document = m_pendingDocuments.popFront();
        order.push_back(Keyed{creationKeyOf(*document.m_root), document});
    }
    // Ascending keys put the lowest creation key at the front of the refilled queue, which is the
    // end createPendingEntries takes from.
    kz::sort(order.data(), static_cast<int32_t>(order.size()),
             [](const Keyed& a, const Keyed& b) { return a.m_key < b.m_key; });
    for (const Keyed& keyed : order)
        m_pendingDocuments.pushBack(keyed.m_document);
}

// Takes up to max documents off the queue, or all of them for a negative max, and returns how many
// remain. With 10 pending and max 4, the result is 6. A document without a child element still
// uses up one of the max.
int32_t ObjectCollection::createPendingEntries(int32_t max)
{
    int32_t count = max < 0 ? m_pendingDocuments.getCount() : std::min(max, m_pendingDocuments.getCount());
    for (; count > 0 && !m_pendingDocuments.isEmpty(); --count) {
        PendingDocument pending = m_pendingDocuments.popFront();
        // The queue's ownership passes to this pointer, so the tree is freed at the end of each
        // pass, whether or not an entry was made from it.
        std::unique_ptr<DBNode> document(pending.m_root);
        if (DBNode* element = document != nullptr ? document->getFirstChild() : nullptr)
            createFromElement(*element);
    }
    return m_pendingDocuments.getCount();
}

// Loads the prototype of a type 0 entry again, finding the entry by file name. The old prototype
// is let go before the load, so a failed load leaves the entry without one.
void ObjectCollection::reloadObjectFile(const String& name)
{
    ObjectInfo* entry = m_rootCategory->findObjectByFilename(name);
    if (entry == nullptr || entry->m_type != 0)
        return;
    entry->m_prototype.reset();
    auto* objects = getService<ObjectManager>();
    BaseObject* prototype = objects != nullptr ? objects->loadSceneObject(name) : nullptr;
    // The reference that comes with the loaded object becomes the entry's own, without adding
    // another.
    entry->m_prototype = Ref<ReferenceCounted>::adopt(prototype);
    if (prototype != nullptr)
        preparePrototype(prototype);
}

// Refreshes a type 0 entry in one of two ways. A serialized prototype is replaced by a newly
// loaded object, while a mesh prototype is kept and only its mesh data is read again. Prototypes
// of other kinds are left untouched.
void ObjectCollection::reloadObjectEntry(ObjectInfo* entry)
{
    if (entry == nullptr || entry->m_type != 0)
        return;
    BaseObject* prototype = entry->getPrototypeObject();
    if (isGraphicsKind(prototype, OBJECT_TYPE_SERIALIZED)) {
        entry->m_prototype.reset();
        // The entry goes back to its original file name, the same name the object is loaded from
        // below.
        entry->m_filename = HashKey(entry->m_originalFilename, true);
        auto* objects = getService<ObjectManager>();
        BaseObject* reloaded = objects != nullptr ? objects->loadSceneObject(entry->m_originalFilename) : nullptr;
        entry->m_prototype = Ref<ReferenceCounted>::adopt(reloaded);
        if (reloaded != nullptr)
            preparePrototype(reloaded);
        return;
    }
    if (prototype != nullptr && !isGraphicsKind(prototype, OBJECT_TYPE_MESH))
        return;
    // Cleared before the file is opened, so a mesh entry whose file is missing is not tried again
    // on each later update.
    entry->m_needsUpdate = 0;
    entry->m_isNew = 1;
    if (file::g_fileManager != nullptr) {
        std::unique_ptr<time::UserDate> date(file::g_fileManager->getFileModificationDate(entry->m_originalFilename));
        if (date != nullptr)
            entry->m_date = encodeCreationDate(date->getYear(), date->getMonth(), date->getDay(), date->getHour(),
                                               date->getMinute(), date->getSecond());
    }
    const String fileName = entry->m_filename.getName();
    std::unique_ptr<file::File> in(openMaintainedFile(fileName));
    if (in == nullptr)
        return;
    auto* mesh = dynamic_cast<MeshObject*>(prototype);
    PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
    // Emptied only once the file is open: if opening fails, the mesh object goes on showing its
    // old data.
    if (container != nullptr)
        container->clear(true);
    FileInputStream source(in.get(), BaseStream::FLAG_NOT_OWNER);
    CachedInputStream buffered(&source, kDocumentReadAhead);
    const auto loaded =
        Ref<PolygonMeshContainer>::adopt(ObjectLoader::readObjectFile(buffered, fileName, String("collision")));
    if (!loaded)
        return;
    // An existing container is refilled in place, so the mesh object keeps the same container.
    // Only a mesh object that had none is given the loaded one.
    if (container != nullptr) {
        const Vector3<float>& minimum = loaded->getMinimum();
        const Vector3<float>& maximum = loaded->getMaximum();
        container->setBoundsCorner(0, minimum.x, minimum.y, minimum.z);
        container->setBoundsCorner(1, maximum.x, maximum.y, maximum.z);
        container->copyFrom(*loaded, false);
    } else if (mesh != nullptr) {
        mesh->setMesh(loaded.get());
    }
    collectionjoins::giveBillboardsToSets(prototype, loaded.get());
}

// Refreshes the flagged entries of this category first, then those of its child categories, and
// returns the number handled. A negative max sets no limit, because the count never equals it.
int32_t ObjectCollection::Category::updateEntries(int32_t max)
{
    int32_t count = 0;
    for (auto* node = m_objects.getHead(); node != nullptr; node = node->m_next) {
        ObjectInfo* entry = node->m_value;
        if (entry->m_needsUpdate == 0)
            continue;
        if (entry->m_type == 0)
            m_collection->reloadObjectEntry(entry);
        else
            m_collection->buildMaterial(entry, true);
        if (++count == max)
            return count;
    }
    for (auto* node = m_children.getHead(); node != nullptr && (max < 0 || count < max); node = node->m_next)
        count += node->m_value->updateEntries(max);
    return count;
}

// Counts the flagged entries of the whole subtree without changing them.
int32_t ObjectCollection::Category::countEntriesToUpdate() const
{
    int32_t count = 0;
    for (auto* node = m_objects.getHead(); node != nullptr; node = node->m_next)
        count += node->m_value->m_needsUpdate != 0 ? 1 : 0;
    for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next)
        count += node->m_value->countEntriesToUpdate();
    return count;
}

int32_t ObjectCollection::updateEntries(int32_t max)
{
    return m_rootCategory->updateEntries(max);
}

int32_t ObjectCollection::countEntriesToUpdate() const
{
    return m_rootCategory->countEntriesToUpdate();
}

void ObjectCollection::registerEntry(ObjectInfo* entry)
{
    if (entry != nullptr)
        m_entriesById.insert(entry->m_id, entry);
}

void ObjectCollection::finishAtlases()
{
    // Atlases are created on first use by atlasFor, so slots that no material has needed are still
    // null.
    for (int32_t i = 0; i < m_atlases.getCount(); ++i)
        if (m_atlases[i] != nullptr)
            m_atlases[i]->rebuild(false, true);
}

void ObjectCollection::collectPrototypeObjects(ObjectList& list, uint8_t type, uint8_t subType)
{
    m_rootCategory->collectPrototypeObjects(list, type, subType);
}

} // namespace kz::graphics::engine
