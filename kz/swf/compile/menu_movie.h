#pragma once

#include "kz/swf/compile/compiler.h"
#include "kz/swf/swf/movie_definition.h"

namespace gameswf {

// The movie a menu script becomes: 1280 x 720 at 60 frames a second, one frame whose DoAction
// carries the compiled block with its source lines, and an exported empty clip per #symbol.
movie_definition menu_movie(compiled_block block);

} // namespace gameswf
