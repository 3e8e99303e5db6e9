#pragma once

#include "kz/swf/render/bitmap_info.h"

#include <string>

namespace kz {

// The images that menu text fields show inline ("img" with "src"), one bitmap per "src" for the
// process (keyed by the engine string hash of the text, never pruned), so that every field naming
// the same image shares it. A miss asks for the texture of the name lower-cased with ".tex"
// appended when that file exists, else of the name as written; neither gives an empty ref.
gameswf::bitmap_ref findInlineImage(const std::string& src);

// How many images the cache holds (for tests).
int getInlineImageCount();

} // namespace kz
