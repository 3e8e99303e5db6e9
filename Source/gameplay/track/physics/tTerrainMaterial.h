#pragma once

#include "kz/base/kzVector3.h"

namespace kz {
class BaseObject;
class DBValue;
} // namespace kz

// The surface material of the terrain at a ground point, as the track's impact records and the
// bike's contact effects name it.
namespace terrainmaterial {

// The "material" value of the first layer properties of the library entry of the decal material
// that the virtual texture shows at the point of the terrain object (kind 18). Null without a
// virtual texture, without a decal material there, or when that material's entry has no such value.
const kz::DBValue* materialValueAt(const kz::BaseObject* terrain, const kz::Vector3<float>& point);

} // namespace terrainmaterial
