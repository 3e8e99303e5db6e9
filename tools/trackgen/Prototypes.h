#pragma once

#include <filesystem>
#include <string>

namespace trackgen {

// Writes the scene-object files of the library's sample entries ("objects/*.scn", named in
// data/objectcollection.xml) below the folder with the engine's object writer. The physics
// services and the object kinds must be registered. False with the error on failure.
bool writePrototypes(const std::filesystem::path& folder, std::string& error);

} // namespace trackgen
