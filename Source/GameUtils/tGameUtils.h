#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectColors.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

namespace kz {
class BaseObject;
struct ObjectList;
namespace graphics {
class Material;
namespace engine {
class ObjectCollection;
}
} // namespace graphics
} // namespace kz

// Gameplay functions shared by the track, the editor, the garage and the menus.
class GameUtils {
public:
    // Hue (0..1 is one full turn), saturation and value.
    struct Hsv {
        float h = 0.0f;
        float s = 0.0f;
        float v = 0.0f;
    };

    // Value is clamped to at most 1; a hue below 0 or of 7/6 and above gives black. Alpha is 1.
    static kz::Color hsvToRgb(const Hsv& hsv);
    // Alpha is ignored; a grey or black colour has hue 0.
    static Hsv rgbToHsv(const kz::Color& color);

    struct Rgb {
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
    };
    // 16-bit colours: red in bits 11-15, green in bits 5-10, blue in bits 0-4. Full intensity
    // reads back as 248/255 (red, blue) and 252/255 (green).
    static Rgb colorFromRGB565(std::uint16_t value);
    // Components 0..255.
    static std::uint16_t packRGB565(int red, int green, int blue);
    // Components 0..1, truncated to bytes; values outside are held to the range.
    static std::uint16_t colorToRGB565(const kz::Color& color);
    // Every component within (b - 0.001, b + 0.001).
    static bool colorsEqual(const kz::Color& a, const kz::Color& b);

    // --- Colour sets -----------------------------------------------------------------------
    // Colours are the material parameters "color" (slot 0), "color2" (slot 1) and "color<n+1>";
    // a part number names the mesh parts by their name hash, 0 the object itself.

    // The "color" and "color2" of a mesh or baked mesh. False when it has neither.
    static bool getMeshColorSet(kz::BaseObject* object, ObjectColorSet& set);
    // Blends the object's own colours towards the set by the factor; unchanged colours are not
    // written.
    static void applyMeshColorSet(kz::BaseObject* object, const ObjectColorSet& set, float factor);
    // Blends the colours of the record's part towards the record's colours where they differ.
    static void applyColorRecord(kz::BaseObject* object, const ObjectColorRecord& record, float factor);
    static void applyObjectColors(kz::BaseObject* object, const ObjectColorList& list, float factor);
    // Appends one record per coloured mesh of the tree, in tree order. True when any was added.
    static bool collectObjectColors(kz::BaseObject* object, ObjectColorList& list, bool useStored);
    // Recolours the target's meshes from the source records: by equal part number, else by
    // position (the last record for the rest); slots take colours of the same slot index.
    static void transferObjectColors(kz::BaseObject* target, const ObjectColorList& source);
    static void copyObjectColors(kz::BaseObject* source, kz::BaseObject* target);
    // Blends "color" and "color2" of every mesh and baked mesh of the tree towards the colour.
    static void blendObjectColor(kz::BaseObject* object, const kz::Color& color, float factor);
    // Blends "color" towards first and "color2" towards second on every mesh of the tree.
    static void blendMeshColors(kz::BaseObject* object, const kz::Color& first, const kz::Color& second,
                                float factor);
    // The colour of the slot on the first mesh of the part. False when none has it.
    static bool getObjectColor(kz::BaseObject* object, uint32_t partNumber, uint8_t slotIndex, kz::Color& color);
    // Blends the red, green and blue of the own "color" value of every mesh and baked mesh of
    // the tree that has own values towards the colour, by the colour's alpha as the weight; the
    // own alpha stays. Meshes without own values are left alone.
    static void blendInstanceColor(kz::BaseObject* object, const kz::Color& colorWithWeight);

    // Assigns the object definition keys (tObjectKeys.h) and fills the stored property-id
    // table. The track world calls it once at start; calling it again assigns the same values.
    static void initObjectKeys();

    // --- Scene objects ---------------------------------------------------------------------

    // What classifyObjectChain finds an object to be part of.
    enum ObjectChain { ChainTrackObject = 0, ChainBike = 1, ChainRider = 2 };

    // The object without parent at the top of the object's chain.
    static kz::BaseObject* getRootObject(kz::BaseObject* object);
    // The outermost rigid body among the object and its ancestors, or null.
    static kz::BaseObject* findOutermostRigidBody(kz::BaseObject* object);
    // Bike or rider part when the chain's root is named "SceneObject" and the object or an
    // ancestor is named "BikeDummy" or "RiderDummy" (the nearest counts); else a track object.
    static int classifyObjectChain(kz::BaseObject* object);
    // Whether the root of the object's chain is named "SceneObject".
    static bool isBaseWorldObject(kz::BaseObject* object);

    static void setFlag32(uint32_t& word, bool set, uint32_t mask);
    static void setFlag16(uint16_t& word, bool set, uint16_t mask);
    // setFlag32 on the first 32-bit word of a record; nothing for null.
    static void setRecordFlag(uint32_t* record, bool set, uint32_t mask);
    // Sets or clears the mark (object flag 0x0001, which the engine reads as "bounds valid") on
    // the object and every descendant. Glue groups clear it while they recompute their centre.
    static void setMarkedRecursive(kz::BaseObject* object, bool marked);
    // Halves round away from zero exactly; saturates outside the 32-bit range, NaN gives 0.
    static int roundToInt(float x);

    static void setHideFlag(kz::BaseObject* object, bool hidden);
    // A mesh or a billboard set.
    static bool isMeshOrBillboardSet(const kz::BaseObject* object);
    // Clear (visible) or set the hide flag of the tree's meshes and billboard sets, lights,
    // particle emitters, or every object.
    static void setObjectMeshesVisible(kz::BaseObject* object, bool visible);
    static void setLightsVisible(kz::BaseObject* object, bool visible);
    static void setEmittersVisible(kz::BaseObject* object, bool visible);
    static void setTreeVisible(kz::BaseObject* object, bool visible);

    // Releases every sound source of the tree's sound objects.
    static void stopSounds(kz::BaseObject* object);
    // Over the object and its descendants: meshes and billboard sets shown or hidden, particle
    // emitters run or paused, rigid bodies' physics switched (setPhysicsEnabledRecursive).
    static void setPartsVisible(kz::BaseObject* object, bool showMeshes, bool runEmitters, bool physics);

    // Appends the tree's rigid bodies of the variation mask that are not nested: a body is left
    // out when an ancestor is a rigid body and either the queried object has no parent or that
    // ancestor has one. Returns the number appended; 0 for null.
    static int32_t collectPhysicsObjects(kz::BaseObject* object, kz::ObjectList& list, uint32_t variationMask);

    // Switches a rigid body's contact response and the enabled state of its shape description
    // (children included), keeping its motion. Nothing when the body is already in that state or
    // the object is not a rigid body.
    static void setPhysicsEnabled(kz::BaseObject* object, bool enable);
    // setPhysicsEnabled on every rigid body below the object, then on the object itself.
    static void setPhysicsEnabledRecursive(kz::BaseObject* object, bool enable);
    // The tree's bodies that may be frozen (option DynamicAuthored): enabled, they are neither
    // static nor without contact response and fall with the world's gravity; disabled, the
    // opposite with zero gravity.
    static void setSwitchableBodiesEnabled(kz::BaseObject* object, bool enable);
    // Continuous collision of a rigid body: swept-sphere radius 0.2 x its radius and motion
    // threshold the radius; both 0 when disabled.
    static void setContinuousCollision(kz::BaseObject* object, bool enable);

    // Whether a library type id is one of the four water volumes.
    static bool isWaterType(uint32_t typeId);
    // Where a placed object stands: group roots and water volumes by their own place, other
    // objects by the mean of their outermost bodies (local or world positions), else the local
    // position.
    static kz::Vector3<float> getObjectPosition(kz::BaseObject* object, bool local);
    // The same for an object whose definition's type id is given (what the one above reads from
    // the object's track data).
    static kz::Vector3<float> getObjectPosition(kz::BaseObject* object, uint32_t definitionType, bool local);
    // The mean position of the object's outermost bodies (world position without bodies); with
    // originOnly, less their mean local position turned back by the object's world rotation.
    static kz::Vector3<float> getBodiesPosition(kz::BaseObject* object, bool originOnly);
    // The first outermost body's rotation, else the object's local rotation.
    static kz::Quaternion<float> getObjectOrientation(kz::BaseObject* object);
    // The rotation of an object at `from` that faces `to` (its z axis towards the point, its y
    // axis as near to world up as the direction allows), turned about that direction by the
    // angle (the Euler rotation (0, angle, 0)). Identity turned by the angle when the points meet.
    static kz::Quaternion<float> lookAt(const kz::Vector3<float>& from, const kz::Vector3<float>& to, float angle);
    // lookAt between the world positions of two objects.
    static kz::Quaternion<float> lookAtObject(kz::BaseObject* from, kz::BaseObject* to, float angle);
    // The offset turned about the vertical by the angle from heading `from` to heading `to`
    // (headings in the ground plane as (x, z)): what keeps a point beside a driving line where
    // it was when the line turns.
    static kz::Vector3<float> turnOffsetByHeading(const kz::Vector3<float>& offset, const kz::Vector2<float>& from,
                                                  const kz::Vector2<float>& to);
    // The radius the object groups use for their bounds.
    static float getObjectRadius(kz::BaseObject* object);

    // Loads, through their budget cache, the meshes of every layer of the tree's mesh objects.
    static void touchMeshResources(kz::BaseObject* object);
    // Writes x as the fourth own value of every mesh and baked mesh of the tree, making the own
    // values first where missing.
    static void setMeshInstanceValue3(kz::BaseObject* object, float x);
    // Drops the own values of the tree's meshes whose own values are all 1.0.
    static void dropNeutralInstanceSets(kz::BaseObject* object);
    // Deletes the object the holder owns, if any, and empties the holder.
    template <typename T>
    static void deleteOwned(T*& held)
    {
        T* object = held;
        held = nullptr;
        delete object;
    }

    // --- Ghost transparency ----------------------------------------------------------------
    // Every library material whose shader's name contains "ghost" is the see-through stand-in of
    // the materials with the same ghost key (the numbers of their textures and shader).

    // Files the ghost materials of the object library (service) in the process-wide map.
    static void buildGhostMaterialMap();
    static void buildGhostMaterialMap(kz::graphics::engine::ObjectCollection& collection);
    // Null without a shader; the ghost material of the material's key, or the material itself.
    static kz::graphics::Material* findGhostMaterial(kz::graphics::Material* material);
    // Adds (transparent) or removes the see-through copies of the tree's meshes; the copies'
    // materials get the visibility as their colour alpha. A placed object must have a
    // "visibility" value and no cleared "gameVisibilityFlag" bit 0.
    static void setObjectTransparency(kz::BaseObject* object, bool transparent, float visibility);

    // The rotation that looks along to - from (along x when they are equal), with y up, turned
    // first by the angle about the vertical.
    static kz::Quaternion<float> lookRotation(const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                                              float angle);
    // lookRotation between the world positions of two objects.
    static kz::Quaternion<float> lookRotationBetween(kz::BaseObject* a, kz::BaseObject* b, float angle);
    // As lookRotation from a to b with the given up vector (another axis when the direction
    // lies along it) and no turn.
    static kz::Quaternion<float> lookRotationWithUp(kz::BaseObject* a, kz::BaseObject* b, float upX, float upY,
                                                    float upZ);

    // Game flags of a placed track object (its TrackObjectData::flags).
    static constexpr uint16_t kTrackFlagGhosted = 0x0008;
    static constexpr uint16_t kTrackFlagPhysicsOff = 0x0040;
    static constexpr uint16_t kVisibilityModeMask = 0x01C0;
    // The visibility mode that gives an object its type's default flags.
    static constexpr int kVisibilityModeDefault = 0;
    // Definition types whose default visibility mode is decided by type.

    // The game flags after setting visibility mode 1, 2 or 3, or (any other mode) the default of
    // the object's type: physics off when the object is ghosted or, for other types, when the
    // first rigid body of its definition's template has physics disabled. A group root without
    // children always has physics off.
    static uint16_t visibilityModeFlags(uint16_t flags, int mode, uint32_t typeId, bool firstBodyPhysicsOff,
                                        bool hasChildren);

    // --- Placed track objects (objects with TrackObjectData) ------------------------------
    // These, getObjectPosition without a type, getObjectRadius and the ghost transparency read the
    // track's object data: their files count as the world's, and no base file calls them.

    // The nearest object, from this one up, that has a parent and is a serialized object with
    // track data: the placed object that owns a part. The root when none is; a root itself.
    static kz::BaseObject* getTrackObjectRoot(kz::BaseObject* object);
    // The object itself when the other is named "SceneObject", else its track-object root.
    static kz::BaseObject* resolveContactObject(kz::BaseObject* object, kz::BaseObject* other);
    // Sets or clears the active bits, resets the animation time, and shows or hides the
    // object's emitters and lights. Nothing for an object without track data.
    static void setObjectActive(kz::BaseObject* object, bool active);
    // Writes visibilityModeFlags into the object's track data: through Track::modifyObject when
    // throughTrack is set, else directly. updateGlueGroup: the glue group holding the object or
    // its parent recomputes its centre (keyed by the object when it has a parent).
    static void setObjectVisibilityMode(kz::BaseObject* object, int mode, bool updateGlueGroup, bool throughTrack);
    // The type id of the object's definition, 0 without track data or definition.
    static uint32_t definitionTypeOf(const kz::BaseObject* object);
    // Whether the object's definition lets it take part in physics.
    static bool isPhysicsEnabledObject(kz::BaseObject* object);

    // --- Game time -------------------------------------------------------------------------
    // Game seconds count whole seconds since 2000-09-26 00:00:00 UTC. File times count 100 ns
    // intervals since 1601-01-01 00:00:00 UTC.

    // A calendar time in UTC (or local time where a function says so).
    struct SystemTime {
        std::uint16_t year = 0;
        std::uint16_t month = 0;     // 1-12
        std::uint16_t dayOfWeek = 0; // 0 Sunday - 6 Saturday; ignored on input
        std::uint16_t day = 0;       // 1-31
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t milliseconds = 0;
    };

    // The current wall-clock time as game seconds (floored).
    static std::uint64_t getCurrentTimeSeconds();
    static std::uint64_t systemTimeToGameSeconds(const SystemTime& time);
    // False for a moment that cannot be represented.
    static bool gameSecondsToSystemTime(std::uint32_t seconds, SystemTime& time);
    // False for fields out of range (years 1601-30827, a real day of the month).
    static bool systemTimeToFileTime(const SystemTime& time, std::uint64_t& fileTime);
    // As above; 0 for fields out of range.
    static std::uint64_t systemTimeToFileTime(const SystemTime& time);
    // False for file times of 2^63 and above.
    static bool fileTimeToSystemTime(std::uint64_t fileTime, SystemTime& time);
    static bool fileTimeToSystemTime(std::uint32_t low, std::uint32_t high, SystemTime& time);
    static void getSystemTime(SystemTime& time);
    static std::uint64_t getCurrentFileTime();
    // The local calendar date of the moment as year x 10000 + month x 100 + day, 0 on failure.
    static std::int32_t gameSecondsToLocalDateNumber(std::uint32_t seconds);

    // 60 Hz ticks to milliseconds: whole seconds are exact, the remainder is truncated (59
    // ticks give 983). The signed form keeps the sign.
    static std::int32_t ticksToMilliseconds(std::int32_t ticks);
    static std::uint64_t ticksToMilliseconds64(std::uint64_t ticks);
    // The single-precision number nearest to 50/3.
    static constexpr float kMillisecondsPerTick = 16.666666f;

    // --- Value texts -----------------------------------------------------------------------
    // The localised text of the id (the language's fallback text when the language files lack
    // it); without localisation (tools, tests) the id itself.
    static kz::String localizedText(const char* id);
    // Each text comes from the localised format text of its id (a built-in text stands in for
    // one that does not fit the values).

    // Units of the distance texts; the profile's options choose them.
    enum class UnitSystem { Metric, Imperial };

    // Millimetres (or decimetres, centimetres) as metres or feet, or when longForm is set as
    // kilometres or miles, in the units of the profile.
    static kz::String formatDistanceMillimetres(std::int64_t distance, bool longForm);
    static kz::String formatDistanceDecimetres(std::int64_t distance, bool longForm);
    static kz::String formatDistanceCentimetres(std::int64_t distance, bool longForm);
    static kz::String formatDistanceMillimetres(std::int64_t distance, bool longForm, UnitSystem units);
    static kz::String formatDistanceDecimetres(std::int64_t distance, bool longForm, UnitSystem units);
    static kz::String formatDistanceCentimetres(std::int64_t distance, bool longForm, UnitSystem units);
    // Digits in groups of three separated by "," in every language (1234567 gives 1,234,567).
    static kz::String formatGroupedNumber(std::uint64_t value);
    // A decimal text (an optional "-", then digits only) as a 64-bit number; texts up to the
    // largest unsigned 64-bit value keep their bits. 0 for a null, empty or malformed text and for
    // one beyond 64 bits.
    static std::int64_t parseInt64(const char* text);
    // The grouped number, after "$" when withSymbol is set.
    static kz::String formatMoney(std::uint64_t value, bool withSymbol);
    // Minutes, seconds and milliseconds when full is set, else hours, minutes and seconds; a
    // negative time gets "-" before the localised text.
    static kz::String formatTimeValue(std::int64_t milliseconds, bool full);
    // The full time text of 60 Hz ticks.
    static kz::String formatTicksAsTime(std::int32_t ticks);
    // Days, hours and minutes; hours and minutes, or minutes alone when the larger units are 0.
    // Seconds are dropped.
    static kz::String formatPlaytime(std::int64_t milliseconds);
    // Tenths of a kilogram.
    static kz::String formatMass(std::int32_t value);
    static kz::String formatPercentage(std::int32_t value);
    // Hundredths.
    static kz::String formatPitch(std::int32_t value);
    // "h:m:s:ms" and its shorter right ends ("s:ms", "ms") as milliseconds; pieces before the
    // fourth from the end are ignored and a piece that is not an integer counts 0. Null gives 0.
    static std::int32_t parseTimeText(const char* text);

    // --- Date texts ------------------------------------------------------------------------

    // The date pattern of a language and region code (the locale handler's codes).
    struct DateFormat {
        std::int32_t language;
        std::int32_t region;
        const char* pattern;
    };
    // The first table row of the language and region; the British row when none matches.
    static DateFormat getDateFormat(std::int32_t language, std::int32_t region);
    // The local date of a UTC time in the pattern of the system's language and region; empty
    // when the time cannot be converted.
    static kz::String formatDate(const SystemTime& utc);
    static kz::String formatDateFromGameSeconds(std::uint32_t seconds);
    static kz::String formatDateFromFileTime(std::uint32_t low, std::uint32_t high);

    // --- Thread roles --------------------------------------------------------------------

    // The fixed threads by role, as one-bit masks; the slot of a mask is its highest set bit.
    enum ThreadRole : std::uint32_t {
        ThreadRoleMain = 1,
        ThreadRoleRender = 2,
        ThreadRoleLogic = 4,
        ThreadRoleParticles = 8,
        ThreadRoleCuller = 16,
        ThreadRoleMenu = 32,
        ThreadRolePlatformClient = 64,
    };
    static constexpr int kThreadRoleSlots = 8;

    // Stores the calling thread's id in the slot of the mask. Each fixed thread calls it first
    // thing in its run loop with its role; 0 and masks beyond the eight slots are ignored.
    static void registerThreadRole(std::uint32_t mask);
    // Whether the mask holds the bit of the first slot, in slot order, that holds the calling
    // thread; false for a thread that never registered.
    static bool isThreadRole(std::uint32_t mask);
    // Empties every slot (the end of the process and tests).
    static void clearThreadRoles();

    // --- Controller queries of the active player -----------------------------------------

    // The user index that stands for "no active player".
    static constexpr std::uint32_t kNoActivePlayer = 254;
    // The profile manager's active index; kNoActivePlayer without a profile manager.
    static std::uint32_t getActivePlayer();
    // Replaces where the active player comes from; an empty function restores the profile
    // manager.
    static void setActivePlayerSource(std::function<std::uint32_t()> source);

    struct ControlPair {
        int first = 0;
        int second = 0;
    };
    // The two controls' values for the active player from the control mapper (service 9), each
    // moved towards 0 by deadZone and 0 inside it; (0, 0) without an active player or a mapper.
    static ControlPair getControlPair(std::uint32_t a, std::uint32_t b, int deadZone);
    // A value passed through the dead zone.
    static int applyDeadZone(int value, int deadZone);
    // Whether a control of the list, in order, has its press flag, a value other than 0 or its
    // release flag for the active player; false for an empty list, without an active player or
    // without a mapper.
    static bool anyControlPressed(std::span<const std::uint32_t> controls);
    static bool anyControlActive(std::span<const std::uint32_t> controls);
    static bool anyControlReleased(std::span<const std::uint32_t> controls);

    // The display's back buffer size in pixels; 1280 x 720 without a display.
    static void getDisplaySize(float& width, float& height);

    // --- Messages to friends -------------------------------------------------------------

    // The menus' challenge, statistics-row and track-sharing messages. This platform has no
    // messaging to friends: they do nothing.
    static void sendGloatMessage(const kz::String& recipient, const kz::String& message);
    static void sendStatRowMessage(const kz::String& recipient, const kz::String& message);
    static void sendTrackShareMessage(const kz::String& recipient, const kz::String& message);
};
