#pragma once

#include <cstdint>

namespace kz::online {

// Through which the game's mapping fills the back end's query list of one kind.
class QuerySpecs {
public:
    virtual ~QuerySpecs() = default;
    // Binds to the service's query list of this kind and empties it.
    virtual void reset() = 0;
    // A query record for the board, unless the list holds one for it already.
    virtual void addBoard(uint32_t boardId, uint32_t resetFrequency) = 0;
    // The stat goes to the record added last; nothing when not bound.
    virtual void addStat(uint32_t statId) = 0;
};

} // namespace kz::online
