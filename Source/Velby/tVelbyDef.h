#pragma once

#include <cstdint>

// The game's error code of a platform save result: 0..8 map to 0, 2..9; anything else is 10 and
// is logged at level 4. Error 1 is the game's own: a slot the platform does not list, or a read
// without an open slot.
int32_t convertVelbyErrorCode(int32_t platformResult);
