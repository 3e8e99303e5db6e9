#pragma once

#include <cstdint>

// The hit lists of area and hit triggers: the category switches, the list type, and the objects
// and object kinds a list names. An area trigger has one list (page 10), a hit trigger one per
// hitter (pages 11 and 12).
namespace HitListRows {

// The category bit a switch stands for (0 for an id that is none), and the list (0 or 1) and the
// page of a row (-1 for an id that is no hit-list row).
uint32_t categoryBitOf(int32_t propertyId);
int32_t listOf(int32_t propertyId);
int32_t pageOf(int32_t propertyId);
void registerRows();

} // namespace HitListRows
