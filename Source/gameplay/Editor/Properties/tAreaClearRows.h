#pragma once

// The rows of area-clear objects: the nine filter-group switches and the base-world switch, over
// the track's area-clear records.

class AreaClearRecord;
namespace kz {
class BaseObject;
}

namespace AreaClearRows {

// The area-clear record of the object, or null.
AreaClearRecord* recordOf(const kz::BaseObject* object);

void registerRows();

} // namespace AreaClearRows
