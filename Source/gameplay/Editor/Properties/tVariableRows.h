#pragma once

// The rows of the variable data source (its value, its restart switch and how it moves to a new
// value) and the curve data source's restart switch.
namespace VariableRows {

void registerRows();

} // namespace VariableRows
