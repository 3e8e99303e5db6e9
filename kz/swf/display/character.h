#pragma once

#include "kz/swf/as_object.h"
#include "kz/swf/display/geometry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gameswf {

class root;
class sprite_instance;

// The display properties scripts read by name and GetProperty/SetProperty read by index; the
// indices are the actions' own numbering. The rest have no index.
enum display_property {
    PROP_X = 0,
    PROP_Y = 1,
    PROP_XSCALE = 2,
    PROP_YSCALE = 3,
    PROP_CURRENTFRAME = 4,
    PROP_TOTALFRAMES = 5,
    PROP_ALPHA = 6,
    PROP_VISIBLE = 7,
    PROP_WIDTH = 8,
    PROP_HEIGHT = 9,
    PROP_ROTATION = 10,
    PROP_TARGET = 11,
    PROP_FRAMESLOADED = 12,
    PROP_NAME = 13,
    PROP_DROPTARGET = 14,
    PROP_URL = 15,
    PROP_HIGHQUALITY = 16,
    PROP_FOCUSRECT = 17,
    PROP_SOUNDBUFTIME = 18,
    PROP_QUALITY = 19,
    PROP_XMOUSE = 20,
    PROP_YMOUSE = 21,
    PROP_INDEXED_COUNT = 22,
    PROP_PARENT = PROP_INDEXED_COUNT,
    PROP_ROOT,
    PROP_BLEND_MODE,
    PROP_FILTERS,
    PROP_NONE = -1,
};

// The property a name spells (ignoring case), else PROP_NONE.
display_property find_display_property(std::string_view name);

// Blend values of the movies' "blendMode" names, shared with the menu shaders: "layer" 2,
// "multiply" 3, "add" 7, "erase" 12, anything else 0 ("normal").
int blend_mode_value(std::string_view name);
const char* blend_mode_name(int value);

// One entry of a character's "filters": a drop shadow (kind 0) or a glow (kind 2).
struct filter_record {
    int kind = 0;
    uint32_t color = 0; // 0xRRGGBB
    float alpha = 1;
    float blur_x = 4, blur_y = 4;
    float angle = 45; // degrees
    float distance = 4;
    float strength = 1;
};

// A display object of a movie: its place in the tree, transform, colour, blend and filters,
// and the engine's slots (a video, an engine texture with its own reference, a release callback).
// Every character has a 32-bit serial number: the drawing keys its meshes and text by it.
class character : public as_object {
public:
    character(root* movie, sprite_instance* parent);
    ~character() override;

    bool is_character() const override { return true; }
    root* get_root() const { return m_root; }
    uint32_t serial() const { return m_serial; }

    sprite_instance* get_parent() const { return m_parent; }
    void set_parent(sprite_instance* parent) { m_parent = parent; }
    // Whether every ancestor up to the movie's root clip still holds it in its display list.
    bool has_live_parent() const;
    const std::string& get_name() const { return m_name; }
    void set_name(std::string_view name) { m_name = name; }
    int get_depth() const { return m_depth; }
    void set_depth(int depth) { m_depth = depth; }

    // Position in twips, scales in percent, rotation in degrees.
    float x() const { return m_x; }
    float y() const { return m_y; }
    void set_position(float x_twips, float y_twips)
    {
        m_x = x_twips;
        m_y = y_twips;
    }
    matrix get_matrix() const;
    // Local to stage twips: the ancestors' matrices after this one's.
    matrix world_matrix() const;
    bool get_visible() const { return m_visible; }
    const color_transform& get_cxform() const { return m_cxform; }
    void set_cxform(const color_transform& cx) { m_cxform = cx; }
    int get_blend_mode() const { return m_blend_mode; }
    const std::vector<filter_record>& get_filters() const { return m_filters; }

    // Bounds in own coordinates (twips); bounds_in_parent applies this character's matrix.
    virtual rect local_bounds() { return rect(); }
    rect bounds_in_parent() { return local_bounds().transformed(get_matrix()); }
    rect world_bounds() { return local_bounds().transformed(world_matrix()); }

    // The clip this one masks, one level only (a mask of a mask is refused).
    character* get_mask() const;
    character* masked_by() const { return m_masked_by; }
    bool set_mask(character* mask);

    // "/a/b" (the root clip is "/") and "_level0.a.b".
    std::string slash_path() const;
    std::string dot_path() const;

    void set_video(void* video) { m_video = video; }
    void* get_video() const { return m_video; }
    // The engine texture shown on the character. The slot holds a reference of its own through
    // the host's texture calls: a new one releases the old, null removes it.
    void set_engine_texture(void* texture);
    void* get_engine_texture() const { return m_texture; }
    using release_callback = void (*)(character* released, void* context);
    void set_release_callback(release_callback callback, void* context)
    {
        m_release = callback;
        m_release_context = context;
    }

    // Position, scale, rotation, visibility, colour, blend and filters of another character.
    void copy_transform(const character& source);

    as_value get_property(display_property id);
    void set_property(display_property id, const as_value& value);

    bool get_member(std::string_view name, as_value* out) override;
    bool set_member(std::string_view name, const as_value& value) override;
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;
    const char* type_name() const override { return "movieclip"; }
    std::string to_string() override { return dot_path(); }

protected:
    // Frames and mouse of a clip: the base class answers the character's share only.
    virtual as_value get_clip_property(display_property id);
    void set_width_or_height(bool width, float pixels);

    root* m_root;
    sprite_instance* m_parent;

private:
    void read_filters(const as_value& list);

    uint32_t m_serial;
    std::string m_name;
    int m_depth = 0;
    float m_x = 0, m_y = 0;
    float m_xscale = 100, m_yscale = 100, m_rotation = 0;
    bool m_visible = true;
    color_transform m_cxform;
    int m_blend_mode = 0;
    std::vector<filter_record> m_filters;
    as_value m_filters_value;
    as_value m_mask;
    character* m_masked_by = nullptr;
    void* m_video = nullptr;
    void* m_texture = nullptr;
    release_callback m_release = nullptr;
    void* m_release_context = nullptr;
};

} // namespace gameswf
