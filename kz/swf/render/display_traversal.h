#pragma once

#include "kz/swf/display/geometry.h"
#include "kz/swf/render/bitmap_info.h"
#include "kz/swf/render/shape_mesh.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace gameswf {

class bitmap_character;
class character;
class edit_text_character;
class render_handler;
class sprite_instance;

// Draws a movie's display list through the render handler, between the movie's begin_display and
// end_display: characters in depth order, each with set_matrix and set_cxform, push_filters before
// its content and pop_filters after. A clip's drawing is tessellated once per change and kept;
// its meshes are keyed by the clip's serial number (key low) and a kind and index (key high), and
// a changed drawing, or a character no longer drawn, releases its keys. One mask level.
class display_traversal {
public:
    // Key high: the kind in the top byte, the mesh's index below.
    enum key_kind : uint32_t {
        KEY_FILL = 1u << 24,
        KEY_LINE = 2u << 24,
        KEY_BITMAP = 3u << 24,
    };
    // A text record's key high: a hash over its glyphs, colour, format and place, with the
    // record's index in the low 12 bits so that the records of one field never share a key.
    static uint32_t text_key(const edit_text_character& field, int record);
    // The baseline of a text line, in ems below the line's top.
    static constexpr float kBaselineEm = 0.8f;

    display_traversal() = default;
    display_traversal(const display_traversal&) = delete;
    display_traversal& operator=(const display_traversal&) = delete;

    void draw(sprite_instance& root_clip, render_handler& handler);

private:
    // What one character's content keeps between frames.
    struct cached_content {
        bool built = false;
        uint32_t changes = 0;
        uint32_t frame = 0;
        shape_mesh mesh;
        std::vector<bitmap_ref> gradients; // per fill; empty refs for solid fills
        std::vector<uint32_t> keys;        // key highs handed to the handler
    };

    void draw_character(character& ch, const matrix& parent_matrix, const color_transform& parent_cxform);
    void draw_masked(character& ch, const matrix& parent_matrix, const color_transform& parent_cxform);
    void draw_node(character& ch, const matrix& m, const color_transform& cx);
    void draw_shape(sprite_instance& clip);
    void draw_bitmap(bitmap_character& image);
    void draw_text(edit_text_character& field, const matrix& m);
    void add_glyphs(edit_text_character& field, int record, uint32_t key);
    cached_content& content_of(const character& ch);
    void release(uint32_t serial, const cached_content& content);
    void release_unseen();

    render_handler* m_handler = nullptr;
    uint32_t m_frame = 0;
    bool m_in_mask = false;
    std::unordered_map<uint32_t, cached_content> m_cache;
};

} // namespace gameswf
