#pragma once

#include <cstdint>

class ObjectGroup;

// The rows that connect objects: gluing the selected objects into one glue group (one rigid body)
// or splitting a glue group again, taking glued objects out of their group, and wiring the
// outputs of trigger-system nodes to the objects whose listeners take their impulses.
namespace GlueImpulseRows {

// The output of a node that an impulse-target id wires (0 for an id of no other output).
uint32_t outputOf(int32_t propertyId);
// The glue button's label key and the value it sends: "EP_UNGLUE_OBJECTS" and 0 for a group that
// is one glue object with glued objects, else "EP_GLUE_OBJECTS" and 1.
const char* glueButtonKey(const ObjectGroup& group);
// Each member leaves the glue group of its parent.
void removeFromGlueGroup(ObjectGroup& group, int32_t propertyId, int32_t value);
void registerRows();

} // namespace GlueImpulseRows
