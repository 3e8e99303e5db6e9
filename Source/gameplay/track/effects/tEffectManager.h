#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzObjectCollection.h"

#include <cstdint>

class Effect;
class ParticleEffectManager;
class Track;
class TrackRenderer;

namespace kz {
class BaseObject;
}

// The short-lived visual effects of a running track (water splashes, smoke puffs, bail-outs,
// damage and the effects of breaking objects) and the cache of effect object files. Owned by the
// track, which updates and advances it once a tick on the thread that ticks the track, without
// locks; the effects' objects take their poses between frames (updateObjects), where no row
// reads them.
class EffectManager {
public:
    using Entry = kz::graphics::engine::ObjectCollection::ObjectInfo;
    using EffectList = kz::List<Effect*>;

    // The renderer's data and the particle system are kept for the effects that need them; either
    // may be null.
    EffectManager(Track* track, TrackRenderer* renderer, ParticleEffectManager* particles);
    // Destroys the live effects and releases every cached object.
    ~EffectManager();

    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // A new effect of the library object with the id: the flag is the object's variation, the
    // value goes into the object's creation record with the library entry. Null, with a log line,
    // when the library has no such id. The caller places the effect.
    Effect* createEffect(uint32_t objectId, int32_t flag, float value);
    // The same for a library entry at hand, variation 1, without a creation record; null without
    // a log line when there is no entry.
    Effect* createEffectFromEntry(const Entry* entry);
    // Files a new effect behind the others. When an effect of the same object is filed already,
    // its place goes to the new one and the old one is destroyed. Returns the effect.
    Effect* registerEffect(Effect* effect);

    // Places, shows and collects: each effect in creation order applies a changed transform and
    // is handed to the track the first time; those whose lifetime has run out are then removed.
    void update();
    // Ages each effect by the step; the age before it is the one its animations play next.
    void advance(float seconds);
    // Each effect advanced since the last call plays its animations at that age, then its shown
    // object updates by the steps since and takes its transforms.
    void updateObjects();
    // Destroys every effect.
    void clear();

    // The object tree of an effect file, loaded once and kept until the manager goes: the path is
    // taken in lower case with '/' for '\\'. Null when there is no such file or it does not read.
    kz::BaseObject* getEffectObject(const kz::String& path);

    // Whether the object is the object of a live effect.
    bool isEffectObject(const kz::BaseObject* object) const;

    Track* getTrack() const { return m_track; }
    TrackRenderer* getRenderer() const { return m_renderer; }
    ParticleEffectManager* getParticles() const { return m_particles; }
    const EffectList& getEffects() const { return m_effectList; }
    int32_t getEffectCount() const { return m_effectList.getCount(); }
    int32_t getMapCapacity() const { return m_effects.getCapacity(); }
    int32_t getCachedObjectCount() const { return m_objectCache.getCount(); }

private:
    // A serialized object of the library id and variation, null when it cannot be made.
    static kz::BaseObject* makeObject(uint32_t id, uint32_t variation);
    Effect* makeEffect(const Entry* entry, uint32_t variation);
    void destroyEffect(EffectList::Node* node);
    kz::BaseObject* loadEffectObject(const kz::String& path);

    Track* m_track;                     // view
    TrackRenderer* m_renderer;          // view
    ParticleEffectManager* m_particles; // view
    kz::BucketHashMap<uint32_t, kz::Ref<kz::BaseObject>> m_objectCache{1};
    kz::HashMap<kz::BaseObject*, EffectList::Node*> m_effects;
    EffectList m_effectList; // owns the effects
};
