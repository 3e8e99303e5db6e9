#pragma once

#include <cstddef>

// The system's source of unpredictable bytes, for keys and secrets (never for simulation, which
// must repeat).
namespace platform::os {

// Fills the buffer completely; false when the source could not deliver (the buffer's content is
// then unspecified and must not be used as a secret).
bool fillRandom(void* buffer, std::size_t length);

} // namespace platform::os
