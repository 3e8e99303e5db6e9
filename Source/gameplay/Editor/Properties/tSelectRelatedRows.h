#pragma once

#include <cstdint>

class ObjectGroup;

// The sheet's selectors that move the selection from the selected objects to the auxiliary
// objects that belong to them: physics connections to their pivot objects, glued objects to
// their glue groups' markers, checkpoints to their custom spawn markers. The value is not used.
namespace SelectRelatedRows {

void selectConnectionPivots(ObjectGroup& group, int32_t propertyId, int32_t value);
void selectGlueMarkers(ObjectGroup& group, int32_t propertyId, int32_t value);
void selectCustomSpawnMarkers(ObjectGroup& group, int32_t propertyId, int32_t value);
// Registers the three setters.
void registerRows();

} // namespace SelectRelatedRows
