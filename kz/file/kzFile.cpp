#include "kz/file/kzFile.h"

namespace kz::file {

// Out of line so that the table of operations is emitted once, in this module.
File::~File() {}

} // namespace kz::file
