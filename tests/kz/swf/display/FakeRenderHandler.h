/*
 * Takes the renderer's place so that display code can run without drawing. Requests for a bitmap
 * get a fake_bitmap whose origin text tells which call made it, and a test reads that text back to
 * learn which way an image was loaded. Drawing, mask, mesh and text calls do nothing. A test that
 * wants to see some of those calls derives from the handler and overrides them.
 */
#pragma once

#include "kz/swf/render/render_handler.h"

#include <string>

namespace gameswf::test {

// A bitmap that records how it was made.
class fake_bitmap : public bitmap_info {
public:
    // The size is whatever the creating call passes in; no pixels are kept.
    fake_bitmap(int w, int h, std::string origin) : m_width(w), m_height(h), m_origin(std::move(origin)) {}
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    const std::string& origin() const { return m_origin; }

private:
    int m_width, m_height;
    std::string m_origin;
};

// Draws nothing; bitmaps over textures are 32 x 16 and named after the texture, RGB bitmaps keep
// their image's size.
class fake_render_handler : public render_handler {
public:
    // Texture objects are the host's: this handler is told their names.
    std::string (*texture_name)(void* texture) = nullptr;

    // Made with new and not remembered by the handler, like the bitmaps below. Two calls give two
    // objects, so equal pointers in a test mean one shared bitmap.
    bitmap_info* create_bitmap_info_empty() override { return new fake_bitmap(0, 0, "empty"); }
    bitmap_info* create_bitmap_info_alpha(int w, int h, const uint8_t*) override { return new fake_bitmap(w, h, "alpha"); }
    bitmap_info* create_bitmap_info_texture(void* texture) override
    {
        // Without a name callback the origin is just "texture " with nothing after it. The name is
        // read once, now, and this handler leaves the texture's reference count alone, which the
        // count check in the loading tests relies on.
        return new fake_bitmap(32, 16, "texture " + (texture_name != nullptr ? texture_name(texture) : std::string()));
    }
    bitmap_info* create_bitmap_info_rgb(const image_rgb& image) override { return new fake_bitmap(image.width, image.height, "rgb"); }
    bitmap_info* create_bitmap_info_file(const char* name) override { return new fake_bitmap(1, 1, std::string("file ") + name); }
    bitmap_info* create_bitmap_info_rgba(const image_rgba& image) override { return new fake_bitmap(image.width, image.height, "rgba"); }
    void* create_video_handler() override { return nullptr; }
    void begin_display(uint32_t, int, int, int, int, float, float, float, float) override {}
    void end_display() override {}
    void push_filters(character*) override {}
    void pop_filters(character*) override {}
    void set_matrix(const matrix&) override {}
    void set_cxform(const color_transform&) override {}
    void draw_mesh_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_triangle_list(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_line_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_fill_line_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void release_cached_mesh(uint32_t, uint32_t) override {}
    void clear_mesh_cache(const movie_definition*) override {}
    void fill_style_disable(int) override {}
    void fill_style_color(int, uint32_t) override {}
    void fill_style_bitmap(int, bitmap_info*, const matrix&, bool, int) override {}
    void line_style_disable() override {}
    void line_style_color(uint32_t) override {}
    void line_style_width(float) override {}
    void add_glyph(uint32_t, uint32_t, int, const matrix&, bitmap_info*, const float[4], const float[4], bool) override {}
    // No batch is kept here, so the answer is the same whatever add_glyph was given.
    bool has_text_batch(uint32_t, uint32_t) override { return false; }
    void draw_text_batch(uint32_t, uint32_t, float, uint32_t, const matrix&) override {}
    void begin_submit_mask() override {}
    void end_submit_mask() override {}
    void disable_mask() override {}
    void set_cursor(int) override {}
    bool is_visible(const rect&) override { return false; }
};

} // namespace gameswf::test
