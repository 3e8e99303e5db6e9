#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"

// The keys by which gameplay code reads object definitions. Empty until
// GameUtils::initObjectKeys assigns them when the track world starts.
namespace ObjectKeys {

constexpr int kGroupKeyCount = 10;
constexpr int kColorKeyCount = 4;

extern kz::HashKey hitpoints;
extern kz::HashKey regeneration;
extern kz::HashKey brokenMatrix;
extern kz::HashKey variation;
extern kz::HashKey variations;
extern kz::HashKey addVariation;
extern kz::HashKey name;
extern kz::HashKey object;
extern kz::HashKey gameGroupId;
extern kz::HashKey group[kGroupKeyCount]; // "group0" - "group9"
extern kz::HashKey color[kColorKeyCount]; // "color0" - "color3"
extern kz::HashKey gameVisibilityFlag;
extern kz::HashKey decalMaxScale;
extern kz::HashKey decalMaxHeight;
extern kz::HashKey buoyancy;
extern kz::HashKey costPhys;
extern kz::HashKey costGfx;
extern kz::HashKey brokenObject;
extern kz::HashKey brokenEffect;
extern kz::HashKey prob;
extern kz::HashKey gameProEditor;
extern kz::HashKey allowInSupercross;
extern kz::HashKey developer;
extern kz::HashKey collisionSound;
extern kz::HashKey collisionSoundParam;

} // namespace ObjectKeys

// Number of object property ids, and so of stored property indices.
constexpr int kObjectPropertyIdCount = 467;

// Stored property index (as track files keep it) to the property id of the running game; filled
// by GameUtils::initObjectKeys. Every id occurs once.
extern std::uint16_t storedPropertyIdTable[kObjectPropertyIdCount];
