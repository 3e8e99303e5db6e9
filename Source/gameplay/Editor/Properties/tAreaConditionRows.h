#pragma once

// The rows of an area-condition object: enabled, reference point, fade, intensity and size on the
// first page, and its sun, sky, cloud, fog, wind and view-distance settings on pages 26, 19, 20,
// 24 and 15, whose defaults are the track's current settings; beside them the activation
// volume's size and the show-visualisation-always flag that five kinds of object share.
namespace AreaConditionRows {

void registerRows();

} // namespace AreaConditionRows
