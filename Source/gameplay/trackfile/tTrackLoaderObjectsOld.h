#pragma once

#include <cstdint>

// The layouts of the object chunks of versions 5 to P ("OBJ5" .. "OBJP"), which older track and
// object-group files still carry. One row per version character says what its header records
// hold, which sections follow the transform planes and in which order, the fields of its physics
// and light records, and the steps, in order, that turn a stored object into the current
// in-memory state. One reader walks a row; nothing writes these versions.
namespace old_object_chunks {

// Sections after the transform planes. End closes a row's list.
enum class Section : uint8_t { End = 0, Property, ControlPoints, TriggerSystem, Physics, Light, ForceFactor, Scale };

// What creating an object does to its game-flags word, in the form the version uses. End closes a
// row's list.
enum class Step : uint8_t {
    End = 0,
    StoreLow7,         // flags = gameFlags & 0x7F
    StoreAll,          // flags = gameFlags
    NoPhysicsWide,     // 0x0040 for switchable entries and the four physics-less types
    NoPhysicsArea,     // 0x0040 for the area condition alone
    Visibility,        // 0x0008 when bit 0 of the definition's "gameVisibilityFlag" is clear
    PhysicsState,      // the bodies switched on when 0x0001 is set
    NoPhysicsFromBody, // 0x0040 when the first rigid body carries no contact response
    NoPhysicsKeep,     // 0x0008 becomes 0x0040, physics off; a 0x0040 of its own also gets 0x0100
    NoPhysicsPlain,    // physics off under 0x0040
    Toggle,            // switchable: 0x0008 cleared, or else 0x0002 set
    Activate,          // switchable: active as 0x0002 says, then 0x0008 cleared
    ActivateOrLoop,    // as Activate; any other type gets 0x0020
    HeaderBuoyancy,    // the header record's buoyancy
};

// Fields of a physics record after its object index (mass f32 always comes first).
enum PhysicsField : uint8_t {
    kPhysicsBytes = 0x01,          // friction, restitution and the two dampings as bytes / 255, else f32
    kPhysicsEnabled = 0x02,        // physicsEnabled after the dampings
    kPhysicsGravity = 0x04,        // gravityY f32, then useWorldGravity
    kPhysicsGlobalDamping = 0x08,  // useGlobalDamping after useWorldGravity
    kPhysicsBuoyancy = 0x10,       // buoyancy and hitPoints f32
    kPhysicsForceFactor = 0x20,    // forceFactor f32 last
};

// Fields of a light record beside enabled, colour, cutoff and range, and what follows a record.
enum LightField : uint8_t {
    kLightIntensity = 0x01, // without it, enabled sets the intensity and the enabled value stays
    kLightShadows = 0x02,
    kLightRefresh = 0x04,   // the object's placement is refreshed after each record
};

struct Layout {
    char version;
    uint8_t flagBytes;   // gameFlags: 1 or 2 bytes
    bool headerBuoyancy; // buoyancy f32 after gameFlags
    Section sections[6];
    uint8_t physics;     // PhysicsField bits
    uint8_t light;       // LightField bits
    Step steps[9];
    bool takesGroup;     // created objects join the object group being loaded
    bool sizeCheck;      // the body must end exactly at its size

    // Record sizes as stored, the object index left out.
    constexpr int headerBytes() const { return 8 + flagBytes + (headerBuoyancy ? 4 : 0); }
    constexpr int physicsBytes() const
    {
        int bytes = 4 + ((physics & kPhysicsBytes) != 0 ? 4 : 16);
        bytes += (physics & kPhysicsEnabled) != 0 ? 1 : 0;
        bytes += (physics & kPhysicsGravity) != 0 ? 5 : 0;
        bytes += (physics & kPhysicsGlobalDamping) != 0 ? 1 : 0;
        bytes += (physics & kPhysicsBuoyancy) != 0 ? 8 : 0;
        bytes += (physics & kPhysicsForceFactor) != 0 ? 4 : 0;
        return bytes;
    }
    constexpr int lightBytes() const
    {
        return 1 + 3 + 1 + 4 + ((light & kLightIntensity) != 0 ? 4 : 0) + ((light & kLightShadows) != 0 ? 1 : 0);
    }
    constexpr bool has(Section section) const
    {
        for (const Section s : sections)
            if (s == section)
                return true;
        return false;
    }
};

namespace rows {
using S = Section;
using T = Step;
constexpr uint8_t kBytes8 = kPhysicsBytes;
constexpr uint8_t kBytes9 = kBytes8 | kPhysicsEnabled;
constexpr uint8_t kBytes17 = kBytes9 | kPhysicsBuoyancy;
constexpr uint8_t kBytes16 = kBytes8 | kPhysicsBuoyancy;
constexpr uint8_t kFloats33 = kPhysicsGravity | kPhysicsBuoyancy;
constexpr uint8_t kFloats37 = kFloats33 | kPhysicsForceFactor;
constexpr uint8_t kFloats38 = kFloats37 | kPhysicsGlobalDamping;
constexpr uint8_t kFloats34 = kFloats33 | kPhysicsGlobalDamping;
constexpr uint8_t kLight13 = kLightIntensity;
constexpr uint8_t kLight14 = kLightIntensity | kLightShadows;
} // namespace rows

// clang-format off
inline constexpr Layout kLayouts[] = {
    {'5', 1, false, {rows::S::Property, rows::S::TriggerSystem}, 0, 0,
     {rows::T::StoreLow7, rows::T::Visibility, rows::T::NoPhysicsFromBody, rows::T::Toggle}, false, false},
    {'6', 1, false, {rows::S::Property, rows::S::ControlPoints, rows::S::TriggerSystem}, 0, 0,
     {rows::T::StoreLow7, rows::T::Visibility, rows::T::NoPhysicsFromBody, rows::T::Toggle}, false, false},
    {'7', 1, false, {rows::S::Property, rows::S::ControlPoints}, 0, 0,
     {rows::T::StoreLow7, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody, rows::T::Toggle}, false, false},
    {'8', 1, false, {rows::S::Property, rows::S::Physics, rows::S::ControlPoints}, rows::kBytes8, 0,
     {rows::T::StoreLow7, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody, rows::T::Toggle}, false, false},
    {'9', 1, true, {rows::S::Property, rows::S::Physics, rows::S::ControlPoints}, rows::kBytes9, 0,
     {rows::T::StoreLow7, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody, rows::T::Toggle,
      rows::T::Activate, rows::T::HeaderBuoyancy}, false, false},
    {'A', 1, true, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ControlPoints}, rows::kBytes9, 0,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody,
      rows::T::Toggle, rows::T::Activate, rows::T::HeaderBuoyancy}, true, false},
    {'B', 1, true, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kBytes9, 0,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody,
      rows::T::Toggle, rows::T::Activate, rows::T::HeaderBuoyancy}, true, false},
    {'C', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kBytes17, 0,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'D', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kBytes17, rows::kLight13,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsFromBody,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'E', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kBytes16, rows::kLight13,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'F', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats33, rows::kLight13,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'G', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats37, rows::kLight13,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'H', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats38, rows::kLight13,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'I', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats38,
     rows::kLight14 | kLightRefresh,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Toggle, rows::T::Activate}, true, false},
    {'J', 1, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats38, rows::kLight14,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Activate}, true, false},
    {'K', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light}, rows::kFloats38, rows::kLight14,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Activate}, true, false},
    {'L', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ForceFactor}, rows::kFloats34,
     rows::kLight14,
     {rows::T::StoreLow7, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::PhysicsState, rows::T::NoPhysicsKeep,
      rows::T::Activate}, true, false},
    {'M', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ForceFactor}, rows::kFloats34,
     rows::kLight14,
     {rows::T::StoreAll, rows::T::NoPhysicsWide, rows::T::Visibility, rows::T::NoPhysicsKeep, rows::T::ActivateOrLoop},
     true, false},
    {'N', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ForceFactor}, rows::kFloats34,
     rows::kLight14,
     {rows::T::StoreAll, rows::T::NoPhysicsWide, rows::T::PhysicsState, rows::T::NoPhysicsPlain, rows::T::ActivateOrLoop},
     true, false},
    {'O', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ForceFactor, rows::S::Scale},
     rows::kFloats34, rows::kLight14,
     {rows::T::StoreAll, rows::T::NoPhysicsWide, rows::T::PhysicsState, rows::T::NoPhysicsPlain, rows::T::ActivateOrLoop},
     true, false},
    {'P', 2, false, {rows::S::Property, rows::S::Physics, rows::S::Light, rows::S::ForceFactor, rows::S::Scale},
     rows::kFloats34, rows::kLight14,
     {rows::T::StoreAll, rows::T::NoPhysicsArea, rows::T::PhysicsState, rows::T::NoPhysicsPlain, rows::T::ActivateOrLoop},
     true, true},
};
// clang-format on

// The row of a version character, or null outside '5'..'9' and 'A'..'P'.
constexpr const Layout* layoutOf(char version)
{
    for (const Layout& layout : kLayouts)
        if (layout.version == version)
            return &layout;
    return nullptr;
}

} // namespace old_object_chunks
