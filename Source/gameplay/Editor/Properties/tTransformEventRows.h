#pragma once

// The rows of the object-transform event: whether it moves and turns its targets, in whose axes,
// whether a turn is set rather than added, the position offset, the Euler angles and whether it
// undoes its change when disabled.
namespace TransformEventRows {

void registerRows();

} // namespace TransformEventRows
