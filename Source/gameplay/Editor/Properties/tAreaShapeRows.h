#pragma once

// The shape (box, square, rectangle, sphere) and the size factor of an area trigger's volume.
namespace AreaShapeRows {

void registerRows();

} // namespace AreaShapeRows
