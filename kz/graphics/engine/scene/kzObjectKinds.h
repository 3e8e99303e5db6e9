#pragma once

#include <cstdint>

namespace kz {

// Object types: the branch of BaseObject an object belongs to. Stored in object files.
constexpr uint8_t OBJECT_TYPE_UNKNOWN = 0; // never stored in an object
constexpr uint8_t OBJECT_TYPE_GRAPHICS = 1;
constexpr uint8_t OBJECT_TYPE_COLLISION = 2;
constexpr uint8_t OBJECT_TYPE_PHYSICS = 3;

// Graphics sub-types (type OBJECT_TYPE_GRAPHICS).
constexpr uint8_t OBJECT_TYPE_DUMMY = 1;
constexpr uint8_t OBJECT_TYPE_MESH = 2;
constexpr uint8_t OBJECT_TYPE_LIGHT = 3;
constexpr uint8_t OBJECT_TYPE_CAMERA = 4;
constexpr uint8_t OBJECT_TYPE_SPECIALIZED = 5;
constexpr uint8_t OBJECT_TYPE_BONE = 6;
constexpr uint8_t OBJECT_TYPE_ACTOR = 7;
constexpr uint8_t OBJECT_TYPE_INSTANCE = 8;
constexpr uint8_t OBJECT_TYPE_PARTICLE_EMITTER = 9;
constexpr uint8_t OBJECT_TYPE_RIBBON = 10;
constexpr uint8_t OBJECT_TYPE_RIG = 11; // reserved: no class uses it
constexpr uint8_t OBJECT_TYPE_SOUND = 12;
constexpr uint8_t OBJECT_TYPE_SCENE = 13;
constexpr uint8_t OBJECT_TYPE_PARTICLE_EFFECTOR = 14;
constexpr uint8_t OBJECT_TYPE_SERIALIZED = 15;
constexpr uint8_t OBJECT_TYPE_SCRIPT = 16;
constexpr uint8_t OBJECT_TYPE_BAKED_MESH = 17;
// Kinds that scripts do not name.
constexpr uint8_t OBJECT_TYPE_TERRAIN = 18;
constexpr uint8_t OBJECT_TYPE_DECAL_POLYGON = 19;
constexpr uint8_t OBJECT_TYPE_SINGLE_BILLBOARD = 20;
constexpr uint8_t OBJECT_TYPE_BILLBOARD_SET = 21;
constexpr uint8_t OBJECT_TYPE_REMOTE_DUMMY = 22;

// Physics sub-types (type OBJECT_TYPE_PHYSICS).
constexpr uint8_t OBJECT_TYPE_BULLET = 1;
constexpr uint8_t OBJECT_TYPE_FORCE = 2;
constexpr uint8_t OBJECT_TYPE_CONSTRAINT = 3;

// The 16-bit object flag word.
constexpr uint16_t OBJECT_FLAG_BOUNDS_VALID = 0x0001;  // the record's cached bounding radius is valid
constexpr uint16_t OBJECT_FLAG_USER_MARK = 0x0002;     // meaning given by its users; passed on to content
constexpr uint16_t OBJECT_FLAG_EULER_ROTATION = 0x0004;
constexpr uint16_t OBJECT_FLAG_ANIMATED = 0x0008;
constexpr uint16_t OBJECT_FLAG_MANAGED = 0x0010;
constexpr uint16_t OBJECT_FLAG_HIDE = 0x0020;
constexpr uint16_t OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN = 0x0040;
constexpr uint16_t OBJECT_FLAG_DO_NOT_TRANSFORM = 0x0080;
constexpr uint16_t OBJECT_FLAG_INSTANCED = 0x0100;
constexpr uint16_t OBJECT_FLAG_NO_CONTACT_RESPONSE = 0x0200;
constexpr uint16_t OBJECT_FLAG_ALPHA_BLENDED = 0x0400;
constexpr uint16_t OBJECT_FLAG_TERRAIN_DECAL = 0x0800;     // used by terrain and decal objects
constexpr uint16_t OBJECT_FLAG_ALWAYS_COPY = 0x1000;       // copied whatever the variation mask
constexpr uint16_t OBJECT_FLAG_NOT_SERIALIZED = 0x2000;    // never written to object streams
constexpr uint16_t OBJECT_FLAG_OWN_PARAMETERS = 0x4000;    // a mesh with own parameters or decals
constexpr uint16_t OBJECT_FLAG_DYNAMIC_CONTENT = 0x8000;   // a serialized object's bodies are dynamic

// Variation masks: bits 0-29 name the variations of a library object an object exists in.
constexpr uint32_t OBJECT_VARIATION_ALL = 0x3FFFFFFF;
// Option of library object creation that copies hand on to nested library objects.
constexpr uint32_t OBJECT_VARIATION_OPTION = 0x40000000;

} // namespace kz
