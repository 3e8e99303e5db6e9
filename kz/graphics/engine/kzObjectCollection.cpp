#include "kz/graphics/engine/kzObjectCollection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kz/base/kzDBArena.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzSort.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTextureAtlas.h"

namespace kz::graphics::engine {

namespace {

constexpr int32_t kAtlasSlots = 10;

ObjectCollection::PrototypeBodyPreparer g_bodyPreparer = nullptr;

} // namespace

namespace {

// The bytes of a value's text, up to its first NUL within its size (none for null), and whether a
// NUL ends them; false for a value whose text is its conversion.
bool textBytesOf(const DBValue* value, const char*& data, size_t& length, bool& terminated)
{
    data = "";
    length = 0;
    terminated = true;
    if (value == nullptr)
        return true;
    const int type = value->getType();
    const char* bytes = static_cast<const char*>(value->getData());
    if ((type != DB_TYPE_STRING && type != DB_TYPE_BINARY) || bytes == nullptr)
        return false;
    const size_t size = static_cast<size_t>(value->getSize());
    data = bytes;
    const void* end = std::memchr(bytes, 0, size);
    length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - bytes) : size;
    terminated = end != nullptr;
    return true;
}

// The pending elements that hold another pending element below them, sorted by address. Every
// child of an element list that a category read is pending, so a node is pending exactly when its
// parent is one of those lists: the lists alone are looked at.
std::vector<const DBNode*> pendingHolders(const std::vector<ObjectCollection::PendingElement>& pending)
{
    std::vector<const DBNode*> lists;
    const DBNode* lastParent = nullptr;
    for (const ObjectCollection::PendingElement& element : pending) {
        // Elements of one "objects" node follow each other.
        const DBNode* parent = element.m_element->getParent();
        if (parent == lastParent)
            continue;
        lastParent = parent;
        lists.push_back(parent);
    }
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    std::vector<const DBNode*> holders;
    for (const DBNode* list : lists) {
        for (const DBNode* above = list; above != nullptr; above = above->getParent())
            if (above->getParent() != nullptr && std::binary_search(lists.begin(), lists.end(), above->getParent()))
                holders.push_back(above);
    }
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    return holders;
}

} // namespace

const ObjectCollection::Keys& ObjectCollection::readKeys()
{
    static const Keys made;
    return made;
}

int64_t ObjectCollection::creationKeyOf(const DBNode& element)
{
    int64_t key = 0;
    if (const DBNode* date = element.searchNode(readKeys().m_creationDate)) {
        const DBValue* value = date->getValue(readKeys().m_value);
        key = static_cast<uint32_t>(value != nullptr ? value->getInt() : 0);
    }
    if (const DBNode* material = element.searchNode(readKeys().m_material)) {
        const DBValue* tiled = material->getValue(readKeys().m_tiledAtlas);
        const bool tiledAtlas = tiled != nullptr && tiled->getUInt() != 0;
        key += tiledAtlas ? -2147483648LL : -1073741824LL;
    }
    return key;
}

ObjectCollection::ObjectCollection()
    : m_rootCategory(new Category(this, nullptr, String("Root"))), m_atlases(kAtlasSlots)
{
    for (int32_t i = 0; i < kAtlasSlots; ++i)
        m_atlases.pushBack(nullptr);
}

ObjectCollection::~ObjectCollection()
{
    m_idsInCreation.clear();
    m_elements.clear();
    m_elementsById.clear();
    for (int32_t i = m_atlases.getCount() - 1; i >= 0; --i)
        delete m_atlases[i];
    m_atlases.clear();
    while (!m_pendingDocuments.isEmpty())
        delete m_pendingDocuments.popBack().m_root;
    m_entriesById.clear();
    delete m_document;
    m_document = nullptr;
    forgetLastContainer();
    delete m_rootCategory;
}

void ObjectCollection::setPrototypeBodyPreparer(PrototypeBodyPreparer preparer)
{
    g_bodyPreparer = preparer;
}

void ObjectCollection::addPendingDocument(const String& path, DBNode* document)
{
    if (document != nullptr)
        m_pendingDocuments.pushBack(PendingDocument{path, document});
}

void ObjectCollection::readCollection(InputStream& stream, int32_t package)
{
    m_document = loader().load(&stream);
    if (m_document != nullptr) {
        m_readArena = DBArena::create();
        std::vector<PendingElement> pending;
        DBNode* categories = m_document->searchNode(HashKey("categories"));
        if (categories != nullptr && categories->getFirstChild() != nullptr)
            m_rootCategory->readCategoryNode(*categories->getFirstChild(), pending);
        createPendingElements(pending);
    }
    // One walk over the entries finds what the atlas sections and the tiling place.
    AtlasParts parts;
    m_rootCategory->collectAtlasParts(parts, false, static_cast<uint8_t>(package & 0xFF));
    if (m_document != nullptr)
        applyAtlasSections(*m_document, parts);
    applyTiling(parts);
    loadBakedMeshes(package);
    preparePrototypes(package);
    finishRead();
}

DBLoader& ObjectCollection::loader()
{
    if (m_loader == nullptr)
        m_loader = std::make_unique<DBLoader>();
    return *m_loader;
}

void ObjectCollection::createPendingElements(std::vector<PendingElement>& pending)
{
    const auto count = static_cast<int32_t>(pending.size());
    // Taken in file order, where the elements of one "objects" node follow each other.
    const std::vector<const DBNode*> holders = pendingHolders(pending);
    // An element that holds others copies them into its definition, marks included.
    if (!holders.empty())
        markCategories(pending);
    // The creation order: the keys are sorted with the places of their elements, not the elements
    // themselves (a comparison sort orders both alike).
    struct Turn {
        int64_t m_key;
        size_t m_pending;
    };
    std::vector<Turn> turns(pending.size());
    for (size_t i = 0; i < pending.size(); ++i)
        turns[i] = Turn{pending[i].m_key, i};
    kz::sort(turns.data(), count, [](const Turn& a, const Turn& b) { return a.m_key < b.m_key; });

    // An element may hold other pending elements (an "objects" node read as a category inside an
    // object element): each is taken out of the document in its turn, and one that holds others
    // is deleted only once every one has had its turn. The others go at once, while their memory
    // is still at hand.
    std::vector<DBNode*> held;
    for (const Turn& turn : turns) {
        const PendingElement& pendingElement = pending[turn.m_pending];
        DBNode* element = pendingElement.m_element;
        createFromElement(*element, pendingElement.m_values);
        // Never made on demand from here on: the element is deleted below. (A later element of
        // the same id is not found on demand either: ids map to their first element only.)
        m_elements[static_cast<size_t>(pendingElement.m_index)].m_element = nullptr;
        if (DBNode* parent = element->getParent())
            parent->removeChild(element);
        if (std::binary_search(holders.begin(), holders.end(), element))
            held.push_back(element);
        else
            delete element;
    }
    for (DBNode* element : held)
        delete element;
}

void ObjectCollection::markCategories(const std::vector<PendingElement>& pending)
{
    // The value is read back by its hash only, while the document lives: no name is kept.
    const HashKey categoryKey(readKeys().m_category.getHash());
    for (const PendingElement& element : pending)
        element.m_element->addValue(categoryKey, *element.m_values.m_category);
}

void ObjectCollection::createFromElement(DBNode& element)
{
    createFromElement(element, ElementValues::of(element));
}

void ObjectCollection::createFromElement(DBNode& element, const ElementValues& values)
{
    // A prototype that refers back to its own entry, directly or through others, does not make the
    // entry a second time while it is being made: a cycle of entries ends here.
    const DBValue* idValue = values.m_id;
    const uint32_t id = idValue != nullptr ? static_cast<uint32_t>(idValue->getInt()) : 0;
    if (idValue != nullptr) {
        if (std::find(m_idsInCreation.begin(), m_idsInCreation.end(), id) != m_idsInCreation.end())
            return;
        m_idsInCreation.push_back(id);
    }
    Category* category = categoryOfPath(values.m_category);
    if (category != nullptr)
        category->createObjectFromValues(element, values);
    if (idValue != nullptr)
        m_idsInCreation.pop_back();
}

void ObjectCollection::loadBakedMeshes(int32_t package)
{
    std::unique_ptr<ObjectList> baked(new ObjectList);
    m_rootCategory->collectPrototypeObjects(*baked, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_BAKED_MESH);
    for (int32_t i = 0; i < baked->getCount(); ++i) {
        if (static_cast<int32_t>(collectionjoins::getBakedMeshPackage((*baked)[i])) == package)
            collectionjoins::loadBakedMesh((*baked)[i]);
    }
}

void ObjectCollection::preparePrototypes(int32_t package)
{
    for (auto it = m_entriesById.begin(); it.isValid(); it.next()) {
        ObjectInfo* entry = it.getValue();
        BaseObject* prototype = entry->getPrototypeObject();
        if (static_cast<int32_t>(entry->m_packageId) == package && prototype != nullptr)
            preparePrototype(prototype);
    }
}

void ObjectCollection::preparePrototype(BaseObject* prototype)
{
    auto prepare = [](BaseObject* body) {
        if (g_bodyPreparer != nullptr)
            g_bodyPreparer(body);
    };
    prototype->updateTransformMatrix();
    // Only the outermost rigid bodies: the inner ones are parts of their compounds.
    collectionjoins::forEachObjectOfKind(prototype, OBJECT_TYPE_PHYSICS, OBJECT_TYPE_BULLET, true, prepare);
}

void ObjectCollection::finishRead()
{
    DBNode* document = m_document;
    m_document = nullptr;
    // A map sized for a large file goes back to its smallest size.
    m_elements = std::vector<ElementRecord>();
    m_elementsById = HashMap<uint32_t, int32_t>();
    m_elementsMapped = false;
    m_categoryPaths.clear();
    forgetLastContainer();
    if (m_readArena != nullptr)
        m_readArena->release();
    m_readArena = nullptr;
    delete document;
}

ObjectCollection::ObjectInfo* ObjectCollection::findEntry(uint32_t id, bool createOnDemand)
{
    const int32_t depth = ++m_lookupDepth;
    if (!m_entriesById.contains(id) && createOnDemand && depth == 1) {
        --m_lookupDepth;
        loadOnDemand(id);
        ++m_lookupDepth;
    }
    --m_lookupDepth;
    ObjectInfo* const* entry = m_entriesById.find(id);
    return entry != nullptr ? *entry : nullptr;
}

void ObjectCollection::loadOnDemand(uint32_t id)
{
    if (m_document != nullptr) {
        if (const ElementRecord* pendingRecord = pendingElementOf(id)) {
            const ElementRecord record = *pendingRecord;
            ElementValues values = ElementValues::of(*record.m_element);
            values.m_category = record.m_category;
            createFromElement(*record.m_element, values);
        }
        return;
    }
    auto* node = m_pendingDocuments.getHead();
    while (node != nullptr) {
        auto* next = node->m_next;
        DBNode* element = node->m_value.m_root->getFirstChild();
        const DBValue* elementId = element != nullptr ? element->getValue(readKeys().m_id) : nullptr;
        if (elementId != nullptr && static_cast<uint32_t>(elementId->getInt()) == id) {
            createFromElement(*element);
            delete node->m_value.m_root;
            m_pendingDocuments.remove(node);
        }
        node = next;
    }
}

const ObjectCollection::ElementRecord* ObjectCollection::pendingElementOf(uint32_t id)
{
    if (!m_elementsMapped) {
        m_elementsMapped = true;
        using IndexMap = HashMap<uint32_t, int32_t>;
        m_elementsById = IndexMap(IndexMap::sizeClassFor(static_cast<int>(m_elements.size())));
        for (size_t i = 0; i < m_elements.size(); ++i) {
            const ElementRecord& record = m_elements[i];
            if (record.m_hasId && !m_elementsById.contains(record.m_id))
                m_elementsById.insert(record.m_id, static_cast<int32_t>(i));
        }
    }
    const int32_t* index = m_elementsById.find(id);
    if (index == nullptr)
        return nullptr;
    const ElementRecord& record = m_elements[static_cast<size_t>(*index)];
    return record.m_element != nullptr ? &record : nullptr;
}

String ObjectCollection::textOf(const DBNode& node, const char* key)
{
    return textOf(node.getValue(HashKey(key)));
}

String ObjectCollection::textOf(const DBValue* value)
{
    const char* data = nullptr;
    size_t length = 0;
    bool terminated = true;
    if (!textBytesOf(value, data, length, terminated))
        return String(value->toString());
    // The stored text need not end within its size.
    return terminated ? String(data) : String(std::string(data, length).c_str());
}

void ObjectCollection::borrowText(const DBValue* value, String& text)
{
    const char* data = nullptr;
    size_t length = 0;
    bool terminated = true;
    if (!textBytesOf(value, data, length, terminated)) {
        // A number's text, made in the value's own short string: nothing is allocated for it in
        // a string with room for it.
        text = value->toString();
        return;
    }
    if (terminated && length > 0 && length <= 0xFFFF) {
        // Only read through a const String: the value's bytes are never written.
        text.useText(const_cast<char*>(data), static_cast<uint16_t>(length));
        return;
    }
    text = textOf(value);
}

ObjectCollection::Category* ObjectCollection::categoryOfPath(const DBValue* path)
{
    const char* data = nullptr;
    size_t length = 0;
    bool terminated = true;
    if (m_lastCategory != nullptr && textBytesOf(path, data, length, terminated) &&
        length == static_cast<size_t>(m_lastCategoryPath.getLength()) &&
        std::memcmp(data, m_lastCategoryPath.getData(), length) == 0)
        return m_lastCategory;
    const String text = textOf(path);
    m_lastCategory = m_rootCategory->findOrCreatePath(text, true);
    m_lastCategoryPath = text;
    return m_lastCategory;
}

uint32_t ObjectCollection::currentCreationDate()
{
    const platform::os::LocalTime& local = time::updateLocalTime()->getLocal();
    return encodeCreationDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec);
}

uint32_t ObjectCollection::encodeCreationDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                              int32_t second)
{
    const auto byte = [](int32_t value) { return static_cast<uint32_t>(static_cast<uint8_t>(value)); };
    uint32_t value = 12u * static_cast<uint32_t>(year - 2000) + byte(month);
    value = value * 32u + byte(day);
    value = value * 24u + byte(hour);
    value = value * 60u + byte(minute);
    return value * 60u + byte(second);
}

} // namespace kz::graphics::engine
