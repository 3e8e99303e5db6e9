/*
 * Wraps a compiled script block in a one-frame movie, moving its bytes, file names and line marks
 * into the frame's single action list. Each symbol's sprite and export share an id, counted from
 * 1.
 */
#include "kz/swf/compile/menu_movie.h"

namespace gameswf {

movie_definition menu_movie(compiled_block block)
{
    movie_definition movie;
    // Bounds are in twips, twenty to a pixel, so x_max is 25600.
    movie.x_max = 1280 * 20;
    movie.y_max = 720 * 20;
    movie.frame_rate = 60.0f;
    movie.frame_count = 1;
    swf_actions actions;
    actions.bytes = std::move(block.bytes);
    actions.lines.files = std::move(block.files);
    actions.lines.marks = std::move(block.lines);
    movie.frames.resize(1);
    movie.frames[0].actions.push_back(std::move(actions));
    // Each #symbol: an empty clip of one frame, exported under its name.
    int id = 1;
    for (const std::string& symbol : block.symbols) {
        swf_sprite sprite;
        sprite.id = id;
        sprite.frame_count = 1;
        sprite.frames.resize(1);
        movie.sprites.push_back(std::move(sprite));
        movie.exports.push_back({id, symbol});
        ++id;
    }
    return movie;
}

} // namespace gameswf
