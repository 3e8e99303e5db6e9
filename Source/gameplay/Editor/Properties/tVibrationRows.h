#pragma once

// The rows of vibration objects: enabled, the controller and the two motor speeds, over the
// track's vibration records.

namespace VibrationRows {

void registerRows();

} // namespace VibrationRows
