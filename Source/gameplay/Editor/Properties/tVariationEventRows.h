#pragma once

// The variation event's variation tab: the variations of the first target of the reference
// member's event, and the setter that stores the chosen one (ObjectGroup::setVariationEventVariation).

namespace VariationEventRows {

void registerRows();

} // namespace VariationEventRows
