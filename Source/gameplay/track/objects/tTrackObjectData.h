#pragma once

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"

#include <cstdint>

namespace kz {
class OctreeItem;
}

// The game data of every object the track creates, held in the scene object's game-data slot.
// The track allocates it with the object and frees it when the object leaves the track.
struct TrackObjectData {
    using Entry = kz::graphics::engine::ObjectCollection::ObjectInfo;

    // Bits of flags.
    static constexpr uint16_t FlagDynamic = 0x0001;        // rigid bodies simulated
    static constexpr uint16_t FlagEffectOn = 0x0002;       // an effect object is switched on
    static constexpr uint16_t FlagFollowLine = 0x0004;     // pulled towards the nearest driving line
    static constexpr uint16_t FlagGhosted = 0x0008;        // shown only in the editor views, see-through
    static constexpr uint16_t FlagActive = 0x0010;
    static constexpr uint16_t FlagLooping = 0x0020;        // started at once, animation loops
    static constexpr uint16_t FlagPhysicsOff = 0x0040;     // physics off for the whole object
    static constexpr uint16_t FlagNoActivation = 0x0080;   // never takes part in physics activation
    static constexpr uint16_t FlagContinuousCollision = 0x0400;
    static constexpr uint16_t FlagKeepVelocities = 0x0800; // through a physics reset
    static constexpr uint16_t FlagCreatedByTrack = 0x1000;
    // The active bits that flags and animationFlags keep equal.
    static constexpr uint16_t ActiveBits = FlagEffectOn | FlagActive;
    // The visibility-mode field.
    static constexpr uint16_t VisibilityModeBits = 0x01C0;
    // Bit of animationFlags: the object's animation plays.
    static constexpr uint16_t AnimationPlaying = 0x0010;

    const Entry* entry = nullptr;
    kz::OctreeItem* sceneGroup = nullptr; // the scene group of the object's root once it is added
    uint16_t flags = 0;
    uint16_t animationFlags = 0;
    uint8_t costPhys = 0;
    uint8_t costGfx = 0;
    float defaultHitpoints = 0.0f;
    float hitpoints = 0.0f;
    float runtimeValue = 0.0f; // animation time in seconds
    float buoyancy = 1.0f;
    float objectFactor = 1.0f; // scale of an effector's area force

    // The data of the object, or null when it has none.
    static TrackObjectData* of(const kz::BaseObject* object)
    {
        return object != nullptr ? static_cast<TrackObjectData*>(object->getGameData()) : nullptr;
    }
};
