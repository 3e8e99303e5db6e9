#pragma once

// The rows of physics connections that follow the preset collection: the angular and linear
// motors, the type, preset and modification-type tabs, pivots combined and the strength.

namespace ConnectionPresetRows {

void registerRows();

} // namespace ConnectionPresetRows
