#pragma once

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"

#include <cstdint>

class Track;
class TriggerSystemManager;

// Which property ids an object supports: the table the property sheet reads for every member
// before it builds its widgets. The decision reads the object's definition (type, flags and data
// node), its place in the scene, the track's managers, its trigger-system node and the current
// values of the few properties that switch others on.
class ObjectPropertySupport {
public:
    // Support states. Only Supported counts; Absent is written only for OBJECT_PROPERTY_ID_COLOR
    // when the definition has no "color0".
    enum State : int32_t { Absent = 0, Supported = 1, Unsupported = 2 };
    static constexpr int32_t kIdCount = OBJECT_PROPERTY_ID_COUNT;

    // Writes the object's states into the caller's table of kIdCount entries, which the caller has
    // preset to Unsupported; ids no rule touches keep the preset. The rules that read the track's
    // managers or the trigger system read the ones given (either may be null: none).
    static void getSupportedProperties(kz::BaseObject* object, int32_t* states, Track* track,
                                       TriggerSystemManager* triggers);
    // The same with the game's track and trigger system, as the property sheet sees them.
    static void getSupportedProperties(kz::BaseObject* object, int32_t* states);
    // The state of one id, from a table of its own.
    static int32_t getPropertySupport(kz::BaseObject* object, int32_t propertyId, Track* track,
                                      TriggerSystemManager* triggers);
    static int32_t getPropertySupport(kz::BaseObject* object, int32_t propertyId);
    // The part that depends on the definition alone: its switches, variations, kind, flags and
    // hit points.
    static void getDefinitionSupport(const TrackObjectData::Entry& definition, uint32_t variation, int32_t* states);
    // Presets every entry of the table to Unsupported.
    static void preset(int32_t* states);
};
