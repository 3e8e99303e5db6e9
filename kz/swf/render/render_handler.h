#pragma once

#include "kz/swf/display/geometry.h"
#include "kz/swf/render/bitmap_info.h"

#include <cstdint>

namespace gameswf {

class character;
struct movie_definition;

// The drawing interface the host implements, in its slot order (the destructor is slot 0).
// Bitmaps come back with one count that the caller owns; a bitmap over an engine texture takes
// over the caller's reference on the texture. Mesh and text keys are the kit's
// 32-bit serial numbers (key low) with a kind in key high, never addresses.
class render_handler {
public:
    virtual ~render_handler() = default;                                                         // 0
    virtual bitmap_info* create_bitmap_info_empty() = 0;                                         // 1
    virtual bitmap_info* create_bitmap_info_alpha(int width, int height, const uint8_t* bytes) = 0; // 2
    virtual bitmap_info* create_bitmap_info_texture(void* engine_texture) = 0;                   // 3
    virtual bitmap_info* create_bitmap_info_rgb(const image_rgb& image) = 0;                     // 4
    virtual bitmap_info* create_bitmap_info_file(const char* file_name) = 0;                     // 5
    virtual bitmap_info* create_bitmap_info_rgba(const image_rgba& image) = 0;                   // 6
    virtual void* create_video_handler() = 0;                                                    // 7
    // Background 0xRRGGBBAA; viewport in pixels; the visible frame in twips.
    virtual void begin_display(uint32_t background, int x, int y, int width, int height, float x0, float x1, float y0, float y1) = 0; // 8
    virtual void end_display() = 0;                                                              // 9
    virtual void push_filters(character* owner) = 0;                                             // 10
    virtual void pop_filters(character* owner) = 0;                                              // 11
    virtual void set_matrix(const matrix& m) = 0;                                                // 12
    virtual void set_cxform(const color_transform& cx) = 0;                                      // 13
    virtual void draw_mesh_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) = 0;      // 14
    virtual void draw_triangle_list(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) = 0;   // 15
    virtual void draw_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) = 0;      // 16
    virtual void draw_fill_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) = 0; // 17
    virtual void release_cached_mesh(uint32_t key_low, uint32_t key_high) = 0;                   // 18
    virtual void clear_mesh_cache(const movie_definition* definition) = 0;                       // 19
    // Colours of slots 21 and 24: bytes r, g, b, a from the low byte up, before the colour transform.
    virtual void fill_style_disable(int fill_side) = 0;                                          // 20
    virtual void fill_style_color(int fill_side, uint32_t rgba) = 0;                             // 21
    virtual void fill_style_bitmap(int fill_side, bitmap_info* bitmap, const matrix& m, bool clamp, int blend_mode) = 0; // 22
    virtual void line_style_disable() = 0;                                                       // 23
    virtual void line_style_color(uint32_t rgba) = 0;                                            // 24
    virtual void line_style_width(float width) = 0;                                              // 25
    // One glyph quad of a text batch: glyph rectangle in the glyph's units, bitmap sub-rectangle 0..1.
    virtual void add_glyph(uint32_t key_low, uint32_t key_high, int glyph_count, const matrix& m, bitmap_info* glyph,
        const float rect[4], const float uv[4], bool italic) = 0;                                // 26
    virtual bool has_text_batch(uint32_t key_low, uint32_t key_high) = 0;                        // 27
    virtual void draw_text_batch(uint32_t key_low, uint32_t key_high, float height, uint32_t rgba, const matrix& m) = 0; // 28
    virtual void reserved_29(int) {}                                                             // 29
    virtual void begin_submit_mask() = 0;                                                        // 30
    virtual void end_submit_mask() = 0;                                                          // 31
    virtual void disable_mask() = 0;                                                             // 32
    // 0 plain, 1 hand (an active clip under the pointer), 2 Mouse.show, 3 Mouse.hide.
    virtual void set_cursor(int kind) = 0;                                                       // 33
    virtual bool is_visible(const rect& bounds) = 0;                                             // 34
    virtual void reserved_35() {}                                                                // 35
    // The texture the last frame was drawn into (null: the back buffer).
    virtual void* get_frame_texture() { return nullptr; }
};

// A font's glyphs for the kit's text: the host's provider, in slot order after the destructor.
class glyph_provider {
public:
    // Glyph bitmaps have this many pixels to the em: with the bounds, a glyph's place and size
    // follow from its bitmap's.
    static constexpr float kBitmapPixelsPerEm = 32.0f;

    virtual ~glyph_provider() = default;  // 0
    virtual void clear_faces() = 0;       // 1
    virtual void purge_idle_glyphs() = 0; // 2
    // A counted glyph bitmap (owned by the caller) or null; bounds x0, x1, y0, y1 as fractions of
    // the bitmap and the advance, when asked for.
    virtual bitmap_info* get_glyph(uint32_t code, const char* font, bool bold, bool italic, float* bounds, float* advance) = 0; // 3
    virtual float get_kerning(uint32_t code_a, uint32_t code_b, const char* font, bool bold, bool italic) = 0;                // 4
};

// Set once per process by the host, before movies play; null until then (nothing is drawn).
void set_render_handler(render_handler* handler);
render_handler* get_render_handler();
void set_glyph_provider(glyph_provider* provider);
glyph_provider* get_glyph_provider();

} // namespace gameswf
