#pragma once

#include <cstdint>

namespace TriggerSystem {

enum class NodeFamily : uint8_t { None = 0, Trigger, Event, DataSource, Filter };

// One row of the node factory: an object of the family whose definition ID is one of ids (0
// ends the list), or, for a row with a flag, any other ID whose definition has that flag, gets a
// node of the kind.
struct FactoryRow {
    NodeFamily family;
    uint32_t ids[3];
    uint32_t flag;
    int32_t kind;
};

// The family by the definition flags, tested trigger (0x4402), event (0x4), data source (0x18),
// filter (0x20); the first match wins.
NodeFamily familyOfFlags(uint32_t definitionFlags);
// The row for the definition, rows of the family in table order; null when none matches.
const FactoryRow* findFactoryRow(uint32_t definitionFlags, uint32_t objectId);
const FactoryRow* getFactoryRows(int32_t& count);

} // namespace TriggerSystem
