#pragma once

// The limit rows of physics connections: lower and upper linear limits in hundredths, lower and
// upper angular limits in whole degrees, one row per axis.

namespace ConnectionLimitRows {

void registerRows();

} // namespace ConnectionLimitRows
