#pragma once

#include <string>

namespace menuc {

// The script of the contract movie from a list of menu paths (one "path delivery kinds" a line,
// "#" comments): a "MenuManager" clip with "currentMenuName" on which every path is a function
// handing (path, arguments) to the test native "__trace", the fixtures of the paths that answer
// with a value, and the puppet "Contract" (call a native by name and trace its result through
// "__result"; "ready" through "__ready"). False with the reason for a line that names no path.
bool contract_script(const std::string& paths, std::string& script, std::string& error);

} // namespace menuc
