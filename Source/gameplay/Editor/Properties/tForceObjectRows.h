#pragma once

// The rows of force objects: amount, type, target, enabled and inverted, over the track's force
// records.

class ForceObjectRecord;
namespace kz {
class BaseObject;
}

namespace ForceObjectRows {

// The force record of a member, or null.
ForceObjectRecord* forceOf(const kz::BaseObject* object);
void registerRows();

} // namespace ForceObjectRows
