#pragma once

#include "kz/swf/swf/movie_definition.h"

#include <cstdint>
#include <vector>

namespace gameswf {

// Writes a movie definition as a movie file: header (FWS, or CWS with the body compressed), then
// FileAttributes, ScriptLimits, SetBackgroundColor, the imports, the sprites and the exports, then
// each frame's label, init actions and actions (each block followed by its source lines when it
// has any), ShowFrame per frame, and End.
class swf_writer {
public:
    // Empty, with one log line, when the movie cannot be written (a name with a zero byte, a block
    // or file too large for its length field).
    static std::vector<uint8_t> write(const movie_definition& movie, bool compress);
};

} // namespace gameswf
