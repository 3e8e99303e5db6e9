#pragma once

// The depth-of-field rows of a camera (page 22): on or off, what the focus follows, the focus
// object, the focus distance and the near and far blur. Defaults are the camera's own default
// getters: a placed camera answers the global default camera's current values.
namespace DepthOfFieldRows {

void registerRows();

} // namespace DepthOfFieldRows
