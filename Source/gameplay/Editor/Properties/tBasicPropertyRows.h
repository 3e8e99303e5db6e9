#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

// The object basics every placed object has: visibility, physics, driving line and animation.
namespace BasicPropertyRows {

// The row of the id, or null when the id is not one of them.
const PropertyProtocol::ToggleRow* findToggleRow(int32_t propertyId);
// Registers the builders of the rows.
void registerRows();

} // namespace BasicPropertyRows
