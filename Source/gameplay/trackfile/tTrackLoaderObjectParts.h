#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzColor.h"

#include <cstddef>
#include <cstdint>

class Track;

namespace kz {
class BaseObject;
}

// What the object chunk readers of every version share: the library types they treat apart, the
// entry flags they look at and how a light record reaches the lights under an object.
namespace track_loader_objects {

// The version the object chunk is written in ("OBJX").
constexpr char kCurrentObjectVersion = 'X';
// Entry kind flags.
constexpr uint32_t kKindSwitchable = 0x2000;
constexpr uint32_t kKindFixedLightRadius = 0x0400;
constexpr float kDegreesToRadians = 0.0174532924f;

template <size_t N>
bool isOneOf(uint32_t type, const uint32_t (&types)[N])
{
    for (const uint32_t t : types)
        if (t == type)
            return true;
    return false;
}

// The kind flags of the object's library entry; 0 without one.
uint32_t entryFlags(const kz::BaseObject* object);

// The game flags as the current object chunk leaves them on a made object: the stored word, the
// bodies made dynamic or switched off, then a switchable type switched on or off by its effect
// bit (files of version S and before also drop its ghosted bit) while every other type is marked
// looping, as its creation marks it.
void applyStoredFlags(Track& track, kz::BaseObject* object, uint16_t flags, char version);

struct LightRecord {
    bool enabled = false;
    float intensity = 0.0f;
    kz::Color colour;
    uint8_t cutoffDegrees = 0;
    float range = 0.0f;
    bool shadows = false;
    // Records without an intensity turn the light's intensity on or off and leave its enabled
    // value; records without shadows leave the light's own.
    bool hasIntensity = true;
    bool hasShadows = true;
};

// Every light under the object gets the record's values.
void applyLightRecord(kz::BaseObject* object, const LightRecord& record, bool setRadius);

} // namespace track_loader_objects
