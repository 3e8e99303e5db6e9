#pragma once

// The glue-targets picker: the glued objects of the selected glue groups, and the setter that
// glues a new set of objects into each (ObjectGroup::setGlueTargets).

namespace GlueTargetRows {

void registerRows();

} // namespace GlueTargetRows
