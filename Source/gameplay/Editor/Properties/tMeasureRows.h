#pragma once

// The rows of the measuring data sources: the distance data source's measure and two source
// objects, and the object-info data source's quantity and target object.
namespace MeasureRows {

void registerRows();

} // namespace MeasureRows
