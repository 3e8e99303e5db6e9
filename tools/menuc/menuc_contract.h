#pragma once

#include <string>

namespace menuc {

// The script of the contract movie from a list of menu paths (one "path delivery kinds" a line,
// "#" comments): a "MenuManager" clip with "currentMenuName" on which every path is a function
// handing (path, arguments) to the test native "__trace", the fixtures of the paths that answer
// with a value, and the puppet "Contract" (call a native by name and trace its result through
// "__result"; "ready" through "__ready"). False with the reason for a line that names no path.
bool contract_script(const std::string& paths, std::string& script, std::string& error);

// The script appended to a menu movie with --stubs: every path of the list that the movie's own
// script left without a function gets one that logs "menu path not handled: <path>" once and is
// marked with the member "menuPathNotHandled". False with the reason for a line that names no
// path.
bool stub_script(const std::string& paths, std::string& script, std::string& error);

} // namespace menuc
