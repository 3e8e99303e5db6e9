#pragma once

// The rows of the track's one physics activation volume (what it follows, how it follows and the
// reset to its defaults). Builders and setters use that one object whatever the group holds.

namespace PhysicsActivationRows {

void registerRows();

} // namespace PhysicsActivationRows
