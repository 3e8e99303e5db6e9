/*
 * Runs a movie clip: its timeline, its display list, its drawing records and its script member
 * lookup. advance_frame goes down the tree, calling onEnterFrame and then stepping the timeline,
 * which hands the new frame's action blocks to the root to run. place_child and swap_depths insert
 * by binary search on depth, and child_at_depth and next_highest_depth rely on the order this
 * gives m_children. Script run from here can move or remove clips, so methods hold values on the
 * objects they still need and walk copies of the list. The drawing calls share the pen, the
 * current fill and line indexes and m_path_open, which tells whether the next edge extends the
 * last path.
 */
#include "kz/swf/display/sprite_instance.h"

#include "kz/swf/as_environment.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/interpreter.h"

#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <typeinfo>

namespace gameswf {

// The frames pointer is borrowed from the definition; the shared definition kept beside it is what
// keeps it valid.
sprite_instance::sprite_instance(root* movie, sprite_instance* parent, std::shared_ptr<const movie_definition> definition,
    const std::vector<swf_frame>* frames, int sprite_id)
    : character(movie, parent), m_definition(std::move(definition)), m_frames(frames), m_sprite_id(sprite_id)
{
    set_proto(movie->get_clip_prototype());
}

int sprite_instance::frame_count() const
{
    // At least 1, so the clamp in goto_frame has a valid range even for a clip without frames.
    return m_frames != nullptr && !m_frames->empty() ? static_cast<int>(m_frames->size()) : 1;
}

void sprite_instance::run_frame_actions(int index)
{
    // An empty clip reports one frame but has no record for it, so index 0 can end here too.
    if (m_frames == nullptr || index < 0 || index >= static_cast<int>(m_frames->size()))
        return;
    const swf_frame& frame = (*m_frames)[static_cast<size_t>(index)];
    for (const swf_actions& init : frame.init_actions)
        m_root->run_init_actions(init.sprite_id);
    const as_value keep_alive(static_cast<as_object*>(this));
    for (const swf_actions& actions : frame.actions) {
        // Tested before each block, because the block before it may have removed the clip or
        // aborted the player; the remaining blocks are then dropped.
        if (m_unloaded || get_player()->aborted())
            return;
        m_root->run_block_on(actions.block, this);
    }
}

void sprite_instance::goto_frame(int index)
{
    index = std::clamp(index, 0, frame_count() - 1);
    // Going to the current frame does not run its actions again.
    if (index == m_current_frame)
        return;
    m_current_frame = index;
    run_frame_actions(index);
}

int sprite_instance::find_frame(const as_value& frame) const
{
    if (frame.is_number()) {
        const float number = frame.to_number();
        // Written as a negation so that NaN fails it too, and checked before the cast to int so
        // that huge numbers cannot overflow. With 10 frames, 2.7 gives index 1, 12 gives the last
        // index, 9, and 0.5 or NaN gives -1.
        if (!(number >= 1.0f) || number > static_cast<float>(frame_count()))
            return number >= 1.0f ? frame_count() - 1 : -1;
        return static_cast<int>(number) - 1;
    }
    const std::string text = frame.to_string();
    float number = 0;
    // Text that reads as a number is taken as a frame number, so a label made of digits is not
    // reached.
    if (parse_number(text, number))
        return find_frame(as_value(number));
    if (m_frames != nullptr) {
        for (size_t i = 0; i < m_frames->size(); ++i) {
            if (!(*m_frames)[i].label.empty() && name_equal{}((*m_frames)[i].label, text))
                return static_cast<int>(i);
        }
    }
    return -1;
}

void sprite_instance::step_timeline()
{
    // A clip of one frame does not loop, so its actions are not repeated on each movie frame.
    if (!m_playing || frame_count() <= 1)
        return;
    const int next = m_current_frame + 1 < frame_count() ? m_current_frame + 1 : 0;
    m_current_frame = next;
    run_frame_actions(next);
}

void sprite_instance::advance_frame()
{
    if (m_unloaded)
        return;
    const as_value keep_alive(static_cast<as_object*>(this));
    call_event("onEnterFrame");
    // m_playing is read after onEnterFrame, so a handler that stops the clip holds it on its frame
    // this time.
    step_timeline();
    // Handlers may change the list: walk a copy and skip what has left it.
    const std::vector<as_value> children = m_children;
    // The copy was taken after this clip's own handler and actions, so a child they add is
    // advanced in this same pass, while one added by a child's handler waits for the next.
    for (const as_value& value : children) {
        if (get_player()->aborted())
            return;
        auto* child = static_cast<character*>(value.to_object());
        if (child->get_parent() == this && child->is_clip())
            static_cast<sprite_instance*>(child)->advance_frame();
    }
}

void sprite_instance::call_event(std::string_view name)
{
    as_value handler;
    if (get_member(name, &handler) && handler.is_function())
        get_player()->call_method(handler, as_value(static_cast<as_object*>(this)));
}

character* sprite_instance::child_at(int index) const
{
    // The caller must keep the index between 0 and child_count() - 1.
    return static_cast<character*>(m_children[static_cast<size_t>(index)].to_object());
}

character* sprite_instance::child_at_depth(int depth) const
{
    const auto it = std::lower_bound(m_children.begin(), m_children.end(), depth,
        [](const as_value& v, int d) { return static_cast<character*>(v.to_object())->get_depth() < d; });
    if (it == m_children.end())
        return nullptr;
    auto* child = static_cast<character*>(it->to_object());
    // The search finds the first child at or above the depth, which may be a higher one: with
    // children at 1 and 5, asking for 3 lands on 5 and gives null.
    return child->get_depth() == depth ? child : nullptr;
}

character* sprite_instance::child_by_name(std::string_view name) const
{
    // When names repeat, the child at the lowest depth wins.
    for (const as_value& value : m_children) {
        auto* child = static_cast<character*>(value.to_object());
        if (name_equal{}(child->get_name(), name))
            return child;
    }
    return nullptr;
}

int sprite_instance::next_highest_depth() const
{
    // The last child has the highest depth. A top child at 7 gives 8, and one at -5 gives 0, since
    // the answer does not go below zero.
    return m_children.empty() ? 0 : std::max(static_cast<character*>(m_children.back().to_object())->get_depth() + 1, 0);
}

bool sprite_instance::place_child(character* child, int depth)
{
    const as_value keep(static_cast<as_object*>(child));
    // Counts this clip's level, with the root clip as 1. A clip at level 127 can still take a
    // child, which becomes level 128; a clip at level 128 is refused before anything has changed.
    int nesting = 1;
    for (const sprite_instance* node = this; node->get_parent() != nullptr; node = node->get_parent()) {
        if (++nesting >= kMaxNesting) {
            KZ_LOG_WARNING("%s: clips nest at most %d levels; '%s' refused\n", dot_path().substr(0, 200).c_str(), kMaxNesting, child->get_name().c_str());
            return false;
        }
    }
    if (character* old = child_at_depth(depth); old != nullptr && old != child)
        remove_child(old);
    child->set_parent(this);
    child->set_depth(depth);
    // Searched after the removal above, since an onUnload handler may have changed the list.
    const auto it = std::lower_bound(m_children.begin(), m_children.end(), depth,
        [](const as_value& v, int d) { return static_cast<character*>(v.to_object())->get_depth() < d; });
    m_children.insert(it, keep);
    return true;
}

void sprite_instance::remove_child(character* child)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(), [child](const as_value& v) { return v.to_object() == child; });
    if (it == m_children.end())
        return;
    const as_value keep = *it;
    // Unloaded while still in the list, so its onUnload handler can still reach its parent and
    // siblings.
    if (child->is_clip())
        static_cast<sprite_instance*>(child)->unload();
    // onUnload may have moved it already.
    const auto again = std::find_if(m_children.begin(), m_children.end(), [child](const as_value& v) { return v.to_object() == child; });
    if (again != m_children.end())
        m_children.erase(again);
    // A handler may have placed the child under another clip, whose parent link must stay.
    if (child->get_parent() == this)
        child->set_parent(nullptr);
}

void sprite_instance::swap_depths(character* child, int depth)
{
    if (child->get_parent() != this || child->get_depth() == depth)
        return;
    const as_value keep(static_cast<as_object*>(child));
    character* other = child_at_depth(depth);
    const as_value keep_other(static_cast<as_object*>(other));
    const int old_depth = child->get_depth();
    // Both children leave the list before either depth changes, so each binary search below sees a
    // sorted list. With A at 2 and B at 5, moving A to 5 puts B at 2 and the order becomes B, A.
    m_children.erase(std::find_if(m_children.begin(), m_children.end(), [child](const as_value& v) { return v.to_object() == child; }));
    if (other != nullptr) {
        m_children.erase(std::find_if(m_children.begin(), m_children.end(), [other](const as_value& v) { return v.to_object() == other; }));
        other->set_depth(old_depth);
    }
    // Reads the depth from the character itself, so set_depth must come before the insert.
    const auto insert = [this](character* c) {
        const auto at = std::lower_bound(m_children.begin(), m_children.end(), c->get_depth(),
            [](const as_value& v, int d) { return static_cast<character*>(v.to_object())->get_depth() < d; });
        m_children.insert(at, as_value(static_cast<as_object*>(c)));
    };
    child->set_depth(depth);
    insert(child);
    if (other != nullptr)
        insert(other);
}

void sprite_instance::construct_and_load(const as_value& constructor)
{
    const as_value self(static_cast<as_object*>(this));
    if (constructor.is_function())
        get_player()->call_method(constructor, self);
    if (m_sprite_id >= 0)
        m_root->run_init_actions(m_sprite_id);
    // Called directly because goto_frame(0) would return at once: a new clip is already on frame
    // 0.
    run_frame_actions(0);
    // The constructor or the first frame's actions may have removed the clip, which then gets no
    // onLoad.
    if (!m_unloaded)
        call_event("onLoad");
}

void sprite_instance::unload()
{
    if (m_unloaded)
        return;
    // Set before the handler runs, so an onUnload that removes the clip again does not start a
    // second round.
    m_unloaded = true;
    const as_value keep(static_cast<as_object*>(this));
    call_event("onUnload");
    const std::vector<as_value> children = m_children;
    for (const as_value& value : children) {
        auto* child = static_cast<character*>(value.to_object());
        if (child->is_clip())
            static_cast<sprite_instance*>(child)->unload();
    }
}

void sprite_instance::copy_display_state(const sprite_instance& source)
{
    copy_transform(source);
    m_drawing = source.m_drawing;
    // The assignment also copied the source's change count, so it is raised past that: a source at
    // 7 leaves this clip at 8.
    ++m_drawing.changes;
}

// Starts a path at the first edge, not at the pen move or style change, so these leave no empty
// paths behind. The path takes the fill, line and pen position of that moment. The reference holds
// until another path is added.
draw_path& sprite_instance::open_path()
{
    if (!m_path_open) {
        draw_path path;
        path.fill = m_fill;
        path.line = m_line;
        path.start_x = m_pen_x;
        path.start_y = m_pen_y;
        m_drawing.paths.push_back(std::move(path));
        m_path_open = true;
    }
    return m_drawing.paths.back();
}

void sprite_instance::begin_fill(const fill_style& fill)
{
    end_fill();
    m_drawing.fills.push_back(fill);
    // Paths refer to a fill by its index in the list, so the third fill is 2; -1 means none.
    m_fill = static_cast<int>(m_drawing.fills.size()) - 1;
    ++m_drawing.changes;
}

void sprite_instance::end_fill()
{
    if (m_path_open && m_fill >= 0) {
        // A fill closes its path back to the start.
        draw_path& path = m_drawing.paths.back();
        // With a start at 0, 0 and edges to 100, 0 and 100, 100, this adds a straight edge back to
        // 0, 0. A path that already ends at its start gets no extra edge.
        if (!path.edges.empty() && (path.edges.back().ax != path.start_x || path.edges.back().ay != path.start_y))
            path.edges.push_back({path.start_x, path.start_y, path.start_x, path.start_y, false});
        m_pen_x = path.start_x;
        m_pen_y = path.start_y;
    }
    m_path_open = false;
    m_fill = -1;
    ++m_drawing.changes;
}

void sprite_instance::set_line_style(const line_style* line)
{
    if (line != nullptr) {
        m_drawing.lines.push_back(*line);
        m_line = static_cast<int>(m_drawing.lines.size()) - 1;
    } else {
        m_line = -1;
    }
    // A path has one line style, so the next edge starts another path from the pen, with the same
    // fill.
    m_path_open = false;
    ++m_drawing.changes;
}

void sprite_instance::move_to(float x, float y)
{
    m_pen_x = x;
    m_pen_y = y;
    // Nothing is recorded yet, so the change count stays as it is.
    m_path_open = false;
}

void sprite_instance::line_to(float x, float y)
{
    // A straight edge stores its end point as control point and anchor alike; the last field is
    // true for curves.
    open_path().edges.push_back({x, y, x, y, false});
    m_pen_x = x;
    m_pen_y = y;
    ++m_drawing.changes;
}

void sprite_instance::curve_to(float cx, float cy, float ax, float ay)
{
    open_path().edges.push_back({cx, cy, ax, ay, true});
    m_pen_x = ax;
    m_pen_y = ay;
    ++m_drawing.changes;
}

void sprite_instance::clear_drawing()
{
    m_drawing.fills.clear();
    m_drawing.lines.clear();
    m_drawing.paths.clear();
    // The emptied lists leave no valid index, so both go back to none. The change count below
    // keeps rising and is not reset.
    m_fill = m_line = -1;
    m_path_open = false;
    m_pen_x = m_pen_y = 0;
    ++m_drawing.changes;
}

rect sprite_instance::local_bounds()
{
    rect r = m_drawing.bounds();
    for (const as_value& value : m_children)
        r.add(static_cast<character*>(value.to_object())->bounds_in_parent());
    return r;
}

bool sprite_instance::hit_test_point(float x, float y)
{
    // Tests the bounding box of the drawing, not its shape, so a point in the empty corner beside
    // a circle still hits.
    if (m_drawing.bounds().transformed(world_matrix()).contains(x, y))
        return true;
    for (const as_value& value : m_children) {
        auto* child = static_cast<character*>(value.to_object());
        if (child->is_clip() ? static_cast<sprite_instance*>(child)->hit_test_point(x, y) : child->world_bounds().contains(x, y))
            return true;
    }
    return false;
}

as_value sprite_instance::get_clip_property(display_property id)
{
    switch (id) {
    case PROP_CURRENTFRAME:
        return as_value(m_current_frame + 1);
    case PROP_TOTALFRAMES:
    case PROP_FRAMESLOADED:
        return as_value(frame_count());
    case PROP_XMOUSE:
    case PROP_YMOUSE: {
        float x = m_root->mouse_x_twips();
        float y = m_root->mouse_y_twips();
        // Takes the pointer from stage space into the clip's own space. The division by 20 then
        // turns twips into pixels: 250 becomes 12.5.
        world_matrix().inverse().transform(x, y);
        return as_value((id == PROP_XMOUSE ? x : y) / 20.0f);
    }
    default:
        return as_value();
    }
}

bool sprite_instance::get_member(std::string_view name, as_value* out)
{
    // Properties, own members, children by instance name, the class's prototype chain, then
    // the clip builtins and the process's natives.
    const display_property id = find_display_property(name);
    if (id != PROP_NONE) {
        *out = get_property(id);
        return true;
    }
    if (get_own_member(name, out)) {
        // read_slot writes its answer to out, so the property is passed as a separate copy.
        if (out->is_property())
            return read_slot(as_value(*out), out);
        return true;
    }
    // Comes before the prototype chain, so a child named like a class method hides that method.
    if (character* child = child_by_name(name)) {
        *out = as_value(static_cast<as_object*>(child));
        return true;
    }
    if (get_member_default(name, out))
        return true;
    // Comes after the prototype chain, so a class can replace a clip builtin with its own method.
    if (const as_c_function_ptr builtin = builtin_tables::find(BUILTIN_CLIP, name)) {
        *out = get_player()->native_value(builtin);
        return true;
    }
    if (const as_c_function_ptr native = native_table::find(name)) {
        *out = get_player()->native_value(native);
        return true;
    }
    return false;
}

bool sprite_instance::own_member_answers(std::string_view name) const
{
    // After the display properties, as get_member and set_member look.
    return typeid(*this) == typeid(sprite_instance) && find_display_property(name) == PROP_NONE;
}

void sprite_instance::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    character::visit_values(visit, context);
    // The list holds its children as script values, so they must be reported along with those of
    // the base class.
    for (const as_value& value : m_children)
        visit(value, context);
}

void sprite_instance::clear_values()
{
    character::clear_values();
    for (const as_value& value : m_children) {
        auto* child = static_cast<character*>(value.to_object());
        // A child can outlive this clip, so its link back is cut, unless it already belongs to
        // another parent. No onUnload runs here.
        if (child->get_parent() == this)
            child->set_parent(nullptr);
    }
    m_children.clear();
}

} // namespace gameswf
