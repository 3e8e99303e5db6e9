#pragma once

// The eight area-selector filters: editor-wide switches on the sheet, one bit each of the
// editor's filter word (a set bit leaves that class out of area selection).

#include <cstdint>

namespace AreaSelectorRows {

// The bit of a filter id, 0 for another id.
uint32_t filterBit(int32_t propertyId);
// How often the filter word went to the menu (the menu call is made by the sheet's menu side).
int32_t getFilterRefreshCount();
void registerRows();

} // namespace AreaSelectorRows
