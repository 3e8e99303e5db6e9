#pragma once

// The rows of area forces: on/off, shape and size on the main page, the force's settings on its
// own page, and its object lists (list type, category switches, instances and types).

namespace AreaForceRows {

void registerRows();

} // namespace AreaForceRows
