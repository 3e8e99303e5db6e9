/*
 * Gives a movie's display objects their placement, script-visible properties, mask links and
 * engine texture slot. Script access by name enters through get_member and set_member, which look
 * the name up in a table and pass its id to get_property or set_property; names outside the table
 * fall through to ordinary object members. Positions are stored in twips and scales in percent,
 * and matrices are built from these fields on demand, so nothing cached has to be refreshed after
 * a write. A mask link is stored on both characters, and both ends must change together.
 */
#include "kz/swf/display/character.h"

#include "kz/swf/as_array.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/host_services.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include "kz/base/kzLogSink.h"

#include <atomic>
#include <cmath>

namespace gameswf {

namespace {

// Shared by all movies and atomic, so characters created on different threads still draw different
// numbers. Relaxed order is enough because only the uniqueness of the number matters, not the
// order of other memory.
std::atomic<uint32_t> g_next_serial{1};

struct property_name {
    const char* name;
    display_property id;
};

// Searched by name, so the order of rows is free. A new name with another first letter also needs
// the early test in find_display_property widened, or it will never be found.
constexpr property_name kProperties[] = {
    {"_x", PROP_X},
    {"_y", PROP_Y},
    {"_xscale", PROP_XSCALE},
    {"_yscale", PROP_YSCALE},
    {"_currentframe", PROP_CURRENTFRAME},
    {"_totalframes", PROP_TOTALFRAMES},
    {"_alpha", PROP_ALPHA},
    {"_visible", PROP_VISIBLE},
    {"_width", PROP_WIDTH},
    {"_height", PROP_HEIGHT},
    {"_rotation", PROP_ROTATION},
    {"_target", PROP_TARGET},
    {"_framesloaded", PROP_FRAMESLOADED},
    {"_name", PROP_NAME},
    {"_droptarget", PROP_DROPTARGET},
    {"_url", PROP_URL},
    {"_highquality", PROP_HIGHQUALITY},
    {"_focusrect", PROP_FOCUSRECT},
    {"_soundbuftime", PROP_SOUNDBUFTIME},
    {"_quality", PROP_QUALITY},
    {"_xmouse", PROP_XMOUSE},
    {"_ymouse", PROP_YMOUSE},
    {"_parent", PROP_PARENT},
    {"_root", PROP_ROOT},
    {"blendmode", PROP_BLEND_MODE},
    {"filters", PROP_FILTERS},
};

struct blend_name {
    const char* name;
    int value;
};

// Serves the lookup in both directions. "normal" has no row: it falls through to 0, and 0 in turn
// reads back as "normal".
constexpr blend_name kBlendModes[] = {{"layer", 2}, {"multiply", 3}, {"add", 7}, {"erase", 12}};

// Degrees in one radian (180 / pi), so dividing by it turns degrees into radians.
constexpr float kDegrees = 57.29577951308232f;

} // namespace

display_property find_display_property(std::string_view name)
{
    // Ordinary member names are turned away by their first letter before the table is walked,
    // since this runs on each member read and write. Both cases of b and f pass because the
    // comparison ignores case.
    if (name.empty() || (name[0] != '_' && name[0] != 'b' && name[0] != 'B' && name[0] != 'f' && name[0] != 'F'))
        return PROP_NONE;
    for (const property_name& p : kProperties) {
        if (name_is(name, p.name))
            return p.id;
    }
    return PROP_NONE;
}

int blend_mode_value(std::string_view name)
{
    for (const blend_name& b : kBlendModes) {
        if (name_is(name, b.name))
            return b.value;
    }
    return 0;
}

const char* blend_mode_name(int value)
{
    for (const blend_name& b : kBlendModes) {
        if (b.value == value)
            return b.name;
    }
    return "normal";
}

character::character(root* movie, sprite_instance* parent)
    : as_object(movie->get_player()), m_root(movie), m_parent(parent), m_serial(g_next_serial.fetch_add(1, std::memory_order_relaxed))
{
    // After the 32-bit counter wraps it hands out 0 once; that value is skipped, so no character
    // has serial 0.
    if (m_serial == 0)
        m_serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
}

character::~character()
{
    // The callback runs before the texture is let go, so it can still read the texture and the
    // other fields of the character.
    if (m_release != nullptr)
        m_release(this, m_release_context);
    set_engine_texture(nullptr);
}

bool character::has_live_parent() const
{
    const character* node = this;
    int depth = 0;
    // Each parent must still hold this very node at the node's depth; a clip replaced at that
    // depth keeps its parent pointer but fails here. The step limit ends the walk should the
    // parent links form a loop.
    while (node->m_parent != nullptr && depth++ < 4096) {
        if (node->m_parent->child_at_depth(node->m_depth) != node)
            return false;
        node = node->m_parent;
    }
    // The chain must also end at the movie's root clip: a removed subtree can be intact inside and
    // still end at another node.
    return node == static_cast<const as_object*>(m_root->get_root_object());
}

matrix character::get_matrix() const
{
    // Scale applies first, then rotation, then the move. With _xscale 200, _yscale 100 and
    // _rotation 90 the cosine is about 0 and the sine 1, which gives a = 0, b = 2, c = -1, d = 0.
    const float radians = m_rotation / kDegrees;
    const float sx = m_xscale / 100.0f;
    const float sy = m_yscale / 100.0f;
    const float cs = std::cos(radians);
    const float sn = std::sin(radians);
    matrix m;
    m.a = sx * cs;
    m.b = sx * sn;
    m.c = -sy * sn;
    m.d = sy * cs;
    m.tx = m_x;
    m.ty = m_y;
    return m;
}

matrix character::world_matrix() const
{
    matrix m = get_matrix();
    int depth = 0;
    // Goes from the nearest parent outwards, putting each ancestor's matrix in front of the
    // product so far, so the character's own matrix acts on a point first.
    for (const character* node = m_parent; node != nullptr && depth < 4096; node = node->m_parent, ++depth)
        m = node->get_matrix().concat(m);
    return m;
}

character* character::get_mask() const
{
    // The cast holds because set_mask is the only place that stores an object in m_mask, and it
    // stores a character.
    return static_cast<character*>(m_mask.to_object());
}

bool character::set_mask(character* mask)
{
    // The old link is cut at both ends before the new mask is checked, so a refused call also
    // leaves this character without a mask. It also lets the current mask be set again.
    if (character* old = get_mask()) {
        old->m_masked_by = nullptr;
        m_mask = as_value();
    }
    if (mask == nullptr)
        return true;
    // One level: a mask has no mask of its own and masks one clip, and a mask is not masked.
    if (mask == this || mask->get_mask() != nullptr || (mask->m_masked_by != nullptr && mask->m_masked_by != this) ||
        m_masked_by != nullptr) {
        KZ_LOG_WARNING("setMask: %s would make a second mask level; refused\n", mask->dot_path().c_str());
        return false;
    }
    mask->m_masked_by = this;
    m_mask = as_value(static_cast<as_object*>(mask));
    return true;
}

std::string character::slash_path() const
{
    if (m_parent == nullptr)
        return "/";
    const std::string parent = m_parent->slash_path();
    // The root's path already ends in a slash, so a child "a" of the root becomes "/a" and its
    // child "b" becomes "/a/b".
    return (parent == "/" ? parent : parent + "/") + m_name;
}

std::string character::dot_path() const
{
    if (m_parent == nullptr)
        return "_level0";
    return m_parent->dot_path() + "." + m_name;
}

void character::set_engine_texture(void* texture)
{
    // Setting the same texture again must leave the reference count as it is.
    if (texture == m_texture)
        return;
    const host_services& host = get_host_services();
    if (texture != nullptr && host.add_texture_ref != nullptr)
        host.add_texture_ref(texture);
    if (m_texture != nullptr && host.release_texture != nullptr)
        host.release_texture(m_texture);
    m_texture = texture;
}

void character::copy_transform(const character& source)
{
    m_x = source.m_x;
    m_y = source.m_y;
    m_xscale = source.m_xscale;
    m_yscale = source.m_yscale;
    m_rotation = source.m_rotation;
    m_visible = source.m_visible;
    m_cxform = source.m_cxform;
    m_blend_mode = source.m_blend_mode;
    // The parsed records and the script's own value are copied together, so what is drawn and what
    // a script reads back stay in step.
    m_filters = source.m_filters;
    m_filters_value = source.m_filters_value;
}

as_value character::get_clip_property(display_property)
{
    return as_value();
}

as_value character::get_property(display_property id)
{
    switch (id) {
    case PROP_X:
        return as_value(m_x / 20.0f);
    case PROP_Y:
        return as_value(m_y / 20.0f);
    case PROP_XSCALE:
        return as_value(m_xscale);
    case PROP_YSCALE:
        return as_value(m_yscale);
    case PROP_ALPHA:
        return as_value(m_cxform.a_mul * 100.0f);
    case PROP_VISIBLE:
        return as_value(m_visible);
    case PROP_WIDTH: {
        // Measured in the parent's space, so scale and rotation count. Empty bounds give 0 rather
        // than a difference of meaningless edges.
        const rect r = bounds_in_parent();
        return as_value(r.empty ? 0.0f : (r.x_max - r.x_min) / 20.0f);
    }
    case PROP_HEIGHT: {
        const rect r = bounds_in_parent();
        return as_value(r.empty ? 0.0f : (r.y_max - r.y_min) / 20.0f);
    }
    case PROP_ROTATION:
        return as_value(m_rotation);
    case PROP_TARGET:
        return as_value(slash_path());
    case PROP_NAME:
        return as_value(m_name);
    case PROP_PARENT:
        return m_parent != nullptr ? as_value(static_cast<as_object*>(m_parent)) : as_value();
    case PROP_ROOT:
        return as_value(m_root->get_root_object());
    case PROP_BLEND_MODE:
        return as_value(blend_mode_name(m_blend_mode));
    case PROP_FILTERS:
        return m_filters_value;
    case PROP_HIGHQUALITY:
        return as_value(1);
    case PROP_QUALITY:
        return as_value("HIGH");
    case PROP_FOCUSRECT:
        return as_value(true);
    case PROP_URL:
    case PROP_DROPTARGET:
        return as_value("");
    case PROP_SOUNDBUFTIME:
        return as_value(5);
    default:
        // Frame counts, the current frame and the mouse position land here, for a derived class to
        // answer.
        return get_clip_property(id);
    }
}

void character::set_width_or_height(bool width, float pixels)
{
    // Works from the untransformed bounds, so the result replaces the old scale instead of
    // multiplying it. For a shape 2000 twips wide (100 pixels), asking for 50 pixels gives 50 * 20
    // / 2000 * 100 = 50 percent. A shape without extent keeps its scale, as no factor could give
    // it a size.
    const rect r = local_bounds();
    if (r.empty || !std::isfinite(pixels))
        return;
    const float extent = width ? r.x_max - r.x_min : r.y_max - r.y_min;
    if (extent <= 0)
        return;
    // Unrotated extent: the scale that gives the asked size.
    (width ? m_xscale : m_yscale) = pixels * 20.0f / extent * 100.0f;
}

void character::set_property(display_property id, const as_value& value)
{
    const float number = value.to_number();
    // A numeric property given NaN or infinity keeps its old value, so a failed script calculation
    // can't spoil the matrix.
    const bool finite = std::isfinite(number);
    switch (id) {
    case PROP_X:
        if (finite)
            m_x = number * 20.0f;
        break;
    case PROP_Y:
        if (finite)
            m_y = number * 20.0f;
        break;
    case PROP_XSCALE:
        if (finite)
            m_xscale = number;
        break;
    case PROP_YSCALE:
        if (finite)
            m_yscale = number;
        break;
    case PROP_ALPHA:
        if (finite)
            m_cxform.a_mul = number / 100.0f;
        break;
    case PROP_VISIBLE:
        m_visible = value.to_bool();
        break;
    case PROP_WIDTH:
        set_width_or_height(true, number);
        break;
    case PROP_HEIGHT:
        set_width_or_height(false, number);
        break;
    case PROP_ROTATION:
        if (finite) {
            // Brings the angle into -180 to 180: 270 becomes -90, and 540 leaves a remainder of
            // 180, which stays.
            float degrees = std::fmod(number, 360.0f);
            if (degrees > 180.0f)
                degrees -= 360.0f;
            else if (degrees < -180.0f)
                degrees += 360.0f;
            m_rotation = degrees;
        }
        break;
    case PROP_NAME:
        m_name = value.to_string();
        break;
    case PROP_BLEND_MODE:
        m_blend_mode = value.is_number() ? static_cast<int>(number) : blend_mode_value(value.to_string());
        break;
    case PROP_FILTERS:
        read_filters(value);
        break;
    default:
        // Read-only or without effect here.
        break;
    }
}

void character::read_filters(const as_value& list)
{
    // The list is parsed once, on assignment. Changing a filter object or the array afterwards
    // doesn't reach m_filters until the script assigns the list again. A value that isn't an array
    // removes the drawn filters but is still what the script reads back.
    m_filters.clear();
    m_filters_value = list;
    as_object* object = list.to_object();
    if (object == nullptr || !object->is_array())
        return;
    for (const as_value& entry : static_cast<as_array*>(object)->elements()) {
        as_object* filter = entry.to_object();
        as_value kind;
        // Entries that aren't objects or carry no kind are skipped; fields missing from the others
        // keep the defaults of filter_record.
        if (filter == nullptr || !filter->get_member("__filterKind", &kind))
            continue;
        filter_record record;
        record.kind = static_cast<int>(kind.to_number());
        as_value field;
        if (filter->get_member("color", &field))
            record.color = static_cast<uint32_t>(static_cast<int64_t>(field.to_number())) & 0xFFFFFFu;
        if (filter->get_member("alpha", &field))
            record.alpha = field.to_number();
        if (filter->get_member("blurX", &field))
            record.blur_x = field.to_number();
        if (filter->get_member("blurY", &field))
            record.blur_y = field.to_number();
        if (filter->get_member("angle", &field))
            record.angle = field.to_number();
        if (filter->get_member("distance", &field))
            record.distance = field.to_number();
        if (filter->get_member("strength", &field))
            record.strength = field.to_number();
        m_filters.push_back(record);
    }
}

bool character::get_member(std::string_view name, as_value* out)
{
    const display_property id = find_display_property(name);
    // Display properties win over ordinary members of the same name, and the read counts as found
    // even when the value is empty, such as _parent on the root.
    if (id != PROP_NONE) {
        *out = get_property(id);
        return true;
    }
    return get_member_default(name, out);
}

bool character::set_member(std::string_view name, const as_value& value)
{
    const display_property id = find_display_property(name);
    // Names of read-only properties are accepted too and change nothing, so no ordinary member can
    // be created under them here.
    if (id != PROP_NONE) {
        set_property(id, value);
        return true;
    }
    return as_object::set_member(name, value);
}

void character::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    as_object::visit_values(visit, context);
    // These two values live outside the base object's members, so they must be reported here; a
    // further as_value field would need the same, and a reset in clear_values.
    visit(m_filters_value, context);
    visit(m_mask, context);
}

void character::clear_values()
{
    as_object::clear_values();
    m_filters_value = as_value();
    // The mask's back pointer is cleared while m_mask still leads to it; after the reset below it
    // could no longer be reached and would keep pointing at this character.
    if (character* mask = get_mask())
        mask->m_masked_by = nullptr;
    m_mask = as_value();
}

} // namespace gameswf
