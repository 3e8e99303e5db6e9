/*
 * Implements the native functions that scripts call on movie clips, text fields, colours, dates,
 * filters and listener objects, and registers them under their script names. A typical native
 * resolves the receiver or target to its C++ type, converts the arguments, forwards to the
 * character or root, and writes call.result; when the receiver or arguments do not fit, it usually
 * returns with the result untouched. Scripts work in pixels and percentages while characters hold
 * twips and fractions, so positions are multiplied by 20 on the way in and divided on the way out.
 * Clip methods go into tables that need no movie, while install_display_globals builds prototypes
 * and globals for one movie, whose global object and Object prototype must already exist.
 */
#include "kz/swf/display/display_builtins.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_function.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/file_loader.h"
#include "kz/swf/display/input_dispatch.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/display/text_field_hooks.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/builtins.h"
#include "kz/swf/vm/interpreter.h"

#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace gameswf {

namespace {

// Gradients carry at most this many stops.
constexpr size_t kMaxGradientStops = 15;

// Yields null for a missing receiver or one that is not a clip, so a native borrowed by another
// object does nothing. The is_clip test is what makes the static_cast valid.
sprite_instance* this_clip(const fn_call& call)
{
    return call.this_ptr != nullptr && call.this_ptr->is_clip() ? static_cast<sprite_instance*>(call.this_ptr) : nullptr;
}

character* as_character(const as_value& value)
{
    as_object* object = value.to_object();
    return object != nullptr && object->is_character() ? static_cast<character*>(object) : nullptr;
}

// The fallback covers a null object, a missing member and a member set to undefined. Other values,
// null included, go through to_number, so the result can still be NaN.
float member_number(as_object* object, std::string_view name, float fallback)
{
    as_value value;
    return object != nullptr && object->get_member(name, &value) && !value.is_undefined() ? value.to_number() : fallback;
}

// Keeps the low 24 bits. The step through int64_t lets negative numbers wrap instead of being cast
// straight to unsigned, which is undefined: -1 becomes 0xFFFFFF. NaN and infinities give black.
uint32_t to_rgb(const as_value& value)
{
    const float number = value.to_number();
    return std::isfinite(number) ? static_cast<uint32_t>(static_cast<int64_t>(number)) & 0xFFFFFFu : 0u;
}

// The clip a method or property argument names: a clip, or a path from `from`.
character* clip_argument(sprite_instance* from, const as_value& value)
{
    if (character* c = as_character(value))
        return c;
    // Only strings are treated as paths; a number or a plain object that is not a character names
    // no clip.
    if (!value.is_string())
        return nullptr;
    as_value found;
    // The name is tried below `from` first, then as written from the root. The second lookup runs
    // only when the first reports failure, so a relative name that resolves to something other
    // than a character gives null, without trying the root.
    if (!get_variable_path(from->get_root(), from->dot_path() + "." + value.to_string(), &found))
        get_variable_path(from->get_root(), value.to_string(), &found);
    return as_character(found);
}

// Timeline natives.

void clip_play(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        clip->set_playing(true);
}

void clip_stop(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        clip->set_playing(false);
}

// Shared by gotoAndPlay and gotoAndStop. The frame is resolved before anything changes, so an
// unknown label or number leaves both the position and the play state as they were. The play state
// is set before the jump and is therefore already current while goto_frame runs.
void goto_and(const fn_call& call, bool play)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || call.nargs < 1)
        return;
    const int frame = clip->find_frame(call.arg(0));
    if (frame < 0)
        return;
    clip->set_playing(play);
    clip->goto_frame(frame);
}

void clip_goto_and_stop(const fn_call& call)
{
    goto_and(call, false);
}

void clip_goto_and_play(const fn_call& call)
{
    goto_and(call, true);
}

// Stepping also stops playback, so a clip that was playing stays on the frame it reaches.
void clip_next_frame(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call)) {
        clip->set_playing(false);
        clip->goto_frame(clip->current_frame() + 1);
    }
}

void clip_prev_frame(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call)) {
        clip->set_playing(false);
        clip->goto_frame(clip->current_frame() - 1);
    }
}

// Display list natives.

int depth_argument(const as_value& value)
{
    // NaN and infinities become depth 0, and fractions are cut toward zero, so 3.7 gives 3.
    // Clamping comes before the cast because converting an out-of-range float to int is undefined;
    // the upper limit rounds to 2130706432 as a float, which still fits in an int.
    const float depth = value.to_number();
    return std::isfinite(depth) ? static_cast<int>(std::clamp(depth, -16384.0f, 2130706428.0f)) : 0;
}

// Places a clip made by script and runs its creation events (see sprite_instance); the clip
// becomes the call's result.
void place_new_clip(const fn_call& call, sprite_instance* parent, sprite_instance* clip, std::string_view name, int depth,
    const as_value& init, const as_value& constructor)
{
    // Wrapping the new clip in a value at once keeps it referenced through placement and the
    // script code that follows, and also covers the early return when the parent refuses the
    // child. In that case call.result stays unset.
    const as_value value(static_cast<as_object*>(clip));
    clip->set_name(name);
    if (!parent->place_child(clip, depth))
        return;
    // The initial members are copied before the constructor runs, so a class constructor can
    // already read the values passed to attachMovie or duplicateMovieClip.
    if (as_object* members = init.to_object())
        members->copy_members_to(clip);
    clip->construct_and_load(constructor);
    *call.result = value;
}

// createEmptyMovieClip(name, depth). The clip has no definition or frames, and takes -1 where
// attachMovie passes a symbol's id. It gets no initial members and no class constructor.
void clip_create_empty(const fn_call& call)
{
    sprite_instance* parent = this_clip(call);
    if (parent == nullptr || call.nargs < 2)
        return;
    auto* clip = new sprite_instance(parent->get_root(), parent, nullptr, nullptr, -1);
    place_new_clip(call, parent, clip, call.arg(0).to_string(), depth_argument(call.arg(1)), as_value(), as_value());
}

// attachMovie(symbol, name, depth, init). An unknown symbol is only logged and the result stays
// unset. The init argument is optional: it is read without checking nargs, so call.arg has to
// accept an index past the last argument.
void clip_attach_movie(const fn_call& call)
{
    sprite_instance* parent = this_clip(call);
    if (parent == nullptr || call.nargs < 3)
        return;
    root* movie = parent->get_root();
    const std::string symbol_name = call.arg(0).to_string();
    root::symbol symbol;
    if (!movie->find_symbol(symbol_name, symbol)) {
        KZ_LOG_DEBUG("attachMovie: no symbol '%s'\n", symbol_name.c_str());
        return;
    }
    const swf_sprite* sprite = symbol.sprite;
    const std::shared_ptr<const movie_definition>& definition = symbol.definition;
    auto* clip = new sprite_instance(movie, parent, definition, &sprite->frames, sprite->id);
    // Holds the clip while the registry and prototype lookups run, before place_new_clip takes its
    // own reference.
    const as_value keep(static_cast<as_object*>(clip));
    // A class registered for the symbol gives the instance its prototype and constructor.
    as_value registry, constructor;
    // Only own members count, so a symbol whose name matches something the registry inherits, such
    // as toString, is not mistaken for a registered class.
    if (movie->get_global()->get_own_member("__registeredClasses", &registry) && registry.is_object() &&
        registry.to_object()->get_own_member(symbol_name, &constructor) && constructor.is_function()) {
        as_value proto;
        // The class prototype is set before place_new_clip, so its methods are there when the
        // constructor runs. If `prototype` is not an object the clip keeps the prototype it has,
        // but the constructor is still called.
        if (constructor.to_object()->get_member("prototype", &proto) && proto.is_object())
            clip->set_proto(proto.to_object());
    } else {
        // The lookup may have filled this with a value that is not a function; clearing it keeps
        // that value from being passed on as a constructor.
        constructor = as_value();
    }
    place_new_clip(call, parent, clip, call.arg(1).to_string(), depth_argument(call.arg(2)), call.arg(3), constructor);
}

// duplicateMovieClip(name, depth, init). The copy becomes a sibling of the source, so a clip
// without a parent cannot be duplicated.
void clip_duplicate(const fn_call& call)
{
    sprite_instance* source = this_clip(call);
    if (source == nullptr || source->get_parent() == nullptr || call.nargs < 2)
        return;
    sprite_instance* parent = source->get_parent();
    // The copy is built from the same definition, frames and sprite id as the source, then takes
    // over its prototype and display state. Nothing here copies the script members set on the
    // source.
    auto* clip = new sprite_instance(source->get_root(), parent, source->get_definition(), source->frames(), source->sprite_id());
    const as_value keep(static_cast<as_object*>(clip));
    clip->set_proto(source->get_proto());
    clip->copy_display_state(*source);
    as_value constructor;
    as_object* proto = source->get_proto();
    // The class constructor is found through the prototype rather than the registry. A clip that
    // still has the movie's standard clip prototype has no class, so `constructor` stays undefined
    // for it.
    if (proto != nullptr && proto != source->get_root()->get_clip_prototype())
        proto->get_member("constructor", &constructor);
    place_new_clip(call, parent, clip, call.arg(0).to_string(), depth_argument(call.arg(1)), call.arg(2), constructor);
}

// A clip without a parent is left alone, since removal is done by the parent.
void clip_remove(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip != nullptr && clip->get_parent() != nullptr)
        clip->get_parent()->remove_child(clip);
}

// Accepts any character rather than only clips because the same native is also installed on the
// TextField prototype.
void clip_get_depth(const fn_call& call)
{
    if (call.this_ptr != nullptr && call.this_ptr->is_character())
        call.result->set_number(static_cast<float>(static_cast<character*>(call.this_ptr)->get_depth()));
}

void clip_next_highest_depth(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        call.result->set_number(static_cast<float>(clip->next_highest_depth()));
}

// The argument is either a character or a depth. A character that is not a sibling ends the call
// without a swap, and is not reinterpreted as a number; for a sibling, its current depth becomes
// the target.
void clip_swap_depths(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || clip->get_parent() == nullptr || call.nargs < 1)
        return;
    sprite_instance* parent = clip->get_parent();
    if (character* other = as_character(call.arg(0))) {
        if (other->get_parent() == parent)
            parent->swap_depths(clip, other->get_depth());
        return;
    }
    parent->swap_depths(clip, depth_argument(call.arg(0)));
}

// The result stays unset when no child occupies the depth.
void clip_instance_at_depth(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || call.nargs < 1)
        return;
    if (character* child = clip->child_at_depth(depth_argument(call.arg(0))))
        *call.result = as_value(static_cast<as_object*>(child));
}

// Geometry natives.

void clip_hit_test(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || call.nargs < 1)
        return;
    // With two or more arguments this is a point test against the clip in world space: hitTest(10,
    // 5) checks 200, 100 in twips. A true third argument asks hit_test_point for the answer;
    // otherwise the bounding box decides.
    if (call.nargs >= 2) {
        const float x = call.arg(0).to_number() * 20.0f;
        const float y = call.arg(1).to_number() * 20.0f;
        call.result->set_bool(call.arg(2).to_bool() ? clip->hit_test_point(x, y) : clip->world_bounds().contains(x, y));
        return;
    }
    // With one argument the world bounding boxes of both characters are compared. An argument that
    // names no character gives false rather than an unset result.
    character* other = clip_argument(clip, call.arg(0));
    call.result->set_bool(other != nullptr && clip->world_bounds().overlaps(other->world_bounds()));
}

void clip_get_bounds(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr)
        return;
    // The bounds are reported in the space of the clip given as argument. With no argument, or one
    // that cannot be resolved, that space is the clip's own.
    character* space = call.nargs >= 1 ? clip_argument(clip, call.arg(0)) : clip;
    if (space == nullptr)
        space = clip;
    // Goes from the clip's space to the world and back into the target space. When the target is
    // the clip itself the two matrices cancel out, apart from rounding, and the result is its
    // local bounds.
    const matrix to_space = space->world_matrix().inverse().concat(clip->world_matrix());
    const rect r = clip->local_bounds().transformed(to_space);
    // The new object is stored in the result before its members are added, so it is already
    // referenced during the set_member calls.
    as_object* result = call_player(call)->create_object();
    *call.result = as_value(result);
    result->set_member("xMin", as_value(r.x_min / 20.0f));
    result->set_member("xMax", as_value(r.x_max / 20.0f));
    result->set_member("yMin", as_value(r.y_min / 20.0f));
    result->set_member("yMax", as_value(r.y_max / 20.0f));
}

// Converts the script's point object in place and returns nothing. A missing x or y counts as 0
// and is written back as a converted number. Both coordinates are read before either is written,
// because each result depends on both.
void transform_point(const fn_call& call, bool to_global)
{
    sprite_instance* clip = this_clip(call);
    as_object* point = call.arg(0).to_object();
    if (clip == nullptr || point == nullptr)
        return;
    float x = member_number(point, "x", 0) * 20.0f;
    float y = member_number(point, "y", 0) * 20.0f;
    const matrix world = clip->world_matrix();
    (to_global ? world : world.inverse()).transform(x, y);
    point->set_member("x", as_value(x / 20.0f));
    point->set_member("y", as_value(y / 20.0f));
}

void clip_local_to_global(const fn_call& call)
{
    transform_point(call, true);
}

void clip_global_to_local(const fn_call& call)
{
    transform_point(call, false);
}

void clip_set_mask(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr)
        return;
    // Null, undefined and any other argument that is not an object pass a null mask. As strings
    // are not objects, a path does not select a mask here, although clip_argument could resolve
    // one.
    character* mask = call.arg(0).is_object() ? clip_argument(clip, call.arg(0)) : nullptr;
    call.result->set_bool(clip->set_mask(mask));
}

// Text field natives.

void clip_create_text_field(const fn_call& call)
{
    // createTextField(name, depth, x, y, width, height), with all six arguments required. The
    // result is set only when the parent accepts the field.
    sprite_instance* parent = this_clip(call);
    if (parent == nullptr || call.nargs < 6)
        return;
    const float width = call.arg(4).to_number(), height = call.arg(5).to_number();
    // A size that is NaN or infinite becomes 0, so it cannot reach the field's layout values.
    auto* field = new edit_text_character(parent->get_root(), parent, std::isfinite(width) ? width : 0.0f, std::isfinite(height) ? height : 0.0f);
    const as_value value(static_cast<as_object*>(field));
    field->set_name(call.arg(0).to_string());
    field->set_property(PROP_X, call.arg(2));
    field->set_property(PROP_Y, call.arg(3));
    if (parent->place_child(field, depth_argument(call.arg(1))))
        *call.result = value;
}

// The dynamic_cast covers both a null receiver and an object of another type, giving null for
// either.
edit_text_character* this_field(const fn_call& call)
{
    return dynamic_cast<edit_text_character*>(call.this_ptr);
}

// The members a TextFormat object defines, over `base`.
text_format read_format(as_object* object, text_format base)
{
    // `base` is a copy, so the caller's format changes only if it stores the returned one. Without
    // an object the format comes back as it was.
    if (object == nullptr)
        return base;
    as_value v;
    // On success the member is left in `v`, so each use of `v` must directly follow its own test.
    // Null and undefined count as not given: {size: 20} over a bold 12-point base gives bold at
    // size 20.
    const auto has = [&](const char* name) { return object->get_member(name, &v) && !v.is_undefined() && !v.is_null(); };
    if (has("font"))
        base.font = v.to_string();
    if (has("size"))
        base.size = v.to_number();
    if (has("color"))
        base.color = to_rgb(v);
    if (has("bold"))
        base.bold = v.to_bool();
    if (has("italic"))
        base.italic = v.to_bool();
    if (has("align"))
        base.align = v.to_string();
    if (has("leftMargin"))
        base.left_margin = v.to_number();
    if (has("rightMargin"))
        base.right_margin = v.to_number();
    if (has("indent"))
        base.indent = v.to_number();
    if (has("leading"))
        base.leading = v.to_number();
    return base;
}

as_value format_object(const fn_call& call, const text_format& format)
{
    // TextFormat is looked up in the global object at each call, so the returned object inherits
    // from whatever class has that name at the time. If there is no usable prototype, the object
    // keeps the one it was created with.
    as_value constructor;
    call_root(call)->get_global()->get_member("TextFormat", &constructor);
    as_object* object = call_player(call)->create_object();
    const as_value value(object);
    as_value proto;
    if (as_object* ctor = constructor.to_object(); ctor != nullptr && ctor->get_member("prototype", &proto) && proto.is_object())
        object->set_proto(proto.to_object());
    object->set_member("font", as_value(format.font));
    object->set_member("size", as_value(format.size));
    // A float holds any 24-bit integer exactly, so the colour survives the conversion.
    object->set_member("color", as_value(static_cast<float>(format.color)));
    object->set_member("bold", as_value(format.bold));
    object->set_member("italic", as_value(format.italic));
    object->set_member("align", as_value(format.align));
    object->set_member("leftMargin", as_value(format.left_margin));
    object->set_member("rightMargin", as_value(format.right_margin));
    object->set_member("indent", as_value(format.indent));
    object->set_member("leading", as_value(format.leading));
    return value;
}

void text_format_constructor(const fn_call& call)
{
    if (call.this_ptr == nullptr)
        return;
    // TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
    // rightMargin, indent, leading): members only for the arguments given.
    const char* names[] = {"font", "size", "color", "bold", "italic", "underline", "url", "target", "align", "leftMargin", "rightMargin",
        "indent", "leading"};
    // Stops at the shorter of the argument list and the 13 names, so extra arguments are ignored.
    // The members underline, url and target are stored on the object, but read_format does not
    // look at them.
    for (int i = 0; i < call.nargs && i < static_cast<int>(std::size(names)); ++i)
        call.this_ptr->set_member(names[i], call.arg(i));
}

void field_set_text_format(const fn_call& call)
{
    edit_text_character* field = this_field(call);
    if (field == nullptr || call.nargs < 1)
        return;
    // (format), (index, format) or (begin, end, format).
    const int format_arg = std::min(call.nargs, 3) - 1;
    // With one argument the hook receives begin -1 and end 0, meaning no range was given. With (3,
    // format) format_arg is 1, begin 3 and end 4, a single character. With three arguments both
    // ends come from the script.
    const int begin = format_arg > 0 ? static_cast<int>(call.arg(0).to_number()) : -1;
    const int end = format_arg > 1 ? static_cast<int>(call.arg(1).to_number()) : begin + 1;
    // Members the script leaves out are taken from the field's general format, not from the text
    // in the range. The merged format is handed to the hook together with the range; field->format
    // is not assigned here.
    get_text_field_hooks().set_text_format(*field, read_format(call.arg(format_arg).to_object(), field->format), begin, end);
}

// Returns a new object describing the field's general format. Index arguments are not read, and
// changing the returned object does not change the field.
void field_get_text_format(const fn_call& call)
{
    if (edit_text_character* field = this_field(call))
        *call.result = format_object(call, field->format);
}

// Merges into the current new_format, so successive calls add up: setting the size first and bold
// later keeps both.
void field_set_new_text_format(const fn_call& call)
{
    if (edit_text_character* field = this_field(call))
        field->new_format = read_format(call.arg(0).to_object(), field->new_format);
}

void field_get_new_text_format(const fn_call& call)
{
    if (edit_text_character* field = this_field(call))
        *call.result = format_object(call, field->new_format);
}

void field_remove(const fn_call& call)
{
    edit_text_character* field = this_field(call);
    if (field != nullptr && field->get_parent() != nullptr)
        field->get_parent()->remove_child(field);
}

// Loading natives.

void clip_load_movie(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || call.nargs < 1)
        return;
    // Only a numeric second argument is used as the cache mode; a string there counts as 0.
    const int cache_mode = call.arg(1).is_number() ? static_cast<int>(call.arg(1).to_number()) : 0;
    // The target is given as a path, not a pointer, so the loader finds the clip by name.
    load_file_into_clip(clip->get_root(), call.arg(0).to_string(), clip->dot_path(), cache_mode);
}

void clip_unload_movie(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        load_file_into_clip(clip->get_root(), "", clip->dot_path(), 0);
}

// loadClip(url, target): onLoadInit(target) for the listeners when something loaded, else
// onLoadError(target, "URLNotFound").
void loader_load_clip(const fn_call& call)
{
    root* movie = call_root(call);
    if (movie == nullptr || call.this_ptr == nullptr || call.nargs < 2)
        return call.result->set_bool(false);
    const as_value target_arg = call.arg(1);
    const character* named = as_character(target_arg);
    // The path is taken as text before loading, because the object at the target may be a
    // different one afterwards.
    const std::string path = named != nullptr ? named->dot_path() : target_arg.to_string();
    const bool loaded = load_file_into_clip(movie, call.arg(0).to_string(), path, 0);
    as_value target;
    // Looks the target up again after the load, so listeners receive what the path names now. If
    // it names nothing, they receive undefined.
    get_variable_path(movie, path, &target);
    // The load has finished or failed by the time load_file_into_clip returns, so the event goes
    // out within this same call. Listeners therefore run before the script sees loadClip's return
    // value.
    if (loaded)
        broadcast(call.this_ptr, "onLoadInit", {target});
    else
        broadcast(call.this_ptr, "onLoadError", {target, as_value("URLNotFound")});
    call.result->set_bool(loaded);
}

// Drawing natives (positions in pixels, kept in twips).

float alpha_argument(const as_value& value)
{
    // Percent to fraction: 50 gives 0.5, values outside 0 to 100 are clamped, and a missing
    // argument means opaque. This relies on call.arg giving undefined for arguments that were not
    // passed.
    return value.is_undefined() ? 1.0f : std::clamp(value.to_number(), 0.0f, 100.0f) / 100.0f;
}

void clip_begin_fill(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr)
        return;
    fill_style fill;
    fill.color = to_rgb(call.arg(0));
    fill.alpha = alpha_argument(call.arg(1));
    clip->begin_fill(fill);
}

// Without an object the default matrix is returned. Otherwise there are two forms, a box described
// by position, size and angle, and plain matrix members.
matrix gradient_matrix(as_object* object)
{
    matrix m;
    if (object == nullptr)
        return m;
    as_value type;
    if (object->get_member("matrixType", &type) && name_equal{}(type.to_string(), "box")) {
        // A box maps the gradient square (-819.2..819.2 twips) onto x, y, w, h turned by r.
        const float w = member_number(object, "w", 0) * 20.0f, h = member_number(object, "h", 0) * 20.0f;
        const float r = member_number(object, "r", 0);
        // The gradient square is 32768 units wide. A box 100 pixels wide is 2000 twips, so sx is
        // 2000 / 32768 and the square's edge at 16384 lands at 1000, half the box width.
        const float sx = w / 32768.0f, sy = h / 32768.0f;
        // Scales first and then rotates by r, which is in radians as std::cos and std::sin expect.
        m.a = sx * std::cos(r);
        m.b = sx * std::sin(r);
        m.c = -sy * std::sin(r);
        m.d = sy * std::cos(r);
        // The square is centred on the origin, so the translation is the middle of the box, not
        // its corner. The rotation therefore turns the gradient about the box's centre.
        m.tx = member_number(object, "x", 0) * 20.0f + w / 2.0f;
        m.ty = member_number(object, "y", 0) * 20.0f + h / 2.0f;
        return m;
    }
    // Members left out take the identity's values. Only tx and ty are lengths and need converting
    // to twips; the other four are plain factors.
    m.a = member_number(object, "a", 1);
    m.b = member_number(object, "b", 0);
    m.c = member_number(object, "c", 0);
    m.d = member_number(object, "d", 1);
    m.tx = member_number(object, "tx", 0) * 20.0f;
    m.ty = member_number(object, "ty", 0) * 20.0f;
    return m;
}

void clip_begin_gradient_fill(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr || call.nargs < 4)
        return;
    auto* colors = call.arg(1).to_object();
    auto* alphas = call.arg(2).to_object();
    auto* ratios = call.arg(3).to_object();
    // The is_array tests must pass before the static_casts to as_array below. If any of the three
    // is not an array, no fill is started.
    if (colors == nullptr || alphas == nullptr || ratios == nullptr || !colors->is_array() || !alphas->is_array() || !ratios->is_array())
        return;
    const auto& c = static_cast<as_array*>(colors)->elements();
    const auto& a = static_cast<as_array*>(alphas)->elements();
    const auto& r = static_cast<as_array*>(ratios)->elements();
    fill_style fill;
    // Any type name other than "radial" gives a linear gradient.
    fill.kind = name_equal{}(call.arg(0).to_string(), "radial") ? fill_style::RADIAL : fill_style::LINEAR;
    // A stop needs a colour, an alpha and a ratio, so the shortest array sets the count: three
    // colours, two alphas and three ratios make two stops. Entries beyond the limit are dropped.
    const size_t count = std::min({c.size(), a.size(), r.size(), kMaxGradientStops});
    for (size_t i = 0; i < count; ++i) {
        fill_style::stop stop;
        stop.color = to_rgb(c[i]);
        stop.alpha = alpha_argument(a[i]);
        // Ratios run from 0 to 255 and are clamped before the cast, since a float outside that
        // range does not convert to uint8_t in a defined way.
        stop.ratio = static_cast<uint8_t>(std::clamp(r[i].to_number(), 0.0f, 255.0f));
        fill.stops.push_back(stop);
    }
    fill.gradient_matrix = gradient_matrix(call.arg(4).to_object());
    clip->begin_fill(fill);
}

void clip_line_style(const fn_call& call)
{
    sprite_instance* clip = this_clip(call);
    if (clip == nullptr)
        return;
    // Calling lineStyle without a width passes a null style, which is distinct from a line of
    // width 0.
    if (call.nargs < 1 || call.arg(0).is_undefined()) {
        clip->set_line_style(nullptr);
        return;
    }
    line_style line;
    // The width stays in pixels, unlike the coordinates, which are converted to twips. Negative
    // widths become 0.
    line.width = std::max(call.arg(0).to_number(), 0.0f);
    line.color = to_rgb(call.arg(1));
    line.alpha = alpha_argument(call.arg(2));
    // `line` lives only until this function returns, so set_line_style must copy the style rather
    // than keep the pointer.
    clip->set_line_style(&line);
}

// Reads two consecutive arguments as a point in twips. Both outputs are written even when it
// returns false, so callers must check the result before using them.
bool point_arguments(const fn_call& call, int first, float& x, float& y)
{
    x = call.arg(first).to_number() * 20.0f;
    y = call.arg(first + 1).to_number() * 20.0f;
    return std::isfinite(x) && std::isfinite(y);
}

void clip_move_to(const fn_call& call)
{
    // Left uninitialised on purpose of use: the && chain below calls point_arguments before the
    // coordinates are read.
    float x, y;
    if (sprite_instance* clip = this_clip(call); clip != nullptr && point_arguments(call, 0, x, y))
        clip->move_to(x, y);
}

void clip_line_to(const fn_call& call)
{
    float x, y;
    if (sprite_instance* clip = this_clip(call); clip != nullptr && point_arguments(call, 0, x, y))
        clip->line_to(x, y);
}

void clip_curve_to(const fn_call& call)
{
    float cx, cy, ax, ay;
    // Arguments 0 and 1 are the control point, 2 and 3 the anchor. If any of the four is not
    // finite the whole segment is skipped, leaving the drawing position as it was.
    if (sprite_instance* clip = this_clip(call); clip != nullptr && point_arguments(call, 0, cx, cy) && point_arguments(call, 2, ax, ay))
        clip->curve_to(cx, cy, ax, ay);
}

void clip_end_fill(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        clip->end_fill();
}

void clip_clear(const fn_call& call)
{
    if (sprite_instance* clip = this_clip(call))
        clip->clear_drawing();
}

// Globals.

// Date on the movie clock: new Date() is the movie's time in milliseconds since it started (the
// movies measure intervals with it), new Date(ms) a given time.
double date_time(const fn_call& call)
{
    // The time is an own member written by the constructor. An object without it, such as the Date
    // prototype itself, reads as time 0.
    as_value time;
    return call.this_ptr != nullptr && call.this_ptr->get_own_member("__time", &time) ? time.to_number() : 0.0;
}

void date_constructor(const fn_call& call)
{
    root* movie = call_root(call);
    if (call.this_ptr == nullptr || movie == nullptr)
        return;
    // The clock is read once, at construction, so a Date keeps its time and a script must create a
    // new one to measure an interval.
    const float time = call.nargs >= 1 ? call.arg(0).to_number() : static_cast<float>(movie->get_timer());
    call.this_ptr->init_member("__time", as_value(time), DONT_ENUM);
}

void date_get_time(const fn_call& call)
{
    call.result->set_number(static_cast<float>(date_time(call)));
}

// Counts whole units since time zero and wraps them at `range`. For 3725000 ms the minutes are
// floor(62.08) = 62, modulo 60 = 2; the seconds are 3725 modulo 60 = 5, and the hours 1.
void date_field(const fn_call& call, double unit, double range)
{
    const double time = date_time(call);
    call.result->set_number(static_cast<float>(std::fmod(std::floor(time / unit), range)));
}

void date_get_milliseconds(const fn_call& call)
{
    date_field(call, 1, 1000);
}

void date_get_seconds(const fn_call& call)
{
    date_field(call, 1000, 60);
}

void date_get_minutes(const fn_call& call)
{
    date_field(call, 60000, 60);
}

void date_get_hours(const fn_call& call)
{
    date_field(call, 3600000, 24);
}

// MovieClip, TextField and MovieClipLoader objects are made by the kit (or by new, then empty).
void empty_constructor(const fn_call&)
{
}

// Gives null when the constructor found no character, which turns the Color methods into calls
// without effect.
character* color_target(const fn_call& call)
{
    as_value target;
    if (call.this_ptr == nullptr || !call.this_ptr->get_own_member("__target", &target))
        return nullptr;
    return as_character(target);
}

void color_constructor(const fn_call& call)
{
    if (call.this_ptr == nullptr)
        return;
    character* target = as_character(call.arg(0));
    // A string is resolved as a path from the root, once, when the Color is made.
    if (target == nullptr && call.arg(0).is_string()) {
        as_value found;
        get_variable_path(call_root(call), call.arg(0).to_string(), &found);
        target = as_character(found);
    }
    // The member is written even when nothing was found, as undefined, so color_target then finds
    // a value that is not a character. DONT_ENUM keeps it out of script enumeration.
    call.this_ptr->init_member("__target", target != nullptr ? as_value(static_cast<as_object*>(target)) : as_value(), DONT_ENUM);
}

void color_set_rgb(const fn_call& call)
{
    character* target = color_target(call);
    if (target == nullptr)
        return;
    const uint32_t rgb = to_rgb(call.arg(0));
    color_transform cx = target->get_cxform();
    // Zero multipliers remove the original colours, and the offsets then supply the new one:
    // 0xFF8000 gives 255, 128 and 0. The alpha multiplier and offset are left as they were, so
    // transparency is preserved.
    cx.r_mul = cx.g_mul = cx.b_mul = 0;
    cx.r_add = static_cast<float>((rgb >> 16) & 255);
    cx.g_add = static_cast<float>((rgb >> 8) & 255);
    cx.b_add = static_cast<float>(rgb & 255);
    target->set_cxform(cx);
}

void color_get_rgb(const fn_call& call)
{
    if (character* target = color_target(call)) {
        // Only the offsets are read, which is exactly what setRGB wrote. Each is clamped before
        // packing because setTransform accepts any number; an offset of 300 would otherwise spill
        // into the neighbouring channel.
        const color_transform& cx = target->get_cxform();
        const auto channel = [](float add) { return static_cast<uint32_t>(std::clamp(add, 0.0f, 255.0f)); };
        call.result->set_number(static_cast<float>((channel(cx.r_add) << 16) | (channel(cx.g_add) << 8) | channel(cx.b_add)));
    }
}

void color_set_transform(const fn_call& call)
{
    character* target = color_target(call);
    as_object* t = call.arg(0).to_object();
    if (target == nullptr || t == nullptr)
        return;
    // Starts from the current transform so members missing from the object keep their value.
    // Multipliers are percentages, hence the current one is scaled by 100 as the fallback: {ra:
    // 50} sets r_mul to 0.5 and changes no other factor. Offsets are used unscaled.
    color_transform cx = target->get_cxform();
    cx.r_mul = member_number(t, "ra", cx.r_mul * 100.0f) / 100.0f;
    cx.g_mul = member_number(t, "ga", cx.g_mul * 100.0f) / 100.0f;
    cx.b_mul = member_number(t, "ba", cx.b_mul * 100.0f) / 100.0f;
    cx.a_mul = member_number(t, "aa", cx.a_mul * 100.0f) / 100.0f;
    cx.r_add = member_number(t, "rb", cx.r_add);
    cx.g_add = member_number(t, "gb", cx.g_add);
    cx.b_add = member_number(t, "bb", cx.b_add);
    cx.a_add = member_number(t, "ab", cx.a_add);
    target->set_cxform(cx);
}

void color_get_transform(const fn_call& call)
{
    character* target = color_target(call);
    if (target == nullptr)
        return;
    // The reverse of setTransform: multipliers go back to percentages and offsets are copied, so
    // the returned object can be passed to setTransform again.
    const color_transform& cx = target->get_cxform();
    as_object* t = call_player(call)->create_object();
    *call.result = as_value(t);
    t->set_member("ra", as_value(cx.r_mul * 100.0f));
    t->set_member("ga", as_value(cx.g_mul * 100.0f));
    t->set_member("ba", as_value(cx.b_mul * 100.0f));
    t->set_member("aa", as_value(cx.a_mul * 100.0f));
    t->set_member("rb", as_value(cx.r_add));
    t->set_member("gb", as_value(cx.g_add));
    t->set_member("bb", as_value(cx.b_add));
    t->set_member("ab", as_value(cx.a_add));
}

// Members of a filter object from the constructor's arguments, in the order of `names`.
void fill_filter(const fn_call& call, int kind, std::initializer_list<std::pair<const char*, float>> fields)
{
    if (call.this_ptr == nullptr)
        return;
    // The kind is a hidden number that tells the filters apart: 0 from DropShadowFilter, 2 from
    // GlowFilter.
    call.this_ptr->init_member("__filterKind", as_value(kind), DONT_ENUM);
    int index = 0;
    for (const auto& [name, fallback] : fields) {
        // The index advances once per field, so the order of `fields` is the constructor's
        // argument order. Undefined arguments take the default; others are converted to numbers,
        // and arguments beyond the list are not read.
        const as_value argument = call.arg(index++);
        call.this_ptr->set_member(name, argument.is_undefined() ? as_value(fallback) : as_value(argument.to_number()));
    }
}

void drop_shadow_constructor(const fn_call& call)
{
    fill_filter(call, 0, {{"distance", 4}, {"angle", 45}, {"color", 0}, {"alpha", 1}, {"blurX", 4}, {"blurY", 4}, {"strength", 1}});
}

// The script arguments are colour, alpha, blur and strength. Distance and angle are then fixed at
// 0, so a glow carries the same seven members as a drop shadow.
void glow_constructor(const fn_call& call)
{
    fill_filter(call, 2, {{"color", 0xFF0000}, {"alpha", 1}, {"blurX", 6}, {"blurY", 6}, {"strength", 2}});
    call.this_ptr->set_member("distance", as_value(0));
    call.this_ptr->set_member("angle", as_value(0));
}

// addListener/removeListener of Mouse, Key and Selection: a list on the object itself.
void add_listener(const fn_call& call)
{
    as_object* source = call.this_ptr;
    if (source == nullptr || !call.arg(0).is_object())
        return;
    as_value list;
    // Looks for an own member only. MovieClipLoader instances inherit this method from their
    // prototype, and an inherited list would be shared by all of them. A `_listeners` that a
    // script replaced with something other than an array is discarded for a new one.
    if (!source->get_own_member("_listeners", &list) || !list.is_object() || !list.to_object()->is_array()) {
        as_array* array = call_player(call)->create_array();
        list = as_value(static_cast<as_object*>(array));
        source->init_member("_listeners", list, DONT_ENUM);
    }
    auto& elements = static_cast<as_array*>(list.to_object())->elements();
    // Listeners are compared by object identity, so adding the same object twice leaves one entry
    // and it is notified once.
    for (const as_value& listener : elements) {
        if (listener.to_object() == call.arg(0).to_object())
            return;
    }
    static_cast<as_array*>(list.to_object())->push(call.arg(0));
}

void remove_listener(const fn_call& call)
{
    as_value list;
    if (call.this_ptr == nullptr || !call.this_ptr->get_own_member("_listeners", &list) || !list.is_object() || !list.to_object()->is_array())
        return call.result->set_bool(false);
    auto& elements = static_cast<as_array*>(list.to_object())->elements();
    // Removing the first match is enough, since add_listener does not store an object twice. The
    // result tells the script whether an entry was removed.
    const auto it = std::find_if(elements.begin(), elements.end(), [&](const as_value& v) { return v.to_object() == call.arg(0).to_object(); });
    if (it == elements.end())
        return call.result->set_bool(false);
    elements.erase(it);
    call.result->set_bool(true);
}

void mouse_show(const fn_call& call)
{
    if (root* movie = call_root(call))
        movie->input().request_cursor(2);
}

void mouse_hide(const fn_call& call)
{
    if (root* movie = call_root(call))
        movie->input().request_cursor(3);
}

// The argument is a numeric key code such as the constants installed on the Key object.
void key_is_down(const fn_call& call)
{
    if (root* movie = call_root(call))
        call.result->set_bool(movie->input().is_key_down(static_cast<int>(call.arg(0).to_number())));
}

void key_get_code(const fn_call& call)
{
    if (root* movie = call_root(call))
        call.result->set_number(static_cast<float>(movie->input().last_key()));
}

void selection_set_focus(const fn_call& call)
{
    root* movie = call_root(call);
    if (movie == nullptr)
        return;
    character* target = nullptr;
    if (call.arg(0).is_string()) {
        as_value found;
        get_variable_path(movie, call.arg(0).to_string(), &found);
        target = as_character(found);
    } else {
        target = as_character(call.arg(0));
    }
    // Null and undefined are valid and clear the focus. Any other argument that leads to no
    // character returns false and leaves the current focus in place.
    if (target == nullptr && !call.arg(0).is_null() && !call.arg(0).is_undefined())
        return call.result->set_bool(false);
    movie->input().set_focus(target);
    call.result->set_bool(true);
}

void selection_get_focus(const fn_call& call)
{
    root* movie = call_root(call);
    if (movie == nullptr)
        return;
    // The focus is reported as a path string rather than the object, and as null when nothing has
    // it. That path can be passed back to setFocus.
    character* focus = movie->input().get_focus();
    *call.result = focus != nullptr ? as_value(focus->dot_path()) : as_value::null();
}

void global_target_path(const fn_call& call)
{
    if (character* c = as_character(call.arg(0)))
        call.result->set_string(c->dot_path());
}

// Linked to the movie's Object prototype, so instances of these classes still inherit the general
// object methods.
as_object* new_proto(root* movie)
{
    as_object* proto = new as_object(movie->get_player());
    proto->set_proto(movie->get_prototype(PROTO_OBJECT));
    return proto;
}

// An object with addListener and removeListener, stored in _global under `name` when it has one.
as_object* broadcaster(root* movie, const char* name)
{
    // A null name leaves the object out of _global, and the caller then has to attach it
    // somewhere; MovieClipLoader uses this to turn the object into its prototype.
    as_object* object = new_proto(movie);
    if (name != nullptr)
        movie->get_global()->init_member(name, as_value(object), DONT_ENUM);
    add_method(object, "addListener", add_listener);
    add_method(object, "removeListener", remove_listener);
    return object;
}

} // namespace

// Registers the clip methods by name, independent of any movie. play, stop and gotoAndStop go to
// native_table and the remaining ones to the BUILTIN_CLIP table, so these natives are not members
// of the MovieClip prototype made below.
void install_clip_builtins()
{
    native_table::add("play", clip_play);
    native_table::add("stop", clip_stop);
    native_table::add("gotoAndStop", clip_goto_and_stop);
    const std::pair<const char*, as_c_function_ptr> methods[] = {
        {"gotoAndPlay", clip_goto_and_play},
        {"nextFrame", clip_next_frame},
        {"prevFrame", clip_prev_frame},
        {"createEmptyMovieClip", clip_create_empty},
        {"attachMovie", clip_attach_movie},
        {"duplicateMovieClip", clip_duplicate},
        {"removeMovieClip", clip_remove},
        {"getDepth", clip_get_depth},
        {"getNextHighestDepth", clip_next_highest_depth},
        {"swapDepths", clip_swap_depths},
        {"getInstanceAtDepth", clip_instance_at_depth},
        {"hitTest", clip_hit_test},
        {"getBounds", clip_get_bounds},
        {"localToGlobal", clip_local_to_global},
        {"globalToLocal", clip_global_to_local},
        {"setMask", clip_set_mask},
        {"createTextField", clip_create_text_field},
        {"loadMovie", clip_load_movie},
        {"unloadMovie", clip_unload_movie},
        {"beginFill", clip_begin_fill},
        {"beginGradientFill", clip_begin_gradient_fill},
        {"lineStyle", clip_line_style},
        {"moveTo", clip_move_to},
        {"lineTo", clip_line_to},
        {"curveTo", clip_curve_to},
        {"endFill", clip_end_fill},
        {"clear", clip_clear},
    };
    for (const auto& [name, function] : methods)
        builtin_tables::add(BUILTIN_CLIP, name, function);
}

void install_display_globals(root* movie)
{
    as_object* global = movie->get_global();
    as_object* clip_proto = new_proto(movie);
    // The movie must know the same object that the MovieClip class uses: clip_duplicate compares
    // against it to tell plain clips from instances of a registered class.
    movie->set_clip_prototype(clip_proto);
    make_class(movie, global, "MovieClip", empty_constructor, clip_proto);
    add_method(global, "targetPath", global_target_path);

    as_object* color_proto = new_proto(movie);
    make_class(movie, global, "Color", color_constructor, color_proto);
    add_method(color_proto, "setRGB", color_set_rgb);
    add_method(color_proto, "getRGB", color_get_rgb);
    add_method(color_proto, "setTransform", color_set_transform);
    add_method(color_proto, "getTransform", color_get_transform);

    as_object* field_proto = new_proto(movie);
    movie->set_text_field_prototype(field_proto);
    make_class(movie, global, "TextField", empty_constructor, field_proto);
    add_method(field_proto, "setTextFormat", field_set_text_format);
    add_method(field_proto, "getTextFormat", field_get_text_format);
    add_method(field_proto, "setNewTextFormat", field_set_new_text_format);
    add_method(field_proto, "getNewTextFormat", field_get_new_text_format);
    add_method(field_proto, "removeTextField", field_remove);
    // Reuses the clip native, which accepts any character.
    add_method(field_proto, "getDepth", clip_get_depth);
    // format_object finds this class through its global name to give its results the right
    // prototype, so the two names must agree.
    make_class(movie, global, "TextFormat", text_format_constructor, new_proto(movie));

    as_object* date_proto = new_proto(movie);
    make_class(movie, global, "Date", date_constructor, date_proto);
    add_method(date_proto, "getTime", date_get_time);
    // valueOf returns the same milliseconds as getTime, so a conversion through it makes dates
    // usable as numbers.
    add_method(date_proto, "valueOf", date_get_time);
    add_method(date_proto, "getMilliseconds", date_get_milliseconds);
    add_method(date_proto, "getSeconds", date_get_seconds);
    add_method(date_proto, "getMinutes", date_get_minutes);
    add_method(date_proto, "getHours", date_get_hours);

    make_class(movie, global, "DropShadowFilter", drop_shadow_constructor, new_proto(movie));
    make_class(movie, global, "GlowFilter", glow_constructor, new_proto(movie));

    // The listener methods sit on the prototype, while add_listener creates the list on each
    // loader, so loaders share code but not listeners.
    as_object* loader_proto = broadcaster(movie, nullptr);
    make_class(movie, global, "MovieClipLoader", empty_constructor, loader_proto);
    add_method(loader_proto, "loadClip", loader_load_clip);

    as_object* mouse = broadcaster(movie, "Mouse");
    add_method(mouse, "show", mouse_show);
    add_method(mouse, "hide", mouse_hide);

    as_object* key = broadcaster(movie, "Key");
    add_method(key, "isDown", key_is_down);
    add_method(key, "getCode", key_get_code);
    // Scripts hand these numbers to Key.isDown and compare them with Key.getCode, so they must be
    // the same codes the movie's input uses.
    const std::pair<const char*, int> key_codes[] = {{"BACKSPACE", 8}, {"TAB", 9}, {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17},
        {"ESCAPE", 27}, {"SPACE", 32}, {"PGUP", 33}, {"PGDN", 34}, {"END", 35}, {"HOME", 36}, {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39},
        {"DOWN", 40}, {"INSERT", 45}, {"DELETEKEY", 46}};
    for (const auto& [name, code] : key_codes)
        key->init_member(name, as_value(code), DONT_ENUM);

    as_object* selection = broadcaster(movie, "Selection");
    add_method(selection, "setFocus", selection_set_focus);
    add_method(selection, "getFocus", selection_get_focus);

    as_object* stage = new_proto(movie);
    global->init_member("Stage", as_value(stage), DONT_ENUM);
    // The size comes from the movie's bounds in twips: a width of 11000 gives 550 pixels. It is
    // computed once here, and without a definition Stage has neither member.
    if (const auto& definition = movie->get_definition()) {
        stage->init_member("width", as_value(static_cast<float>(definition->x_max - definition->x_min) / 20.0f));
        stage->init_member("height", as_value(static_cast<float>(definition->y_max - definition->y_min) / 20.0f));
    }
}

} // namespace gameswf
