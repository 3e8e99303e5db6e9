#pragma once

#include <string>

namespace platform::os {

// The user's documents folder with "/" separators and no trailing separator: $ZORVAN_DOCUMENTS,
// else $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when none of them is set.
std::string getDocumentsFolder();

} // namespace platform::os
