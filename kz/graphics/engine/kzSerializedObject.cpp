/*
 * Builds the object that a name or id refers to as one child subtree and keeps property overrides,
 * decal containers and a dynamic flag beside it. A new reference comes from a setter, a variation
 * change, clone or read: the old content is released, a builder makes the new one under a
 * per-thread nesting bound, and attachContent hooks it in. Overrides are recorded as a side effect
 * of findProperty and point into the content, so they are dropped with it. write and read share
 * one layout: base record, reference, then tagged blocks closed by a zero byte.
 */
#include "kz/graphics/engine/kzSerializedObject.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace serializedrecord {

// Tags are stored in the stream, so changing a number makes existing records unreadable. Zero also
// closes the override block, where the next count byte would otherwise stand.
constexpr uint8_t kSerTagEnd = 0;
// Accepted by read only; write emits the keyed form.
constexpr uint8_t kSerTagPlainProperties = 1;
constexpr uint8_t kSerTagDecals = 2;
constexpr uint8_t kSerTagDynamic = 3;
constexpr uint8_t kSerTagKeyedProperties = 4;
constexpr int kSerReadAhead = 1024;

SerializedObject::BodyDynamicSetter s_bodyDynamicSetter = nullptr;

// Contents being built on this thread, one inside the other, and whether the bound was reported
// during the outermost build.
thread_local int t_buildDepth = 0;
thread_local bool t_boundReported = false;

// Counts one level of building for as long as it lives, so a builder has to keep it on the stack
// until the nested creation has returned. With the bound at 16, levels entered at depths 0 to 15
// are allowed and one entered at depth 16 is refused.
class BuildLevel {
public:
    BuildLevel() : m_allowed(t_buildDepth < SerializedObject::kMaxContentDepth)
    {
        // Depth 0 means a new outermost build, which may report the bound once more; the builds
        // inside it share that one warning.
        if (t_buildDepth == 0)
            t_boundReported = false;
        // Raised for a refused level too, because the destructor lowers the count unconditionally.
        ++t_buildDepth;
        if (!m_allowed && !t_boundReported) {
            t_boundReported = true;
            KZ_LOG_WARNING("Library objects nested deeper than %d levels; the deeper ones stay empty\n",
                           SerializedObject::kMaxContentDepth);
        }
    }
    ~BuildLevel() { --t_buildDepth; }
    // A copy would lower the count a second time without having raised it.
    BuildLevel(const BuildLevel&) = delete;
    BuildLevel& operator=(const BuildLevel&) = delete;
    bool allowed() const { return m_allowed; }

private:
    bool m_allowed;
};

// A sub-type counts only together with the graphics type, so the same number under another type is
// no match. The object must not be null.
bool isKind(const BaseObject* object, uint8_t subType)
{
    return object->getType() == OBJECT_TYPE_GRAPHICS && object->getSubType() == subType;
}

// Kinds left to answer for the properties of everything below them. Property walks stop here so
// that nested properties are not visited twice.
bool listsItsOwn(const BaseObject* object)
{
    return isKind(object, OBJECT_TYPE_SERIALIZED) || isKind(object, OBJECT_TYPE_BAKED_MESH);
}

// Parent first: the visitor runs on an object before its child count is read.
template <typename Visit>
void forEachInTree(BaseObject* object, Visit&& visit)
{
    visit(object);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        forEachInTree(object->getChild(i), visit);
}

template <typename Visit>
void forEachPostOrder(BaseObject* object, Visit&& visit)
{
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        forEachPostOrder(object->getChild(i), visit);
    visit(object);
}

// The object must not be null, since isKind reads its type.
MeshObject* asMesh(BaseObject* object)
{
    return isKind(object, OBJECT_TYPE_MESH) ? dynamic_cast<MeshObject*>(object) : nullptr;
}

// Unlike asMesh this accepts null, so the result of findChild can be passed straight in.
GraphicsObject* asGraphics(BaseObject* object)
{
    return object != nullptr && object->getType() == OBJECT_TYPE_GRAPHICS ? static_cast<GraphicsObject*>(object)
                                                                          : nullptr;
}

// Can be null; both builders check for that before using it.
ObjectCollection* library()
{
    return getService<ObjectCollection>();
}

// Pre-order search below the object's children for the property; see findProperty.
bool searchProperty(BaseObject* object, uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey,
                    const AnimationValueLink& start)
{
    // Key 0 matches every object, another key only the object with that identifier hash. The link
    // is reset before each try so that a failed lookup in one object leaves nothing behind for the
    // next.
    if (objectKey == 0 || object->getIdentifier().getHash() == objectKey) {
        link = start;
        if (object->findProperty(nameHash, link, 0))
            return true;
        // Without a key this object has just been asked for its whole subtree, so going down would
        // repeat the search. With a key the walk goes on, because the wanted owner may sit deeper
        // inside.
        if (objectKey == 0 && listsItsOwn(object))
            return false;
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        if (searchProperty(object->getChild(i), nameHash, link, objectKey, start))
            return true;
    }
    return false;
}

// Values of a type other than float are read as 32-bit integers. {1, 1, 1} gives true, {1, 0.5}
// stops at the second value with false, and an empty link gives true.
bool valuesAllOne(const AnimationValueLink& link)
{
    for (int32_t i = 0; i < link.m_valueCount; ++i) {
        if (link.m_valueType == AnimationValueLink::VALUE_TYPE_FLOAT) {
            if (static_cast<const float*>(link.m_data)[i] != 1.0f)
                return false;
        } else if (static_cast<const int32_t*>(link.m_data)[i] != 1) {
            return false;
        }
    }
    return true;
}

} // namespace serializedrecord

using namespace serializedrecord;

// Installing a setter does not reach contents already attached; their bodies are told at the next
// setDynamic.
void SerializedObject::setBodyDynamicSetter(BodyDynamicSetter setter)
{
    s_bodyDynamicSetter = setter;
}

SerializedObject::SerializedObject() : GraphicsObject(OBJECT_TYPE_SERIALIZED) {}

SerializedObject::~SerializedObject()
{
    releaseContent();
}

// ---- Content ----

void SerializedObject::releaseContent()
{
    // Containers and overrides go with the outgoing content: each entry's m_data points at values
    // inside it and must not outlive them.
    m_decals.clear();
    delete m_overrides;
    m_overrides = nullptr;
    if (m_content != nullptr)
        removeChild(m_content);
    m_content = nullptr;
}

void SerializedObject::attachContent(BaseObject* content)
{
    // The creator's reference, given back once the child holds its own.
    const auto held = Ref<BaseObject>::adopt(content);
    addChild(content);
    // The content takes over this object's identifier, so a lookup by that identifier also reaches
    // the content. With a zero hash it keeps the one it was built with.
    if (m_identifier.getHash() != 0)
        content->setIdentifier(m_identifier);
    forEachInTree(content, [](BaseObject* object) { object->addFlag(OBJECT_FLAG_INSTANCED); });
    // Has to be set before setDynamic below, which leaves the bodies alone while m_content is
    // null.
    m_content = content;
    content->setVariation(m_variation);
    updateTransformMatrix();
    setRadius(content->getBoundingRadius(false));
    // Done before the write so that the radius of this content does not land in data shared with
    // other objects.
    makeDataUnique();
    m_data->m_boundingRadius = content->getBoundingRadius(false);
    addFlag(OBJECT_FLAG_BOUNDS_VALID);
    // Hands the remembered flag to the new bodies; it may have been set before there was a
    // content, or for the previous one.
    setDynamic((m_flags & OBJECT_FLAG_DYNAMIC_CONTENT) != 0);
    if ((m_flags & OBJECT_FLAG_USER_MARK) != 0)
        forEachInTree(content, [](BaseObject* object) { object->addFlag(OBJECT_FLAG_USER_MARK); });
}

BaseObject* SerializedObject::buildById(uint32_t id, bool option)
{
    // Must span createObject: an entry that holds another serialized object comes back into a
    // builder, and that is how the depth grows.
    BuildLevel level;
    ObjectCollection* collection = library();
    if (!level.allowed() || collection == nullptr)
        return nullptr;
    return collection->createObject(id, m_variation, option);
}

BaseObject* SerializedObject::buildByName(const String& name, bool option)
{
    BuildLevel level;
    if (!level.allowed())
        return nullptr;
    ObjectCollection* collection = library();
    // The library comes first. Once an entry is found its result is final, even null; the file is
    // tried only when the name is not in the library or there is no library.
    ObjectCollection::ObjectInfo* entry =
        collection != nullptr ? collection->getRootCategory()->findObject(HashKey(name).getHash()) : nullptr;
    if (entry != nullptr)
        return collection->createObject(entry->m_id, m_variation, option);

    KZ_LOG_INFO("FAIL OBJECT : %s -> %s\r\n", getName().getName().getData(), name.getData());
    // Owned here, which is why the stream is told not to own it. Declared ahead of the streams, it
    // is destroyed after them.
    std::unique_ptr<file::File> file(
        file::g_fileManager != nullptr ? file::g_fileManager->openFile(name, file::FILE_MODE_READ, false) : nullptr);
    if (file == nullptr) {
        // An empty name stands for no reference, so it fails without a warning.
        if (!name.isEmpty())
            KZ_LOG_WARNING("Cannot find object %s\n", name.getData());
        return nullptr;
    }
    FileInputStream source(file.get(), BaseStream::FLAG_NOT_OWNER);
    CachedInputStream in(&source, kSerReadAhead);
    ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

void SerializedObject::setObject(const String& name, uint32_t variation, bool option)
{
    // With mask 5 in place, the same name with variation 5 returns here, while the same name with
    // variation 0 goes on and rebuilds under mask 5.
    if (name == m_objectName && variation == m_variation)
        return;
    releaseContent();
    // Zero keeps the present mask. Set before building, because the builders pass m_variation on.
    if (variation != 0)
        m_variation = variation;
    const String requested(name); // the caller's text may be this object's own
    if (BaseObject* content = buildByName(requested, option))
        attachContent(content);
    // Stored even when nothing could be built, so that write still gives the reference.
    m_objectName = requested;
    // Name and id exclude each other; a leftover id would win in write, clone and setVariation.
    m_objectId = 0;
}

void SerializedObject::setObjectById(uint32_t id, uint32_t variation, bool option)
{
    if (id == m_objectId && variation == m_variation)
        return;
    releaseContent();
    if (variation != 0)
        m_variation = variation;
    if (BaseObject* content = buildById(id, option))
        attachContent(content);
    m_objectName = "";
    m_objectId = id;
}

void SerializedObject::removeChild(BaseObject* child)
{
    // Cleared here as well as in releaseContent, so that removing the content from outside leaves
    // no dangling pointer.
    if (child != nullptr && child == m_content)
        m_content = nullptr;
    GraphicsObject::removeChild(child);
}

void SerializedObject::setVariation(uint32_t mask)
{
    if (mask == m_variation)
        return;
    m_variation = mask;
    // The same choice as in write: an object with neither id nor name is treated as id 0.
    if (m_objectId != 0 || m_objectName.isEmpty()) {
        const uint32_t id = m_objectId;
        // Cleared so that the setter's early return cannot fire. For id 7 and a new mask of 0,
        // setObjectById(7, 0, true) would otherwise find both values already in place and keep the
        // old content.
        m_objectId = 0;
        setObjectById(id, 0, true);
    } else {
        const String name(m_objectName);
        m_objectName = "";
        setObject(name, 0, true);
    }
}

// ---- Bodies and animation ----

void SerializedObject::setDynamic(bool dynamic)
{
    // The flag is kept even without a content or a setter; attachContent applies it later.
    if (dynamic)
        addFlag(OBJECT_FLAG_DYNAMIC_CONTENT);
    else
        removeFlag(OBJECT_FLAG_DYNAMIC_CONTENT);
    if (m_content == nullptr || s_bodyDynamicSetter == nullptr)
        return;
    forEachInTree(m_content, [dynamic](BaseObject* object) {
        if (object->getType() == OBJECT_TYPE_PHYSICS && object->getSubType() == OBJECT_TYPE_BULLET)
            s_bodyDynamicSetter(object, dynamic);
    });
}

void SerializedObject::animateContent()
{
    if (m_content == nullptr)
        return;
    const float time = m_time;
    // The walk goes into nested contents too, so their containers are also played at this object's
    // time.
    forEachInTree(m_content, [time](BaseObject* object) {
        auto* scene = object->getType() == OBJECT_TYPE_GRAPHICS ? dynamic_cast<SceneObject*>(object) : nullptr;
        if (scene == nullptr || scene->getAnimationControl() == nullptr)
            return;
        for (AnimationContainer* container : scene->getAnimationControl()->getContainers())
            container->animate(time, 1.0f);
    });
}

void SerializedObject::update(float seconds)
{
    updateChildren(seconds);
    if (m_content != nullptr)
        animateContent();
    // Advances even without a content. Starting from 0, steps of 0.5 and 0.25 play at 0 and 0.5
    // and leave the time at 0.75.
    m_time += seconds;
}

// ---- Properties ----

bool SerializedObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey)
{
    if (m_childCount == 0)
        return false;
    const AnimationValueLink start = link;
    bool found = false;
    for (int32_t i = 0; i < m_childCount && !found; ++i)
        found = searchProperty(m_children[i], nameHash, link, objectKey, start);
    if (!found)
        return false;
    // Created at the first successful lookup. A null table therefore means nothing was ever bound,
    // and write then leaves the block out.
    if (m_overrides == nullptr)
        m_overrides = new HashMap<uint32_t, Override>();
    // The sum wraps at 32 bits: 0xFFFFFFFF + 2 gives key 1. The first binding under a key stays.
    const uint32_t key = nameHash + objectKey;
    if (!m_overrides->contains(key)) {
        Override entry;
        entry.m_property = nameHash;
        // Records the object that was actually found, not the key asked for, so a search made with
        // key 0 can later be repeated against that owner.
        entry.m_owner = link.m_owner != nullptr ? link.m_owner->getIdentifier().getHash() : 0;
        entry.m_data = link.m_data;
        m_overrides->insert(key, entry);
    }
    return true;
}

void SerializedObject::listProperties(List<String>& list)
{
    if (m_content == nullptr)
        return;
    for (int32_t i = 0; i < m_childCount; ++i) {
        struct Walk {
            static void run(BaseObject* object, List<String>& out)
            {
                object->listProperties(out);
                if (listsItsOwn(object))
                    return;
                for (int32_t c = 0; c < object->getChildrenCount(); ++c)
                    run(object->getChild(c), out);
            }
        };
        Walk::run(m_children[i], list);
    }
}

bool SerializedObject::writeProperties(OutputStream& stream)
{
    // Looking an entry up may record another one (under the owner's key): the entries are taken
    // first so that the walk never sees the table change under it.
    std::vector<Override> entries;
    if (m_overrides != nullptr) {
        for (auto it = m_overrides->begin(); it.isValid(); it.next())
            entries.push_back(it.getValue());
    }
    ByteWriter out(stream);
    for (const Override& entry : entries) {
        AnimationValueLink link;
        link.prepare();
        // Looked up again because an entry holds neither the type nor the count of its values.
        // Entries that no longer resolve are left out.
        if (!findProperty(entry.m_property, link, entry.m_owner) || link.m_data == nullptr ||
            link.m_valueCount <= 0 || valuesAllOne(link))
            continue;
        // The count is stored in one byte, so 300 values are cut to 255. It cannot be 0 here,
        // which would read as the end of the block.
        const int32_t count = link.m_valueCount > 255 ? 255 : link.m_valueCount;
        out.u8(static_cast<uint8_t>(count)).u32(entry.m_property).u32(entry.m_owner);
        for (int32_t i = 0; i < count; ++i) {
            if (link.m_valueType == AnimationValueLink::VALUE_TYPE_FLOAT)
                out.f32(static_cast<const float*>(link.m_data)[i]);
            else
                out.i32(static_cast<const int32_t*>(link.m_data)[i]);
        }
    }
    out.u8(kSerTagEnd);
    return out.ok();
}

// ---- Decal containers ----

MeshObjectDecalContainer* SerializedObject::getDecalContainer(int32_t index)
{
    // Null means either an index out of range or an empty slot within it.
    return index >= 0 && index < getDecalContainerCount() ? m_decals[static_cast<size_t>(index)].get() : nullptr;
}

void SerializedObject::setDecalContainer(MeshObjectDecalContainer* container, int32_t index)
{
    if (index < 0)
        return;
    // Index 2 on an empty list gives three slots, with 0 and 1 left null.
    if (getDecalContainerCount() <= index)
        m_decals.resize(static_cast<size_t>(index) + 1);
    // Held until the meshes that showed it have moved on.
    const Ref<MeshObjectDecalContainer> old =
        std::exchange(m_decals[static_cast<size_t>(index)], Ref<MeshObjectDecalContainer>(container));
    if (m_content != nullptr) {
        forEachPostOrder(m_content, [&old, container](BaseObject* object) {
            MeshObject* mesh = asMesh(object);
            // Only meshes showing the replaced container are switched. If the slot was empty,
            // these are the meshes that have no container yet.
            if (mesh != nullptr && mesh->getDecalContainer(0) == old.get())
                mesh->setDecalContainer(container, 0);
        });
    }
}

void SerializedObject::createDecalContainer()
{
    std::vector<MeshObjectDecalContainer*> fresh;
    if (m_content != nullptr) {
        forEachInTree(m_content, [&fresh](BaseObject* object) {
            MeshObject* mesh = asMesh(object);
            if (mesh == nullptr)
                return;
            mesh->createDecalContainer();
            MeshObjectDecalContainer* made = mesh->getDecalContainer(0);
            // Meshes may share a container; it is listed once, at the place where the walk first
            // met it.
            if (made != nullptr && std::find(fresh.begin(), fresh.end(), made) == fresh.end())
                fresh.push_back(made);
        });
    }
    // Slots are replaced from the front and the rest cut off: three old and two fresh containers
    // leave two slots. Without a content the list ends up empty.
    const size_t oldCount = m_decals.size();
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (i < oldCount)
            m_decals[i] = Ref<MeshObjectDecalContainer>(fresh[i]);
        else
            m_decals.emplace_back(fresh[i]);
    }
    m_decals.resize(fresh.size());
}

void SerializedObject::shareDecalsWith(SerializedObject* copy)
{
    forEachInTree(this, [copy](BaseObject* object) {
        GraphicsObject* source = asGraphics(object);
        if (source == nullptr)
            return;
        for (int32_t i = 0; i < kMaxSharedDecals; ++i) {
            // The first empty slot ends an object's list, even if later slots are filled.
            MeshObjectDecalContainer* container = source->getDecalContainer(i);
            if (container == nullptr)
                break;
            int32_t at = 0;
            GraphicsObject* target = asGraphics(copy->findChild(object->getIdentifier(), at));
            if (target == nullptr)
                continue;
            int32_t free = 0;
            // Adds behind what the copy's object already has: with slots 0 and 1 taken, the
            // container goes to slot 2. With all 32 taken it is not shared.
            while (free < kMaxSharedDecals && target->getDecalContainer(free) != nullptr)
                ++free;
            if (free < kMaxSharedDecals)
                target->setDecalContainer(container, free);
        }
    });
}

// ---- Copies and records ----

BaseObject* SerializedObject::clone(bool, uint32_t variationMask)
{
    auto* copy = new SerializedObject();
    copy->copyFrom(*this);
    const bool option = (variationMask & OBJECT_VARIATION_OPTION) != 0;
    if (m_objectId != 0)
        copy->setObjectById(m_objectId, 0, option);
    else
        copy->setObject(m_objectName, 0, option);
    copy->m_objectId = m_objectId;
    copy->m_objectName = m_objectName;
    copy->m_time = m_time;
    shareDecalsWith(copy);
    // Needs the copy's content to be built already: the lookup binds the link inside that content
    // and records the override in the copy, then the values are taken from this object's live
    // data.
    if (m_overrides != nullptr) {
        for (auto it = m_overrides->begin(); it.isValid(); it.next()) {
            const Override& entry = it.getValue();
            AnimationValueLink link;
            link.prepare();
            if (entry.m_data == nullptr || !copy->findProperty(entry.m_property, link, entry.m_owner) ||
                link.m_owner == nullptr || link.m_valueCount <= 0)
                continue;
            // Each value takes 4 bytes, float or integer, so three values make 12.
            link.m_owner->setPropertyData(link, entry.m_data, link.m_valueCount * 4);
        }
    }
    return copy;
}

bool SerializedObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    const bool byId = m_objectId != 0 || m_objectName.isEmpty();
    {
        ByteWriter out(stream);
        out.u8(byId ? 1 : 0);
        if (byId)
            out.u32(m_objectId);
        else
            out.string(m_objectName, 4);
        // The table's existence decides, not its entries; if every entry is skipped, the block is
        // just its closing zero.
        if (m_overrides != nullptr)
            out.u8(kSerTagKeyedProperties);
        if (!out.ok())
            return false;
    }
    if (m_overrides != nullptr && !writeProperties(stream))
        return false;
    if (!m_decals.empty()) {
        {
            ByteWriter out(stream);
            out.u8(kSerTagDecals).i32(getDecalContainerCount());
            if (!out.ok())
                return false;
        }
        for (const Ref<MeshObjectDecalContainer>& container : m_decals) {
            {
                ByteWriter out(stream);
                // Empty slots are written as a lone 0 byte, so the count matches the entries that
                // follow.
                out.u8(container != nullptr ? 1 : 0);
                if (!out.ok())
                    return false;
            }
            if (container != nullptr && !container->write(stream))
                return false;
        }
    }
    ByteWriter out(stream);
    out.u8(kSerTagDynamic).u8((m_flags & OBJECT_FLAG_DYNAMIC_CONTENT) != 0 ? 1 : 0).u8(kSerTagEnd);
    return out.ok();
}

bool SerializedObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    if (!in.need(1))
        return false;
    const bool option = (m_variation & OBJECT_VARIATION_OPTION) != 0;
    // The reference is resolved before the blocks, because decals, overrides and the dynamic flag
    // all act on the content it brings in.
    if (in.u8() != 0) {
        if (!in.need(4))
            return false;
        const uint32_t id = in.u32();
        setObjectById(id, m_variation, option);
    } else {
        String name;
        // Must use the same length size of 4 as write; the limit refuses an oversized name.
        if (!in.string(name, 4, kMaxNameLength))
            return false;
        setObject(name, m_variation, option);
    }
    // Blocks are told apart by tag alone, so their order is free. The loop ends at the end tag or
    // at the first failure, which may leave a content already attached.
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == kSerTagEnd)
            return in.ok();
        if (tag == kSerTagDecals) {
            createDecalContainer();
            if (!in.need(4))
                return false;
            // A count of 10 with 6 bytes left is refused before any entry is read.
            const int32_t count = in.i32();
            // Every entry takes at least its presence byte.
            if (count < 0 || count > in.remaining()) {
                KZ_LOG_WARNING("Decal container count %d beyond the %d bytes left\n", int(count), in.remaining());
                return false;
            }
            for (int32_t i = 0; i < count; ++i) {
                if (!in.need(1))
                    return false;
                if (in.u8() == 0)
                    continue;
                if (!makeRef<MeshObjectDecalContainer>()->read(*in.stream()))
                    return false;
            }
        } else if (tag == kSerTagDynamic) {
            if (!in.need(1))
                return false;
            setDynamic(in.u8() != 0);
        } else if (tag == kSerTagPlainProperties || tag == kSerTagKeyedProperties) {
            if (!readProperties(*in.stream(), tag == kSerTagKeyedProperties))
                return false;
        }
    }
}

} // namespace kz::graphics::engine
