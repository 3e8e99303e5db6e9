/*
 * Makes effects from the object library, keeps them until their lifetime runs out, and caches the
 * objects of effect files. A live effect is filed twice, in the list that owns it and in a map
 * from its object to its list node; registerEffect and destroyEffect keep the two in step. The
 * per-tick calls walk the list, and update also removes what has expired. The file cache is
 * separate from the effects: clear leaves it alone, and it goes with the manager.
 */
#include "Source/gameplay/track/effects/tEffectManager.h"

#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <memory>
#include <vector>

using kz::BaseObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::SerializedObject;

namespace {

// The read-ahead of effect files.
constexpr int kEffectFileBuffer = 4096;

// createEffect treats a null library like an unknown id.
ObjectCollection* effectLibrary()
{
    return kz::getService<ObjectCollection>();
}

// The path in the form the cache keeps: lower case, '/' for '\\'.
kz::String cachePath(const kz::String& path)
{
    // A null path is taken as the empty string.
    std::string text(path.getData() != nullptr ? path.getData() : "");
    for (char& c : text) {
        // Only the letters A to Z are lowered, whatever the locale; other bytes stay as they are.
        // "Data\Smoke.OBJ" becomes "data/smoke.obj".
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return kz::String(text.c_str());
}

} // namespace

EffectManager::EffectManager(Track* track, TrackRenderer* renderer, ParticleEffectManager* particles)
    : m_track(track), m_renderer(renderer), m_particles(particles)
{
}

EffectManager::~EffectManager()
{
    // The cached objects go back with the cache, after the effects.
    clear();
}

// ---- Creation ----

BaseObject* EffectManager::makeObject(uint32_t id, uint32_t variation)
{
    // The new object's first reference belongs to the caller; makeEffect adopts it.
    auto* object = new SerializedObject();
    object->setObjectById(id, variation, false);
    return object;
}

Effect* EffectManager::makeEffect(const Entry* entry, uint32_t variation)
{
    // This local reference ends with the call. The effect takes its own in its constructor, so the
    // object lives on. The entry must not be null, which both callers check.
    const auto object = kz::Ref<BaseObject>::adopt(makeObject(entry->m_id, variation));
    object->makeDataUnique();
    object->setName(entry->m_name);
    return new Effect(this, object.get()); // the effect holds it now
}

Effect* EffectManager::createEffect(uint32_t objectId, int32_t flag, float value)
{
    ObjectCollection* library = effectLibrary();
    const Entry* entry = library != nullptr ? library->findEntry(objectId, true) : nullptr;
    if (entry == nullptr) {
        KZ_LOG_INFO("Effect %u not found from object collection.\n", objectId);
        return nullptr;
    }
    Effect* effect = makeEffect(entry, static_cast<uint32_t>(flag));
    auto* record = new TrackObjectData();
    record->entry = entry;
    record->objectFactor = value;
    effect->setCreationRecord(record);
    return registerEffect(effect);
}

Effect* EffectManager::createEffectFromEntry(const Entry* entry)
{
    if (entry == nullptr)
        return nullptr;
    return registerEffect(makeEffect(entry, 1));
}

Effect* EffectManager::registerEffect(Effect* effect)
{
    if (effect == nullptr)
        return nullptr;
    BaseObject* object = effect->getObject();
    if (EffectList::Node** filed = m_effects.find(object)) {
        // One list entry per object: the new effect takes the place, the one it displaces would
        // otherwise be left without an owner.
        Effect* displaced = (*filed)->m_value;
        (*filed)->m_value = effect;
        // Registering the same effect again finds itself here and must survive. Otherwise the map
        // needs no change, since the object and its node are the same as before.
        if (displaced != effect)
            delete displaced;
        return effect;
    }
    // The map keeps the list node, so an effect found by its object can be replaced without
    // searching the list.
    m_effects.insert(object, m_effectList.pushBack(effect));
    return effect;
}

// ---- Per tick ----

void EffectManager::update()
{
    // Expired effects are only noted during the walk, because destroyEffect removes the node whose
    // m_next the loop still needs.
    std::vector<EffectList::Node*> collected;
    for (EffectList::Node* node = m_effectList.getHead(); node != nullptr; node = node->m_next)
        if (node->m_value->update())
            collected.push_back(node);
    for (EffectList::Node* node : collected)
        destroyEffect(node);
}

void EffectManager::advance(float seconds)
{
    for (Effect* effect : m_effectList)
        effect->advance(seconds);
}

void EffectManager::updateObjects()
{
    for (Effect* effect : m_effectList)
        effect->updateObject();
}

void EffectManager::destroyEffect(EffectList::Node* node)
{
    Effect* effect = node->m_value;
    // The object is the map's key, so it has to be read before the effect is deleted. Both
    // containers have dropped the effect by the time its destructor calls into the track.
    m_effects.erase(effect->getObject());
    m_effectList.remove(node);
    delete effect;
}

void EffectManager::clear()
{
    // destroyEffect takes the head out of the list, so each pass brings the loop closer to its
    // end.
    while (!m_effectList.isEmpty())
        destroyEffect(m_effectList.getHead());
    m_effects.clear();
}

bool EffectManager::isEffectObject(const BaseObject* object) const
{
    // The map's keys are non-const pointers; the cast serves the lookup alone and the object is
    // not changed.
    return object != nullptr && m_effects.contains(const_cast<BaseObject*>(object));
}

// ---- Effect files ----

BaseObject* EffectManager::getEffectObject(const kz::String& path)
{
    const kz::String normalised = cachePath(path);
    // The key comes from the normalised path, so spellings that differ in case or slashes share
    // one object.
    const uint32_t key = kz::hashNormalisedPath(normalised.getData());
    if (const kz::Ref<BaseObject>* cached = m_objectCache.findValue(key))
        return cached->get();
    BaseObject* object = loadEffectObject(normalised);
    // A failed load is not remembered: the next request for the path tries the file again.
    if (object == nullptr)
        return nullptr;
    // The cache takes over the loader's reference. Callers get a plain pointer without a reference
    // of their own.
    m_objectCache.insert(key, kz::Ref<BaseObject>::adopt(object));
    object->updateTransformMatrix();
    return object;
}

BaseObject* EffectManager::loadEffectObject(const kz::String& path)
{
    const std::unique_ptr<kz::file::File> file = trackdata::openFile(path);
    if (!file)
        return nullptr;
    KZ_LOG_INFO("Loading effect %s\r\n", path.getData());
    // The file stays owned by the pointer above. Locals are destroyed in reverse order, so both
    // streams are gone before the file closes.
    kz::FileInputStream input(file.get(), kz::BaseStream::FLAG_NOT_OWNER);
    kz::CachedInputStream cached(&input, kEffectFileBuffer);
    kz::graphics::engine::ObjectSerializer serializer;
    BaseObject* object = serializer.read(cached, nullptr);
    if (object == nullptr)
        KZ_LOG_WARNING("Effect file %s does not read.\n", path.getData());
    return object;
}
