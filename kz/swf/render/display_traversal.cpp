/*
 * Walks the display tree from the root clip and turns visible characters into render handler
 * calls, passing the combined matrix and colour transform down. draw_character settles visibility
 * and masks; draw_node sets the state, draws the content and descends into a clip's children. What
 * was built for a character is remembered in m_cache under its serial, and content_of stamps the
 * entry with the frame number. After the walk release_unseen gives back the entries without the
 * current stamp, so m_frame has to advance before anything is drawn.
 */
#include "kz/swf/render/display_traversal.h"

#include "kz/swf/as_string.h"
#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/render/gradient_image.h"
#include "kz/swf/render/render_handler.h"

#include <algorithm>
#include <cmath>

namespace gameswf {

namespace {

// `inner` seen through `outer`: c' = (c * inner_mul + inner_add) * outer_mul + outer_add.
color_transform concat_cxform(const color_transform& outer, const color_transform& inner)
{
    // For example, an inner 0.5 and +20 under an outer 0.5 and +10 give 0.25 and +20: a channel of
    // 100 becomes 70 and then 45, the same as 100 * 0.25 + 20.
    color_transform out;
    out.r_mul = outer.r_mul * inner.r_mul;
    out.g_mul = outer.g_mul * inner.g_mul;
    out.b_mul = outer.b_mul * inner.b_mul;
    out.a_mul = outer.a_mul * inner.a_mul;
    out.r_add = inner.r_add * outer.r_mul + outer.r_add;
    out.g_add = inner.g_add * outer.g_mul + outer.g_add;
    out.b_add = inner.b_add * outer.b_mul + outer.b_add;
    out.a_add = inner.a_add * outer.a_mul + outer.a_add;
    return out;
}

// The parent chain's matrix and colour transform above `ch`.
void parent_transforms(const character& ch, matrix& m, color_transform& cx)
{
    // Parents are gathered from the nearest outwards and applied in reverse, since the outermost
    // transform has to come first. The bound ends the walk even if the parent links form a loop.
    std::vector<const character*> chain;
    for (const character* node = ch.get_parent(); node != nullptr && chain.size() < 4096; node = node->get_parent())
        chain.push_back(node);
    m = matrix();
    cx = color_transform();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        m = m.concat((*it)->get_matrix());
        cx = concat_cxform(cx, (*it)->get_cxform());
    }
}

int vertex_count(const std::vector<int16_t>& coords)
{
    // Coordinates lie as x, y pairs, so 12 numbers are 6 vertices.
    return static_cast<int>(coords.size() / 2);
}

} // namespace

void display_traversal::draw(sprite_instance& root_clip, render_handler& handler)
{
    m_handler = &handler;
    ++m_frame;
    m_in_mask = false;
    draw_character(root_clip, matrix(), color_transform());
    // Needs m_handler, so it comes before the pointer is cleared.
    release_unseen();
    m_handler = nullptr;
}

void display_traversal::draw_character(character& ch, const matrix& parent_matrix, const color_transform& parent_cxform)
{
    // A mask is drawn by the character it masks; hidden characters draw nothing.
    if (ch.masked_by() != nullptr || !ch.get_visible())
        return;
    // A mask that has left the display list masks nothing.
    if (ch.get_mask() != nullptr && !m_in_mask && ch.get_mask()->has_live_parent()) {
        draw_masked(ch, parent_matrix, parent_cxform);
        return;
    }
    // Also reached while a mask is in progress: a masked character inside a mask or inside masked
    // content is drawn without its own mask.
    draw_node(ch, parent_matrix.concat(ch.get_matrix()), concat_cxform(parent_cxform, ch.get_cxform()));
}

void display_traversal::draw_masked(character& ch, const matrix& parent_matrix, const color_transform& parent_cxform)
{
    character& mask = *ch.get_mask();
    matrix mask_parent;
    color_transform mask_cxform;
    // The mask can sit elsewhere in the tree than the character it masks, so its transforms are
    // worked out from its own parents instead of taken from the arguments.
    parent_transforms(mask, mask_parent, mask_cxform);
    m_in_mask = true;
    m_handler->begin_submit_mask();
    // Goes straight to draw_node, because draw_character turns away a character that is somebody's
    // mask.
    draw_node(mask, mask_parent.concat(mask.get_matrix()), concat_cxform(mask_cxform, mask.get_cxform()));
    m_handler->end_submit_mask();
    draw_node(ch, parent_matrix.concat(ch.get_matrix()), concat_cxform(parent_cxform, ch.get_cxform()));
    m_handler->disable_mask();
    m_in_mask = false;
}

void display_traversal::draw_node(character& ch, const matrix& m, const color_transform& cx)
{
    m_handler->set_matrix(m);
    m_handler->set_cxform(cx);
    // The matrix and colour transform are already set when the filters are pushed; pop_filters
    // below needs the same ones in force.
    m_handler->push_filters(&ch);
    if (ch.is_clip()) {
        auto& clip = static_cast<sprite_instance&>(ch);
        // The clip's own drawing comes first, so its children appear over it, in index order.
        draw_shape(clip);
        for (int i = 0; i < clip.child_count(); ++i)
            draw_character(*clip.child_at(i), m, cx);
        // The children's matrices and colours stay in force after them: pop_filters draws over
        // this character's own.
        if (clip.child_count() > 0) {
            m_handler->set_matrix(m);
            m_handler->set_cxform(cx);
        }
    } else if (auto* image = dynamic_cast<bitmap_character*>(&ch)) {
        draw_bitmap(*image);
    } else if (auto* field = dynamic_cast<edit_text_character*>(&ch)) {
        draw_text(*field, m);
    }
    m_handler->pop_filters(&ch);
}

display_traversal::cached_content& display_traversal::content_of(const character& ch)
{
    cached_content& content = m_cache[ch.serial()];
    // The stamp is what keeps the entry, and the meshes it names, past the end of this frame.
    content.frame = m_frame;
    return content;
}

void display_traversal::draw_shape(sprite_instance& clip)
{
    const draw_records& records = clip.drawing();
    // A clip that has drawn nothing gets no entry. One whose drawing was cleared still has an
    // entry and must go on, so that its old meshes are released below.
    if (records.paths.empty() && m_cache.find(clip.serial()) == m_cache.end())
        return;
    cached_content& content = content_of(clip);
    if (!content.built || content.changes != records.changes) {
        // Has to come before the reset, which forgets the keys to release.
        release(clip.serial(), content);
        content = cached_content{};
        // The reset also wiped the stamp from content_of; without this line release_unseen would
        // drop the new entry at the end of the frame.
        content.frame = m_frame;
        content.built = true;
        content.changes = records.changes;
        content.mesh = shape_mesh::build(records);
        // Gradients are indexed by fill style, not by mesh. Slots of solid or unused styles stay
        // null, and the draw loop takes a null slot as a plain colour.
        content.gradients.resize(records.fills.size());
        for (const shape_mesh::fill_mesh& fill : content.mesh.fills) {
            const fill_style& style = records.fills[static_cast<size_t>(fill.fill)];
            if (style.kind != fill_style::SOLID)
                content.gradients[static_cast<size_t>(fill.fill)] = bitmap_ref(m_handler->create_bitmap_info_rgba(gradient_image::render(style)));
        }
        // The draw loops below form the same keys again from the kind and the index. The two must
        // agree, or release would miss a mesh.
        for (size_t i = 0; i < content.mesh.fills.size(); ++i)
            content.keys.push_back(KEY_FILL | static_cast<uint32_t>(i));
        for (size_t i = 0; i < content.mesh.lines.size(); ++i)
            content.keys.push_back(KEY_LINE | static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < content.mesh.fills.size(); ++i) {
        const shape_mesh::fill_mesh& fill = content.mesh.fills[i];
        const fill_style& style = records.fills[static_cast<size_t>(fill.fill)];
        if (bitmap_info* gradient = content.gradients[static_cast<size_t>(fill.fill)].get()) {
            m_handler->fill_style_bitmap(0, gradient, gradient_image::bitmap_matrix(style, gradient->get_width(), gradient->get_height()), true,
                clip.get_blend_mode());
        } else {
            m_handler->fill_style_color(0, kit_rgba(style.color, style.alpha));
        }
        m_handler->draw_triangle_list(clip.serial(), KEY_FILL | static_cast<uint32_t>(i), fill.triangles.data(), vertex_count(fill.triangles));
    }
    for (size_t i = 0; i < content.mesh.lines.size(); ++i) {
        const shape_mesh::line_mesh& line = content.mesh.lines[i];
        const line_style& style = records.lines[static_cast<size_t>(line.line)];
        m_handler->line_style_color(kit_rgba(style.color, style.alpha));
        m_handler->line_style_width(style.width);
        m_handler->draw_line_strip(clip.serial(), KEY_LINE | static_cast<uint32_t>(i), line.strip.data(), vertex_count(line.strip));
    }
}

void display_traversal::draw_bitmap(bitmap_character& image)
{
    bitmap_info* bitmap = image.get_bitmap();
    if (bitmap == nullptr)
        return;
    cached_content& content = content_of(image);
    // The quad has one key, recorded once, so that the handler's copy can be released with the
    // entry.
    if (content.keys.empty())
        content.keys.push_back(KEY_BITMAP);
    // Sizes are in twips, 20 to a pixel, and must fit 16 bits: 1638 pixels give 32760, while 1639
    // would give 32780 and are held at 32767.
    const int16_t w = static_cast<int16_t>(std::min(bitmap->get_width() * 20, 32767));
    const int16_t h = static_cast<int16_t>(std::min(bitmap->get_height() * 20, 32767));
    // Two triangles that share the diagonal from the top right to the bottom left corner.
    const int16_t quad[12] = {0, 0, w, 0, 0, h, w, 0, w, h, 0, h};
    matrix to_pixels;
    // Leads from twips back to bitmap pixels: the right edge of a 100 pixel image is at 2000,
    // which maps to 100.
    to_pixels.a = to_pixels.d = 1.0f / 20.0f;
    m_handler->fill_style_bitmap(0, bitmap, to_pixels, true, image.get_blend_mode());
    m_handler->draw_triangle_list(image.serial(), KEY_BITMAP, quad, 6);
}

uint32_t display_traversal::text_key(const edit_text_character& field, int record)
{
    const edit_text_character::run& r = field.runs[static_cast<size_t>(record)];
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const uint8_t*>(data)[i];
            hash *= 16777619u;
        }
    };
    // Position and size belong in the key because add_glyphs builds them into the batch; a moved
    // run needs a new one.
    const float numbers[3] = {r.x, r.y, r.format.size};
    const uint8_t style[2] = {r.format.bold, r.format.italic};
    mix(r.text.data(), r.text.size());
    mix(&r.format.color, sizeof r.format.color);
    mix(numbers, sizeof numbers);
    mix(style, sizeof style);
    mix(r.format.font.data(), r.format.font.size());
    // The low 12 bits carry the record number, the rest the hash: hash 0xABCDE123 for record 5
    // gives 0xABCDE005. Two runs with equal content in one field thus keep separate keys.
    return (hash & 0xFFFFF000u) | (static_cast<uint32_t>(record) & 0xFFFu);
}

void display_traversal::draw_text(edit_text_character& field, const matrix& m)
{
    // The cap matches the 12 bits in text_key; record 4096 would share the number 0.
    const int records = static_cast<int>(std::min<size_t>(field.runs.size(), 4096));
    // As for shapes, a field that has become empty but still has an entry goes on, to release its
    // old batches.
    if (records == 0 && m_cache.find(field.serial()) == m_cache.end())
        return;
    cached_content& content = content_of(field);
    std::vector<uint32_t> keys;
    keys.reserve(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i)
        keys.push_back(text_key(field, i));
    // A field laid out again gives up the records it no longer has before drawing its new ones.
    if (keys != content.keys) {
        // If just the second of three runs changed, only its old key is missing from the new list,
        // and the other two batches are kept.
        for (uint32_t old : content.keys) {
            if (std::find(keys.begin(), keys.end(), old) == keys.end())
                m_handler->release_cached_mesh(field.serial(), old);
        }
        content.keys = keys;
    }
    for (int i = 0; i < records; ++i) {
        const edit_text_character::run& r = field.runs[static_cast<size_t>(i)];
        if (!m_handler->has_text_batch(field.serial(), keys[static_cast<size_t>(i)]))
            add_glyphs(field, i, keys[static_cast<size_t>(i)]);
        m_handler->draw_text_batch(field.serial(), keys[static_cast<size_t>(i)], r.format.size, kit_rgba(r.format.color, 1.0f), m);
    }
    // Inline images over the text, each at its place in the field; the field's matrix is in force
    // again after them, for its filters.
    bool placed = false;
    for (int i = 0; i < records; ++i) {
        auto* image = dynamic_cast<bitmap_character*>(field.runs[static_cast<size_t>(i)].image);
        if (image == nullptr)
            continue;
        m_handler->set_matrix(m.concat(image->get_matrix()));
        // The image gets its own cache entry under its own serial, separate from the field's.
        draw_bitmap(*image);
        placed = true;
    }
    if (placed)
        m_handler->set_matrix(m);
}

void display_traversal::add_glyphs(edit_text_character& field, int record, uint32_t key)
{
    const edit_text_character::run& r = field.runs[static_cast<size_t>(record)];
    const font f = field.font_of(r.format);
    const std::u16string text = utf8_to_utf16(r.text);
    const float size = r.format.size;
    // Glyph bitmap pixels to field twips, from the pen on the baseline.
    matrix glyph_matrix;
    glyph_matrix.a = glyph_matrix.d = size * 20.0f / glyph_provider::kBitmapPixelsPerEm;
    // r.y is the top of the run; the baseline lies kBaselineEm of the size below it. The pen and
    // r.y are in pixels, hence the factor 20 to twips.
    glyph_matrix.ty = (r.y + size * kBaselineEm) * 20.0f;
    float pen = r.x;
    for (size_t i = 0; i < text.size(); ++i) {
        float bounds[4] = {0, 0, 0, 0}, advance = 0;
        const bitmap_ref glyph(f.get_glyph(text[i], size, bounds, &advance));
        // A glyph without a visible bitmap adds nothing to the batch, but the pen still advances
        // past it.
        if (glyph && glyph.get()->get_width() > 0 && glyph.get()->get_height() > 0) {
            const float w = static_cast<float>(glyph.get()->get_width()), h = static_cast<float>(glyph.get()->get_height());
            // bounds[0] and bounds[2] place the pen within the bitmap, bounds[1] and bounds[3] end
            // its used part, all as fractions. A 32 by 32 bitmap with 0.25, 0.75, 0.5, 1 gives x
            // from -8 to 16 and y from -16 to 16, and uv ends at 0.75 and 1.
            const float rect[4] = {-bounds[0] * w, (bounds[1] - bounds[0]) * w, -bounds[2] * h, (bounds[3] - bounds[2]) * h};
            const float uv[4] = {0, bounds[1], 0, bounds[3]};
            glyph_matrix.tx = pen * 20.0f;
            // The text length passed here is an upper bound, since glyphs without a bitmap are
            // skipped.
            m_handler->add_glyph(field.serial(), key, static_cast<int>(text.size()), glyph_matrix, glyph.get(), rect, uv, r.format.italic);
        }
        pen += advance;
        // Kerning applies between two neighbours, so none follows the last character.
        if (i + 1 < text.size())
            pen += f.get_kerning(text[i], text[i + 1], size);
    }
}

void display_traversal::release(uint32_t serial, const cached_content& content)
{
    // Frees the handler's meshes but leaves the entry as it is; the callers then reset or erase
    // it.
    for (uint32_t key : content.keys)
        m_handler->release_cached_mesh(serial, key);
}

void display_traversal::release_unseen()
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // Catches characters that were hidden, removed or destroyed alike. The cache knows them by
        // serial, so no character pointer is touched; one that is shown again is simply rebuilt.
        if (it->second.frame != m_frame) {
            release(it->first, it->second);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace gameswf
