#pragma once

#include <string_view>

namespace gameswf {

class root;

// Cache mode that keeps a loaded image in the player's library and lets the player reuse cached
// movie definitions.
inline constexpr int kLibraryCacheMode = 65;

// Loads a file into the clip at `target_path` (a clip's load call, unload call and the movie clip
// loader come here):
// - an empty url unloads the target (its parent removes it; the root clip unloads its content);
// - urls from movie data stay inside the host's files: a web url, an absolute name (leading '/'
//   or '\', a drive letter) or a name that climbs out with ".." is refused with one log line;
//   others are read through the host's file opener after the player's base url;
// - "*.swf": the target is replaced by an instance of the movie (same name, depth and transform);
// - "*.jpg": the library entry, else the engine texture "<name>.tex", else the file decoded;
// - "*.txt" is read and discarded, "*.3ds" loads nothing;
// - anything else is an engine image: the library entry, else the texture "<name>.tex" when that
//   file exists, else (with a warning) the file itself, else (with a second warning) the texture
//   "images\error.png.tex".
// An image is shown by the target as its only child. Returns whether something was loaded (or the
// target unloaded).
bool load_file_into_clip(root* movie, std::string_view url, std::string_view target_path, int cache_mode);

// Whether a name from movie data would leave the host's files (web, absolute, climbing "..").
bool is_refused_url(std::string_view url);

} // namespace gameswf
