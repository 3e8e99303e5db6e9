#pragma once

#include <cstddef>
#include <cstdint>

// The object library's type ids that the game's code recognises, each named once, and the groups of
// them the code tests against. A placed track object's definition (TrackObjectData::Entry::m_id) and
// Track::createObject use these ids. Use the names below; a bare id anywhere else fails the test run.
namespace librarytypes {

// ---- Track structure ----
constexpr uint32_t kGlueObject = 0x42643009u;          // glue object: the rigid body that holds a glue group
constexpr uint32_t kGlueHandle = 0x4F988A74u;          // glue group handle: where the editor shows the group's body
constexpr uint32_t kDrivingLinePoint = 0x3DF59326u;    // driving-line control point
constexpr uint32_t kCheckpointMarker = 0xC6339632u;    // checkpoint line marker, also the respawn marker
constexpr uint32_t kPlaceholder = 0x79EB9B2Eu;         // placeholder made in place of an object the library lacks
constexpr uint32_t kEditorOnly = 0x95C4737Du;          // shown only in the editor views, physics off
constexpr uint32_t kScalableBlock = 0xD51310B6u;       // scalable block: keeps a scale record
constexpr uint32_t kWorldEdge = 0x7647346Eu;           // soft world limit: scalable, pushes the bike back
constexpr uint32_t kWorldBounds = 0x5D4BE253u;         // world-bounds object (the world marker)
constexpr uint32_t kWorldAreaBoxes = 0x2685B856u;      // area-box object of a world
constexpr uint32_t kBikeHolder = 0x9A831021u;          // bike holder: rays pass through it
constexpr uint32_t kFixedLamp = 0xB56F39BBu;           // lamp whose light colour and range are fixed
constexpr uint32_t kNoBrokenEffectForce = 0xB1EB788Au; // its broken effect never offers a force factor
constexpr uint32_t kNoHitHelper = 0xB9CADE1Au;         // helper object that trigger hits ignore

// ---- Effects placed by the track ----
constexpr uint32_t kWaterSplash = 0x34E77AFBu; // water-splash effect

// ---- Water volumes ----
constexpr uint32_t kWaterA = 0x046CD6B0u; // water volume
constexpr uint32_t kWaterB = 0x53AB3A2Eu; // water volume
constexpr uint32_t kWaterC = 0x4C241769u; // water volume
constexpr uint32_t kWaterD = 0xB2F6070Cu; // water volume

// ---- Cameras ----
constexpr uint32_t kDefaultCamera = 0x8C6B2024u;       // default camera's camera object
constexpr uint32_t kDefaultCameraTarget = 0x30BD35BAu; // default camera's target object
constexpr uint32_t kPlacedCamera = 0xFCFA47CCu;        // camera object placed in the track

// ---- Physics objects and the managers' objects ----
// The area-clear object's definition; the physics activation object's volume uses the same id.
constexpr uint32_t kAreaClear = 0x430133E0u;
constexpr uint32_t kPhysicsActivation = 0x6707F3CAu; // physics activation object
constexpr uint32_t kPhysicsConnection = 0x25E31C5Fu; // physics connection: the connection's owner object
constexpr uint32_t kConnectionTarget0 = 0x42CE6E4Cu; // first target (pivot) of a physics connection
constexpr uint32_t kConnectionTarget1 = 0xD04FE313u; // second target (pivot) of a physics connection
constexpr uint32_t kLinearLimitBar = 0x02571978u;    // linear limit bar icon of a connection
constexpr uint32_t kAreaCondition = 0x234920DFu;     // area-condition object
constexpr uint32_t kAreaForce = 0xE916F7D0u;         // area force
constexpr uint32_t kForceObject = 0xBF54BECFu;       // force object
constexpr uint32_t kVibration = 0x201F2264u;         // vibration object
constexpr uint32_t kLoopingSound = 0x3491013Eu;      // looping sound object
constexpr uint32_t kOneShotSound = 0xFE643952u;      // one-shot sound object

// ---- Editor helpers ----
constexpr uint32_t kAreaSelector = 0x32ACE8DAu;   // box of an area selection, placed at eight times its scale
constexpr uint32_t kSnapMarker = 0x816FF55Eu;     // snapping marker
constexpr uint32_t kScaleGizmoBox = 0xDBF9D9F9u;  // box gizmo of the scale tool
constexpr uint32_t kHeightGizmoBox = 0x5FEBE4B0u; // box gizmo of the height tool

// ---- Logic objects: triggers ----
constexpr uint32_t kTriggerBox = 0xF3C70D22u;         // area trigger, box shape
constexpr uint32_t kTriggerPlate = 0x8CD382DEu;       // area trigger, square or rectangle shape
constexpr uint32_t kTriggerSphere = 0x79D860B1u;      // area trigger, sphere shape
constexpr uint32_t kTriggerInterval = 0xF8B9FAA1u;    // interval trigger (a clock)
constexpr uint32_t kTriggerPlayerState = 0x51F2F81Eu; // player-state trigger
constexpr uint32_t kTriggerHit = 0x0A2574F8u;         // hit trigger

// ---- Logic objects: events ----
constexpr uint32_t kEventVisibility = 0x74E973A8u;
constexpr uint32_t kEventSetValue = 0xC585995Du;
constexpr uint32_t kEventPhysics = 0x312E35C2u;
constexpr uint32_t kEventState = 0x63950BDCu;
constexpr uint32_t kEventEnd = 0x31D99023u;
constexpr uint32_t kEventPlayerState = 0xDC04708Fu;
constexpr uint32_t kEventBreak = 0xA9825A02u;
constexpr uint32_t kEventHitpoint = 0xE86D8B61u;
constexpr uint32_t kEventDeveloper = 0x8D0AE9D6u;
constexpr uint32_t kEventVariation = 0xBBC557B5u;
constexpr uint32_t kEventFire = 0x0AAE529Au;
constexpr uint32_t kEventEffect = 0xD0CCB882u;
constexpr uint32_t kEventSetPermanentVariable = 0x584AC378u;
constexpr uint32_t kEventDetachBikePart = 0xA64BDFF3u;
constexpr uint32_t kEventSound = 0x6B9F364Du;
constexpr uint32_t kEventCamera = 0x77C805C4u;
constexpr uint32_t kEventLight = 0xF9472602u;
constexpr uint32_t kEventColor = 0x16A5E39Au;
constexpr uint32_t kEventBikeControl = 0x311AD6C2u;
constexpr uint32_t kEventAfterburner = 0x734B88CFu;
constexpr uint32_t kEventObjectTransform = 0x20325267u;
constexpr uint32_t kEventGame = 0xA9B7EB2Fu;

// ---- Logic objects: data sources ----
constexpr uint32_t kDataSourceVariable = 0x16903902u;
constexpr uint32_t kDataSourceOperation = 0xE4CECF67u;
constexpr uint32_t kDataSourceDistance = 0xAE2670A1u;
constexpr uint32_t kDataSourceCurve = 0x4FEFCD78u;
constexpr uint32_t kDataSourceObjectInfo = 0x822255F9u;
constexpr uint32_t kDataSourceSingleOperation = 0x3CC9E735u;
constexpr uint32_t kDataSourceGameVariable = 0xBA32EB60u;
constexpr uint32_t kDataSourceRandom = 0x0C422CBFu;
constexpr uint32_t kDataSourceNOperation = 0xE661BF45u;

// ---- Logic objects: filters ----
constexpr uint32_t kFilterGeneric = 0x011B3B35u;
constexpr uint32_t kFilterGameCondition = 0x403C4EADu;
constexpr uint32_t kFilterImpulseCounter = 0xA13EAD4Du;
constexpr uint32_t kFilterPlayerCondition = 0x80541310u;
constexpr uint32_t kFilterImpulseDelay = 0x512824B2u;
constexpr uint32_t kFilterImpulseSplitter = 0x84671807u;

// ---- Groups ----
// The four water volumes: physics off by default, a water record always, water contacts.
constexpr uint32_t kWaterTypes[] = {kWaterA, kWaterB, kWaterC, kWaterD};
// The area trigger's three shapes.
constexpr uint32_t kTriggerAreaTypes[] = {kTriggerBox, kTriggerPlate, kTriggerSphere};
// The default camera's two scene objects.
constexpr uint32_t kDefaultCameraTypes[] = {kDefaultCamera, kDefaultCameraTarget};
// The two targets of a physics connection.
constexpr uint32_t kConnectionTargetTypes[] = {kConnectionTarget0, kConnectionTarget1};
// The kinds that keep a scale record in the track file.
constexpr uint32_t kScalableTypes[] = {kScalableBlock, kWorldEdge};
// The sound objects.
constexpr uint32_t kSoundTypes[] = {kLoopingSound, kOneShotSound};
// The box gizmos of the selection tools.
constexpr uint32_t kGizmoBoxTypes[] = {kScaleGizmoBox, kHeightGizmoBox};
// Kinds that can never be glued (besides markers, driving-line points, checkpoints and logic nodes).
constexpr uint32_t kUngluableTypes[] = {
    kWaterA,    kVibration, kPhysicsConnection, kAreaSelector,  kConnectionTarget0, kConnectionTarget1, kAreaClear,
    kWaterC,    kWaterB,    kPhysicsActivation, kTriggerSphere, kDefaultCamera,     kTriggerPlate,      kWaterD,
    kTriggerBox};
// Editor helpers, vibration objects, the glue group's handle and the like: trigger hits ignore them.
constexpr uint32_t kNoHitTypes[] = {kOneShotSound,     kLoopingSound, kAreaForce,   kVibration,   kPhysicsConnection,
                                    kDrivingLinePoint, kForceObject,  kWorldBounds, kNoHitHelper, kGlueHandle};
// Kinds a ray passes through.
constexpr uint32_t kRayPassThroughTypes[] = {kDrivingLinePoint, kBikeHolder};

// Whether the id is one of the group.
template <size_t N>
constexpr bool isOneOf(uint32_t id, const uint32_t (&group)[N])
{
    for (uint32_t member : group)
        if (member == id)
            return true;
    return false;
}

constexpr bool isWater(uint32_t id)
{
    return isOneOf(id, kWaterTypes);
}

} // namespace librarytypes
