/*
 * Turns the calls made on a render handler into lines of text that tests can compare or store. The
 * overrides format their arguments through shared helpers and append to one list, which a test
 * empties with take() after each frame. Keys and bitmaps get their ordinals from maps that live as
 * long as the handler, so a name keeps its meaning from one frame to the next. A set of held text
 * batches answers has_text_batch, which decides what a caller sees as already built. A glyph
 * provider with fixed metrics goes with it, so that text gives the same coordinates on each run.
 */
#pragma once

#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/swf/display/character.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gameswf::test {

// A render handler that writes one line per slot call: arguments, matrices, colour transforms,
// styles, keys and coordinates. Key low words (serial numbers) and bitmaps are shown as ordinals
// in order of first appearance ("k1", "b1"), so the text stays the same from run to run; glyphs,
// which live only for their add_glyph, by how they were made.
class recording_render_handler : public fake_render_handler {
public:
    // Grows until take() is called and also collects calls made outside a frame, such as a bitmap
    // created while a test sets up.
    std::vector<std::string> lines;

    std::string text() const
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }
    // Empties the line list only. Ordinals and held batches stay, so the next frame can be
    // compared with this one by name.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    bitmap_info* create_bitmap_info_empty() override { return made(fake_render_handler::create_bitmap_info_empty()); }
    bitmap_info* create_bitmap_info_alpha(int w, int h, const uint8_t* bytes) override
    {
        return made(fake_render_handler::create_bitmap_info_alpha(w, h, bytes));
    }
    bitmap_info* create_bitmap_info_texture(void* texture) override { return made(fake_render_handler::create_bitmap_info_texture(texture)); }
    bitmap_info* create_bitmap_info_rgb(const image_rgb& image) override { return made(fake_render_handler::create_bitmap_info_rgb(image)); }
    bitmap_info* create_bitmap_info_file(const char* name) override { return made(fake_render_handler::create_bitmap_info_file(name)); }
    bitmap_info* create_bitmap_info_rgba(const image_rgba& image) override
    {
        // Keeps the pixels of the latest RGBA image for inspection, since the logged line shows
        // only ordinal, size and origin. Each call replaces the image before.
        last_rgba = image;
        return made(fake_render_handler::create_bitmap_info_rgba(image));
    }
    image_rgba last_rgba;

    void begin_display(uint32_t background, int x, int y, int w, int h, float x0, float x1, float y0, float y1) override
    {
        add("begin_display %08x %d %d %d %d %g %g %g %g", background, x, y, w, h, x0, x1, y0, y1);
    }
    void end_display() override { add("end_display"); }
    void push_filters(character* owner) override { add("push_filters %s filters %zu", owner->dot_path().c_str(), owner->get_filters().size()); }
    void pop_filters(character* owner) override { add("pop_filters %s", owner->dot_path().c_str()); }
    void set_matrix(const matrix& m) override { add("set_matrix %s", format_matrix(m).c_str()); }
    void set_cxform(const color_transform& c) override
    {
        add("set_cxform %g %g %g %g + %g %g %g %g", c.r_mul, c.g_mul, c.b_mul, c.a_mul, c.r_add, c.g_add, c.b_add, c.a_add);
    }
    void draw_mesh_strip(uint32_t lo, uint32_t hi, const int16_t* c, int n) override { add_draw("draw_mesh_strip", lo, hi, c, n); }
    void draw_triangle_list(uint32_t lo, uint32_t hi, const int16_t* c, int n) override { add_draw("draw_triangle_list", lo, hi, c, n); }
    void draw_line_strip(uint32_t lo, uint32_t hi, const int16_t* c, int n) override { add_draw("draw_line_strip", lo, hi, c, n); }
    void draw_fill_line_strip(uint32_t lo, uint32_t hi, const int16_t* c, int n) override { add_draw("draw_fill_line_strip", lo, hi, c, n); }
    void release_cached_mesh(uint32_t lo, uint32_t hi) override
    {
        // After this the same key is reported as "new" again. Shape keys are released through here
        // too; erasing a key that was not in the set does nothing.
        m_batches.erase(batch_key(lo, hi));
        add("release_cached_mesh %s", key(lo, hi).c_str());
    }
    void clear_mesh_cache(const movie_definition*) override { add("clear_mesh_cache"); }
    void fill_style_disable(int side) override { add("fill_style_disable %d", side); }
    void fill_style_color(int side, uint32_t rgba) override { add("fill_style_color %d %08x", side, rgba); }
    void fill_style_bitmap(int side, bitmap_info* b, const matrix& m, bool clamp, int blend) override
    {
        add("fill_style_bitmap %d %s %s clamp %d blend %d", side, bitmap_name(b).c_str(), format_matrix(m).c_str(), clamp ? 1 : 0, blend);
    }
    void line_style_disable() override { add("line_style_disable"); }
    void line_style_color(uint32_t rgba) override { add("line_style_color %08x", rgba); }
    void line_style_width(float width) override { add("line_style_width %g", width); }
    void add_glyph(uint32_t lo, uint32_t hi, int count, const matrix& m, bitmap_info* glyph, const float r[4], const float uv[4],
        bool italic) override
    {
        // The glyph is shown by its origin and does not pass through bitmap_name, so glyphs use up
        // no "b" ordinals and the numbers of fill bitmaps do not depend on the text drawn.
        const char* made = glyph != nullptr ? static_cast<fake_bitmap*>(glyph)->origin().c_str() : "null";
        add("add_glyph %s %d %s %s rect %g %g %g %g uv %g %g %g %g italic %d", key(lo, hi).c_str(), count, format_matrix(m).c_str(), made,
            r[0], r[1], r[2], r[3], uv[0], uv[1], uv[2], uv[3], italic ? 1 : 0);
    }
    // A batch is held from its draw until its key is released, as a handler's cache holds it.
    bool has_text_batch(uint32_t lo, uint32_t hi) override
    {
        // Looks up the raw key, not the ordinal, so the answer does not depend on how keys are
        // named in the text.
        const bool held = m_batches.count(batch_key(lo, hi)) > 0;
        add("has_text_batch %s %s", key(lo, hi).c_str(), held ? "held" : "new");
        return held;
    }
    void draw_text_batch(uint32_t lo, uint32_t hi, float height, uint32_t rgba, const matrix& m) override
    {
        // Drawing is what makes a batch held; adding glyphs alone does not. Drawing a held batch
        // again leaves the set as it was.
        m_batches.insert(batch_key(lo, hi));
        add("draw_text_batch %s %g %08x %s", key(lo, hi).c_str(), height, rgba, format_matrix(m).c_str());
    }
    void begin_submit_mask() override { add("begin_submit_mask"); }
    void end_submit_mask() override { add("end_submit_mask"); }
    void disable_mask() override { add("disable_mask"); }
    void set_cursor(int kind) override { add("set_cursor %d", kind); }

    // The key as the text shows it.
    std::string key(uint32_t lo, uint32_t hi)
    {
        // The argument is computed before the insertion, so the first serial gets 0 + 1 = 1, and a
        // known serial keeps its old number. Because the first mention fixes the number, a new
        // logging call that comes earlier in a frame can renumber the keys in recorded text. The
        // high word is printed as it is, so two keys with the same low word share the "k" number.
        auto [it, inserted] = m_serials.emplace(lo, static_cast<int>(m_serials.size()) + 1);
        char text[48];
        std::snprintf(text, sizeof text, "k%d:%08x", it->second, hi);
        return text;
    }

private:
    // Logs a bitmap at its creation, which also gives it its ordinal, so b1 is the first one made
    // and not the first one drawn. The bitmap must not be null and must be a fake_bitmap, as the
    // cast is unchecked.
    bitmap_info* made(bitmap_info* b)
    {
        const auto* fake = static_cast<fake_bitmap*>(b);
        add("create_bitmap %s %dx%d %s", bitmap_name(b).c_str(), b->get_width(), b->get_height(), fake->origin().c_str());
        return b;
    }
    std::string bitmap_name(bitmap_info* b)
    {
        if (b == nullptr)
            return "null";
        auto [it, inserted] = m_bitmaps.emplace(b, static_cast<int>(m_bitmaps.size()) + 1);
        return "b" + std::to_string(it->second);
    }
    static std::string format_matrix(const matrix& m)
    {
        char text[160];
        std::snprintf(text, sizeof text, "[%g %g %g %g %g %g]", m.a, m.b, m.c, m.d, m.tx, m.ty);
        return text;
    }
    // Builds the line as a string rather than through add(), whose fixed buffer would cut a long
    // coordinate list.
    void add_draw(const char* slot, uint32_t lo, uint32_t hi, const int16_t* coords, int count)
    {
        std::string line = std::string(slot) + " " + key(lo, hi) + " " + std::to_string(count) + ":";
        // The count is in points and each point is an x and a y, so 6 points read 12 values.
        for (int i = 0; i < count * 2; ++i)
            line += " " + std::to_string(coords[i]);
        lines.push_back(line);
    }
    // Arguments go through C varargs, so strings must be passed as c_str(). A temporary string
    // made in the call lives until the call is over, which is long enough.
    template <typename... A>
    void add(const char* format, A... args)
    {
        // Without arguments the text is stored as it stands, and a percent sign in it would not be
        // taken as a conversion.
        if constexpr (sizeof...(A) == 0) {
            lines.emplace_back(format);
        } else {
            char text[512];
            // A line longer than 511 characters is cut here, not overflowed; a very long clip path
            // could reach that.
            std::snprintf(text, sizeof text, format, args...);
            lines.emplace_back(text);
        }
    }

    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined. For
    // lo 1 and hi 03000000 the result is 0300000000000001 in hex.
    static uint64_t batch_key(uint32_t lo, uint32_t hi) { return static_cast<uint64_t>(hi) << 32 | lo; }

    std::set<uint64_t> m_batches;
    std::map<uint32_t, int> m_serials;
    std::map<bitmap_info*, int> m_bitmaps;
};

// Glyphs of 16 x 24 bitmap pixels with the pen a quarter in and the baseline three quarters down,
// half an em wide; the space has no bitmap.
class fixed_glyph_provider : public glyph_provider {
public:
    void clear_faces() override {}
    void purge_idle_glyphs() override {}
    // The space still gets its bounds and advance, so it moves the pen although there is no bitmap
    // to draw. Both output pointers may be null.
    bitmap_info* get_glyph(uint32_t code, const char*, bool, bool, float* bounds, float* advance) override
    {
        // Half an em, in the provider's 1/1024 units.
        if (advance != nullptr)
            *advance = 512.0f;
        const float b[4] = {0.25f, 1.0f, 0.75f, 1.0f};
        if (bounds != nullptr)
            std::copy(b, b + 4, bounds);
        return code == u' ' ? nullptr : new fake_bitmap(16, 24, "glyph " + std::to_string(code));
    }
    // A quarter em, in pixels of the provider's 256-pixel em.
    float get_kerning(uint32_t a, uint32_t b, const char*, bool, bool) override { return a == 'A' && b == 'V' ? -64.0f : 0.0f; }
};

} // namespace gameswf::test
