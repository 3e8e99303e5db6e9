#pragma once

namespace gameswf {

class root;

// The clip methods of the builtin tables, and play, stop and gotoAndStop in the process's native
// table (made with the builtin tables).
void install_clip_builtins();
// A movie's display globals: MovieClip (whose prototype every clip starts from), TextField,
// TextFormat, Color, Date, DropShadowFilter, GlowFilter, MovieClipLoader, Mouse, Key, Selection
// and Stage.
void install_display_globals(root* movie);

} // namespace gameswf
