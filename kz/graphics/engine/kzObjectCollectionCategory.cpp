#include "kz/graphics/engine/kzObjectCollection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kz/base/kzDBArena.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/thread/kzMutex.h"

// Categories: paths, the category elements of a library file, look-up by name and the making of
// entries from object elements.

namespace kz::graphics::engine {

namespace {

// Guards the categories' look-up caches only; made on first use and kept for the process.
thread::Mutex& lookupLock()
{
    static thread::Mutex* lock = thread::Mutex::create(thread::Mutex::TypeSpinlock);
    return *lock;
}

uint32_t hashOf(const HashKey& key)
{
    return key.getHash();
}

// The path with '\\' read as '/', split at its first '/'.
void splitPath(const String& path, String& head, String& rest, bool& hasRest)
{
    String normalised(path);
    normalised.replace('\\', '/');
    const int slash = normalised.find("/");
    hasRest = slash >= 0;
    if (!hasRest) {
        head = normalised;
        rest = "";
        return;
    }
    head = normalised.left(slash - 1);
    rest = normalised.right(slash + 1);
}

// Visits the prototype's mesh objects.
template <typename Visit>
void forEachMeshObject(BaseObject* prototype, Visit visit)
{
    collectionjoins::forEachObjectOfKind(prototype, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_MESH, false, visit);
}

// The "value" of the first "creationDate" node at or below the definition, 0 without one.
int32_t creationDateOf(const DBNode& definition)
{
    static const HashKey dateKey("creationDate");
    static const HashKey valueKey("value");
    const DBNode* date = definition.searchNode(dateKey);
    const DBValue* value = date != nullptr ? date->getValue(valueKey) : nullptr;
    return value != nullptr ? value->getInt() : 0;
}

// Copies the definition into the new entry's empty definition node, leaving out every child of
// its first "object" node (in pre-order, the definition itself included) but the first of the key.
// The copied nodes are carved from the arena when there is one (the arena of a read's entries).
void copyPruned(DBNode& target, const DBNode& definition, const HashKey& kept, DBArena* arena)
{
    static const HashKey objectKey("object");
    const DBNode* object = definition.searchNode(objectKey);
    const DBNode* keptNode = object != nullptr ? object->searchChild(kept) : nullptr;
    if (arena != nullptr)
        target.copyTrimmedFrom(definition, object, keptNode, *arena);
    else
        target.copyTrimmedFrom(definition, object, keptNode);
}

char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the text holds the pattern at that place, 'A'..'Z' read as lower case; the pattern is
// lower case.
bool holdsLowerAt(const char* data, size_t size, size_t at, const char* pattern, size_t length)
{
    if (at + length > size)
        return false;
    size_t i = 0;
    while (i < length && lowerCase(data[at + i]) == pattern[i])
        ++i;
    return i == length;
}

// Whether the text holds the pattern anywhere, 'A'..'Z' read as lower case; the pattern is lower
// case.
template <size_t N>
bool containsLower(const String& text, const char (&pattern)[N])
{
    constexpr size_t length = N - 1;
    const auto size = static_cast<size_t>(text.getLength());
    const char* data = text.getData();
    // A first character that is no letter matches only itself: the places to try are found by it.
    const bool jump = length > 0 && !(pattern[0] >= 'a' && pattern[0] <= 'z') && !(pattern[0] >= 'A' && pattern[0] <= 'Z');
    for (size_t at = 0; at + length <= size; ++at) {
        if (jump) {
            const void* found = std::memchr(data + at, pattern[0], size - length + 1 - at);
            if (found == nullptr)
                return false;
            at = static_cast<size_t>(static_cast<const char*>(found) - data);
        }
        if (holdsLowerAt(data, size, at, pattern, length))
            return true;
    }
    return false;
}

// The extension of a converted object file that the name holds anywhere, 'A'..'Z' read as lower
// case: ".lwo" before ".srt"; null for neither. Both start with the dot, so only dots are tried.
const char* convertedExtensionOf(const String& name)
{
    const auto size = static_cast<size_t>(name.getLength());
    const char* data = name.getData();
    bool srt = false;
    for (size_t at = 0; at < size; ++at) {
        const void* dot = std::memchr(data + at, '.', size - at);
        if (dot == nullptr)
            break;
        at = static_cast<size_t>(static_cast<const char*>(dot) - data);
        if (holdsLowerAt(data, size, at, ".lwo", 4))
            return ".lwo";
        srt = srt || holdsLowerAt(data, size, at, ".srt", 4);
    }
    return srt ? ".srt" : nullptr;
}

// The object file of an entry whose source file was converted: it is named after its id. False,
// with nothing made, for an entry whose object file is its file name.
bool convertedObjectFile(const String& originalFileName, uint32_t id, String& converted)
{
    const char* extension = convertedExtensionOf(originalFileName);
    if (extension == nullptr)
        return false;
    // The extension is found as written, in lower case.
    converted = originalFileName;
    converted.replace("content/", "");
    converted.replace("content\\", "");
    String replacement;
    replacement.format("_%u.mdl", id);
    converted.replace(extension, replacement.getData());
    return true;
}

// The prototype of an object entry: a mesh object over the container of an object file, the scene
// tree of a serialised object file, or else an empty dummy. The container comes from
// containerOf(objects, file, marker), which answers as the object manager's createObject does.
template <typename ContainerOf>
BaseObject* makePrototype(const HashKey& name, const String& objectFile, ContainerOf containerOf)
{
    static const String collisionMarker("collision");
    auto* objects = getService<ObjectManager>();
    BaseObject* prototype = nullptr;
    if (containsLower(objectFile, ".mdl")) {
        const auto container = Ref<PolygonMeshContainer>::adopt(
            objects != nullptr ? containerOf(objects, objectFile, collisionMarker) : nullptr);
        prototype = collectionjoins::newMeshPrototype(name, container.get());
    } else if (objects != nullptr) {
        prototype = objects->loadSceneObject(objectFile);
    }
    return prototype != nullptr ? prototype : new DummyObject();
}

// The shared material named by the id, with one reference for the entry; null without a material
// manager.
Material* materialNamed(const String& name)
{
    auto* materials = getService<MaterialManager>();
    return materials != nullptr ? materials->getMaterial(name) : nullptr;
}

} // namespace

// ---- Entries ----

ObjectCollection::ElementValues ObjectCollection::ElementValues::of(const DBNode& element)
{
    struct Key {
        uint32_t m_hash;
        const DBValue* ElementValues::*m_field;
    };
    static const Key keys[] = {
        {hashString("name"), &ElementValues::m_name},
        {hashString("filename"), &ElementValues::m_fileName},
        {hashString("originalFilename"), &ElementValues::m_originalFileName},
        {hashString("icon"), &ElementValues::m_icon},
        {hashString("ID"), &ElementValues::m_id},
        {hashString("type"), &ElementValues::m_type},
        {hashString("date"), &ElementValues::m_date},
        {hashString("packageID"), &ElementValues::m_package},
        {hashString("groupID"), &ElementValues::m_group},
        {hashString("exclusive"), &ElementValues::m_exclusive},
        {hashString("category"), &ElementValues::m_category},
    };
    constexpr size_t count = sizeof(keys) / sizeof(keys[0]);
    ElementValues values;
    // Elements the library writes hold their values in the order of the table: the key after the
    // last one found is tried first.
    size_t next = 0;
    for (const DBValueEntry* entry : element.valueList()) {
        const uint32_t hash = entry->m_key.getHash();
        size_t at = next < count && keys[next].m_hash == hash ? next : 0;
        while (at < count && keys[at].m_hash != hash)
            ++at;
        if (at == count)
            continue;
        if (values.*keys[at].m_field == nullptr)
            values.*keys[at].m_field = &entry->m_value;
        next = at + 1;
    }
    return values;
}

ObjectCollection::ObjectInfo::ObjectInfo() = default;

ObjectCollection::ObjectInfo::~ObjectInfo()
{
    if (BaseObject* prototype = getPrototypeObject()) {
        forEachMeshObject(prototype, [this](BaseObject* mesh) {
            PolygonMeshContainer* container = collectionjoins::meshContainerOf(mesh);
            if (container != nullptr && container->getOwnerEntry() == this)
                container->setOwnerEntry(nullptr);
            collectionjoins::clearDecalOwner(mesh, this);
        });
    }
    if (Material* material = getMaterial()) {
        if (material->getExtra().getCount() > 0 && material->getExtra()[0] == this)
            material->getExtra()[0] = nullptr;
    }
    m_prototype.reset();
}

BaseObject* ObjectCollection::ObjectInfo::getPrototypeObject() const
{
    return m_type == 0 ? static_cast<BaseObject*>(m_prototype.get()) : nullptr;
}

Material* ObjectCollection::ObjectInfo::getMaterial() const
{
    return m_type == 1 ? static_cast<Material*>(m_prototype.get()) : nullptr;
}

// ---- Categories ----

ObjectCollection::Category::Category(ObjectCollection* collection, Category* parent, const String& name)
    : m_parent(parent), m_name(name), m_collection(collection)
{
}

ObjectCollection::Category::~Category()
{
    while (!m_children.isEmpty())
        delete m_children.popBack();
    while (!m_objects.isEmpty())
        delete m_objects.popBack();
}

String ObjectCollection::Category::getPath() const
{
    if (m_parent == nullptr)
        return m_name;
    String path = m_parent->getPath();
    path.append("/");
    path.append(m_name);
    return path;
}

ObjectCollection::Category* ObjectCollection::Category::findOrCreatePath(const String& path, bool create)
{
    String head, rest;
    bool hasRest = false;
    splitPath(path, head, rest, hasRest);
    if (!(head == m_name))
        return nullptr;
    if (!hasRest)
        return this;
    for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next) {
        if (Category* found = node->m_value->findOrCreatePath(rest, create))
            return found;
    }
    if (!create)
        return nullptr;
    String childName, ignored;
    bool deeper = false;
    splitPath(rest, childName, ignored, deeper);
    m_children.pushBack(new Category(m_collection, this, childName));
    return findOrCreatePath(path, create);
}

void ObjectCollection::Category::readCategoryNode(DBNode& element, std::vector<PendingElement>& pending)
{
    // Names change: paths are looked up afresh.
    m_collection->m_lastCategory = nullptr;
    if (element.getValue(HashKey("name")) != nullptr)
        m_name = ObjectCollection::textOf(element, "name");

    if (DBNode* objects = element.searchChild(HashKey("objects"))) {
        // Each element's category is its path as a "category" value would give it; the value is
        // kept once for all of them (see markCategories for elements that hold others).
        m_collection->m_categoryPaths.push_back(std::make_unique<DBValue>(getPath().getData()));
        const DBValue* path = m_collection->m_categoryPaths.back().get();
        const size_t needed = pending.size() + static_cast<size_t>(objects->getChildCount());
        if (needed > pending.capacity())
            pending.reserve(std::max(needed, 2 * pending.capacity()));
        std::vector<ElementRecord>& elements = m_collection->m_elements;
        if (needed > elements.capacity())
            elements.reserve(std::max(needed, 2 * elements.capacity()));
        for (DBNode* object = objects->getFirstChild(); object != nullptr; object = object->getNextSibling()) {
            PendingElement& made = pending.emplace_back();
            made.m_element = object;
            made.m_index = static_cast<int32_t>(elements.size());
            made.m_values = ElementValues::of(*object);
            made.m_values.m_category = path;
            // A category mark would change no other value: the element's key is already final.
            made.m_key = creationKeyOf(*object);
            ElementRecord& record = elements.emplace_back();
            record.m_element = object;
            record.m_category = path;
            if (const DBValue* id = made.m_values.m_id) {
                record.m_id = static_cast<uint32_t>(id->getInt());
                record.m_hasId = true;
            }
        }
    }

    for (DBNode* child = element.searchChild(HashKey("category")); child != nullptr; child = child->getNextSibling()) {
        const String name = ObjectCollection::textOf(*child, "name");
        Category* target = nullptr;
        for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->m_name == name)
                target = node->m_value;
        }
        if (target == nullptr) {
            target = new Category(m_collection, this, String());
            m_children.pushBack(target);
        }
        target->readCategoryNode(*child, pending);
    }
}

void ObjectCollection::Category::collectPrototypeObjects(ObjectList& list, uint8_t type, uint8_t subType)
{
    for (auto* node = m_objects.getHead(); node != nullptr; node = node->m_next) {
        if (BaseObject* prototype = node->m_value->getPrototypeObject())
            prototype->collectObjectsOfKind(list, type, subType, false, 0);
    }
    for (auto* node = m_children.getHead(); node != nullptr; node = node->m_next)
        node->m_value->collectPrototypeObjects(list, type, subType);
}

// ---- Look-up by name ----

ObjectCollection::ObjectInfo* ObjectCollection::Category::getObjectInfo(uint32_t id)
{
    return m_collection->findEntry(id, false);
}

ObjectCollection::ObjectInfo* ObjectCollection::Category::findObject(uint32_t key)
{
    thread::Mutex& lock = lookupLock();
    lock.lock();
    ObjectInfo* const* cached = m_lookupCache.find(key);
    ObjectInfo* hit = cached != nullptr ? *cached : nullptr;
    lock.unlock();
    if (hit != nullptr)
        return hit;

    for (auto* node = m_objects.getHead(); node != nullptr && hit == nullptr; node = node->m_next) {
        if (hashOf(node->m_value->m_filename) == key || hashOf(node->m_value->m_name) == key)
            hit = node->m_value;
    }
    for (auto* node = m_children.getHead(); node != nullptr && hit == nullptr; node = node->m_next)
        hit = node->m_value->findObject(key);
    if (hit == nullptr)
        return nullptr;

    lock.lock();
    if (!m_lookupCache.contains(key))
        m_lookupCache.insert(key, hit);
    lock.unlock();
    return hit;
}

ObjectCollection::ObjectInfo* ObjectCollection::Category::findObjectByFilename(const String& name)
{
    String key(name);
    key.toLower();
    key.replace('\\', '/');
    return findObject(HashKey(key).getHash());
}

// ---- Entries from elements ----

void ObjectCollection::setObjectFileKey(HashKey& key, const String& objectFile)
{
    if (m_lastObjectFile.isEmpty() || m_lastObjectFile.getLength() != objectFile.getLength() ||
        std::memcmp(m_lastObjectFile.getData(), objectFile.getData(), objectFile.getLength()) != 0) {
        m_lastObjectFileKey.set(objectFile, true);
        m_lastObjectFile = objectFile;
    }
    key = m_lastObjectFileKey;
}

PolygonMeshContainer* ObjectCollection::meshContainerOf(ObjectManager& objects, const String& objectFile,
                                                       const String& collisionMarker)
{
    // The manager keeps a container as long as it lives, and the one kept here lives until the
    // read ends: while it does, the manager would answer with it again.
    const bool reading = m_readArena != nullptr;
    if (reading && m_lastContainer != nullptr && &objects == m_lastContainerManager &&
        m_lastContainerFile.getLength() == objectFile.getLength() &&
        std::memcmp(m_lastContainerFile.getData(), objectFile.getData(), objectFile.getLength()) == 0) {
        // The caller gets a reference of its own.
        m_lastContainer->addRef();
        return m_lastContainer.get();
    }
    PolygonMeshContainer* container = objects.createObject(objectFile, collisionMarker);
    if (reading && container != nullptr) {
        forgetLastContainer();
        m_lastContainer = kz::Ref<PolygonMeshContainer>(container);
        m_lastContainerManager = &objects;
        m_lastContainerFile = objectFile;
    }
    return container;
}

void ObjectCollection::forgetLastContainer()
{
    m_lastContainer.reset();
    m_lastContainerManager = nullptr;
}

void ObjectCollection::Category::file(ObjectInfo* entry)
{
    m_objects.pushBack(entry);
    m_collection->m_entriesById.insert(entry->m_id, entry);
}

void ObjectCollection::Category::createObjectFromXML(DBNode& element)
{
    createObjectFromValues(element, ElementValues::of(element));
}

void ObjectCollection::Category::createObjectFromValues(DBNode& element, const ElementValues& values)
{
    // A value that is absent reads as 0.
    const DBValue absent;
    const auto number = [&absent](const DBValue* value) -> const DBValue& {
        return value != nullptr ? *value : absent;
    };
    const uint32_t type = number(values.m_type).getUInt();
    const uint32_t date = static_cast<uint32_t>(number(values.m_date).getInt());
    const uint32_t package = number(values.m_package).getUInt();
    const int32_t group = number(values.m_group).getInt();
    const bool exclusive = number(values.m_exclusive).getBool();
    const DBValue* idValue = values.m_id;

    uint32_t id = idValue != nullptr ? static_cast<uint32_t>(idValue->getInt()) : 0;
    if (idValue != nullptr && m_collection->m_entriesById.contains(id))
        return;
    // An element with an id gets here only when no entry has the id: only one without can collide.
    const auto collides = [this, idValue, &id] {
        return idValue == nullptr && m_collection->findEntry(id, false) != nullptr;
    };
    if (type > 1)
        return;
    // The texts are read from the element, which outlives this call; the entry keeps copies.
    StaticString<32> nameText, iconText;
    ObjectCollection::borrowText(values.m_name, nameText);
    ObjectCollection::borrowText(values.m_icon, iconText);
    const String& name = nameText;
    const String& icon = iconText;

    ObjectInfo* entry = nullptr;
    if (type == 1) {
        if (name.isEmpty())
            return;
        if (collides()) {
            KZ_LOG_INFO("Material ID collision!\r\n");
            id = 0;
        }
        DBNode* definition = element.getFirstChild();
        std::unique_ptr<DBNode> empty(definition == nullptr ? new DBNode() : nullptr);
        entry = createMaterialEntry(name, icon, date, definition != nullptr ? *definition : *empty, id,
                                    static_cast<uint8_t>(package), group, exclusive);
    } else {
        StaticString<32> fileNameText;
        ObjectCollection::borrowText(values.m_fileName, fileNameText);
        const String& fileName = fileNameText;
        if (name.isEmpty() || fileName.isEmpty())
            return;
        if (collides()) {
            KZ_LOG_WARNING("Object ID collision!\r\n");
            id = 0;
        }
        StaticString<32> originalText;
        if (values.m_originalFileName != nullptr)
            ObjectCollection::borrowText(values.m_originalFileName, originalText);
        const String& originalFileName = values.m_originalFileName != nullptr ? originalText : fileName;
        const DBNode* definition = element.getFirstChild();
        const DBNode empty;
        entry = createObjectEntry(name, fileName, originalFileName, icon, date,
                                  definition != nullptr ? *definition : empty, id, static_cast<uint8_t>(package), group,
                                  exclusive);
    }
    if (entry != nullptr)
        entry->m_isNew = 0;
}

ObjectCollection::ObjectInfo* ObjectCollection::Category::createObjectEntry(
    const String& name, const String& fileName, const String& originalFileName, const String& icon, uint32_t date,
    const DBNode& definition, uint32_t id, uint8_t package, int32_t group, bool exclusive)
{
    if (id == 0)
        id = m_collection->generateId();
    String converted;
    const String& objectFile = convertedObjectFile(originalFileName, id, converted) ? converted : fileName;
    std::unique_ptr<ObjectInfo> made(new ObjectInfo());
    made->m_name.set(name, true);
    BaseObject* prototype = makePrototype(made->m_name, objectFile,
                                          [this](ObjectManager* objects, const String& file, const String& marker) {
                                              return m_collection->meshContainerOf(*objects, file, marker);
                                          });
    if (prototype == nullptr)
        return nullptr;

    ObjectInfo* entry = made.release();
    entry->m_category = this;
    entry->m_type = 0;
    entry->m_needsUpdate = 0;
    entry->m_prototype = Ref<ReferenceCounted>::adopt(prototype);
    m_collection->setObjectFileKey(entry->m_filename, objectFile);
    entry->m_originalFilename = originalFileName;
    entry->m_icon = icon;
    entry->m_date = date;
    entry->m_id = id;
    entry->m_isNew = 1;

    forEachMeshObject(prototype, [entry](BaseObject* mesh) {
        PolygonMeshContainer* container = collectionjoins::meshContainerOf(mesh);
        if (container != nullptr && container->getName().getHash() != 0)
            container->setOwnerEntry(entry);
        collectionjoins::markDecalOwner(mesh, entry);
    });

    entry->m_creationDate = creationDateOf(definition);
    static const HashKey variationsKey("variations");
    copyPruned(entry->m_definition, definition, variationsKey, m_collection->m_readArena);
    entry->m_packageId = package;
    entry->m_groupId = group;
    entry->m_exclusive = exclusive ? 1 : 0;
    entry->m_radius = prototype->getBoundingRadius(false);
    file(entry);

    auto setPackage = [package](BaseObject* baked) { collectionjoins::setBakedMeshPackage(baked, package); };
    collectionjoins::forEachObjectOfKind(prototype, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_BAKED_MESH, false, setPackage);
    return entry;
}

ObjectCollection::ObjectInfo* ObjectCollection::Category::createMaterialEntry(
    const String& name, const String& icon, uint32_t date, DBNode& definition, uint32_t id, uint8_t package,
    int32_t group, bool exclusive)
{
    if (id == 0)
        id = m_collection->generateId();
    String materialName;
    materialName.format("%u", id);
    Material* material = materialNamed(materialName);

    if (definition.searchNode(HashKey("creationDate")) == nullptr) {
        auto* stamp = new DBNode("creationDate");
        DBValue value;
        value.setUInt(ObjectCollection::currentCreationDate());
        stamp->addValue(HashKey("value", true), value);
        definition.addChild(stamp);
    }

    auto* entry = new ObjectInfo();
    entry->m_category = this;
    entry->m_type = 1;
    entry->m_needsUpdate = 0;
    entry->m_prototype = Ref<ReferenceCounted>::adopt(material);
    entry->m_name = HashKey(name, true);
    entry->m_filename = HashKey("", true);
    entry->m_icon = icon;
    entry->m_date = date;
    entry->m_id = id;
    entry->m_isNew = 1;
    static const HashKey sourcesKey("sources");
    copyPruned(entry->m_definition, definition, sourcesKey, m_collection->m_readArena);
    entry->m_packageId = package;
    entry->m_groupId = group;
    entry->m_exclusive = exclusive ? 1 : 0;
    entry->m_creationDate = creationDateOf(definition);

    if (material != nullptr) {
        if (material->getExtra().getCount() == 0)
            material->getExtra().setSize(1);
        material->getExtra()[0] = entry;
    }
    collectionjoins::buildMaterial(*m_collection, entry, false);
    file(entry);
    return entry;
}

} // namespace kz::graphics::engine
