#pragma once

// The rows of the game-variable data source: which game value it gives, from which controller,
// and whether the time stops in the finish.

namespace GameVariableRows {

void registerRows();

} // namespace GameVariableRows
