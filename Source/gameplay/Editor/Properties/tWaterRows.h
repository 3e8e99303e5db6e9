#pragma once

// The rows of water objects: base colour, substance colour, substance power and multiplier,
// reflection and wave height, all named shader parameters of the object or of one of its parts.
// The wave height is the fourth component of "basecolor".

namespace WaterRows {

void registerRows();

} // namespace WaterRows
