#pragma once

#include <filesystem>
#include <string>

namespace trackgen {

// Writes the base world of world 0 below the folder: the descriptor "world/main.world" of one block
// and that block, "world/main0x0.gfx", holding the water under the world ("water_box") and the
// bodies of its soft and hard limits (under "world_limit_soft" and "world_limit_hard"). The physics
// object kinds must be registered. False with the error on failure.
bool writeBaseWorld(const std::filesystem::path& folder, std::string& error);

} // namespace trackgen
