#pragma once

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzRef.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSource.h"

#include <cstdint>

namespace kz {
class DBValue;
}

// One recently hit body of the track: how hard it was hit, when, what it touched, and the
// movement sound it plays while it rolls or slides. The track keeps at most 64 of them.
struct ImpactRecord {
    // What the record does about a movement sound.
    enum class Sound : uint8_t {
        Undecided, // decided by the next impact sound
        None,      // the body is too small for one
        Owned,     // `sound` is the record's own source
    };

    // Holds the body and its track root (the root goes back first).
    ImpactRecord(kz::BulletObject* hitBody, kz::BaseObject* trackRoot, float impactLevel, uint32_t hitTick)
        : level(impactLevel), body(hitBody), root(trackRoot), tick(hitTick)
    {
    }
    ~ImpactRecord() { forgetSound(); }
    ImpactRecord(const ImpactRecord&) = delete;
    ImpactRecord& operator=(const ImpactRecord&) = delete;

    // The game data of the body's track root; null once the root has left the track (the track
    // frees the data then), so a record never reads freed data.
    const TrackObjectData* gameData() const { return TrackObjectData::of(root.get()); }

    // Back to undecided; an owned source is deleted.
    void forgetSound()
    {
        if (soundState == Sound::Owned)
            delete sound;
        sound = nullptr;
        soundState = Sound::Undecided;
    }

    float level = 0.0f;
    kz::Ref<kz::BulletObject> body;
    kz::Ref<kz::BaseObject> root;
    uint32_t tick = 0;
    Sound soundState = Sound::Undecided;
    kz::soundsystem::Source* sound = nullptr;
    // The "material" value of what the body touched last, or null.
    const kz::DBValue* material = nullptr;
};
