#pragma once

// Where a glue group's combined body has its pivot, and the four settings of the
// set-permanent-variable event.
namespace GluePivotRows {

void registerRows();

} // namespace GluePivotRows
