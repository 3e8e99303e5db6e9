#pragma once

// The force factor of an object whose effectors push others, and an object's uniform scale
// against its library prototype.

namespace ObjectScaleRows {

void registerRows();

} // namespace ObjectScaleRows
