#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
}

// The add-on variation switches: one per add-on variation the reference member's definition
// lists (the first ten), each setting or clearing its mask in every member's variation word.
namespace AddVariationRows {

// The mask of the id's add-on variation on the reference member; 0 when it lists none there.
uint32_t referenceMask(const kz::BaseObject* reference, int32_t propertyId);
void registerRows();

} // namespace AddVariationRows
