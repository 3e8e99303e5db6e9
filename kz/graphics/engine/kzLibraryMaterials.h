#pragma once

#include <cstdint>

#include "kz/graphics/engine/kzObjectCollection.h"

// Material entries of the object library (service 17), as the scene objects that name their
// material by library name or id look them up.
namespace kz::graphics::engine::librarymaterials {

// The material entry whose name has the hash, searched from the root category; null without a
// library, for hash 0 (every record without a material carries it, and the library would match it
// against the empty file names of its entries) and for an entry that is not a material.
ObjectCollection::ObjectInfo* findByName(uint32_t hash);
// The material entry of the id; null without a library or when the id is not a material's.
ObjectCollection::ObjectInfo* findById(uint32_t id);

} // namespace kz::graphics::engine::librarymaterials
