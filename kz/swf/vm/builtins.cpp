/*
 * Sets up what scripts find in a movie before any of their own code has run, and holds the native
 * functions behind part of it. install_standard_builtins() fills the shared object table, while
 * install_globals() gives one movie its prototypes and its global object. The natives read their
 * arguments from the fn_call and write to its result; where one returns early without writing, the
 * result stays as the caller set it. call_root() and call_player() find the movie and the player a
 * native works on. The prototypes must be in place before a class is made, because make_class()
 * fetches the function prototype from the movie.
 */
#include "kz/swf/vm/builtins.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/display/display_builtins.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include "kz/base/kzMathDefs.h"

#include <cmath>
#include <cstdlib>

namespace gameswf {

// The root of the environment wins over the player's current one. A call without either has to
// come with an object that leads to a player, as the fallback goes through it.
root* call_root(const fn_call& call)
{
    if (call.env != nullptr && call.env->get_root() != nullptr)
        return call.env->get_root();
    return call_player(call)->current_root();
}

// Where there is an environment its player is the answer, and the object is not asked.
player* call_player(const fn_call& call)
{
    if (call.env != nullptr)
        return call.env->get_player();
    return call.this_ptr != nullptr ? call.this_ptr->get_player() : nullptr;
}

void add_method(as_object* target, const char* name, as_c_function_ptr function)
{
    target->init_member(name, target->get_player()->native_value(function), DONT_ENUM);
}

// Ties constructor and prototype to each other: the function's "prototype" is proto, and proto's
// "constructor" is the function. The movie's PROTO_FUNCTION entry has to be set by then.
as_object* make_class(root* movie, as_object* global, const char* name, as_c_function_ptr constructor, as_object* proto)
{
    player* owner = movie->get_player();
    // Each movie has its own constructor object; the native behind it is shared.
    as_c_function* function = new as_c_function(owner, constructor);
    const as_value value(function);
    function->set_name(name);
    function->set_proto(movie->get_prototype(PROTO_FUNCTION));
    function->init_member("prototype", as_value(proto), DONT_ENUM);
    proto->init_member("constructor", value, DONT_ENUM);
    global->init_member(name, value, DONT_ENUM);
    return function;
}

namespace {

// The kit's standard entries of the object table.

void object_add_property(const fn_call& call)
{
    if (call.this_ptr == nullptr || call.nargs < 2)
        return call.result->set_bool(false);
    // The third argument may be left out; arg(2) is read all the same, so arg() has to accept an
    // index past the count.
    call.result->set_bool(call.this_ptr->add_property(call.arg(0).to_string(), call.arg(1), call.arg(2)));
}

void object_register_class(const fn_call& call)
{
    // Symbols get their classes with the display classes; the registration is kept until then.
    root* movie = call_root(call);
    if (movie == nullptr || call.nargs < 2 || !call.arg(1).is_function())
        return call.result->set_bool(false);
    as_object* global = movie->get_global();
    as_value registry;
    // The list is made on first use, and again if a script has put something other than an object
    // in its place. Only an own member counts, so one inherited from the prototype is not taken
    // for it.
    if (!global->get_own_member("__registeredClasses", &registry) || !registry.is_object()) {
        registry = as_value(call_player(call)->create_object());
        global->init_member("__registeredClasses", registry, DONT_ENUM);
    }
    registry.to_object()->set_member(call.arg(0).to_string(), call.arg(1));
    call.result->set_bool(true);
}

void object_has_own_property(const fn_call& call)
{
    if (call.this_ptr == nullptr || call.nargs < 1)
        return call.result->set_bool(false);
    const std::string name = call.arg(0).to_string();
    bool found = call.this_ptr->has_own_member(name);
    // Elements of an array are looked up by index as well as by name: with three elements "2" is
    // found, while "3" is not unless it is a named member.
    if (!found && call.this_ptr->is_array()) {
        const int index = as_array::index_of_name(name);
        found = index >= 0 && index < static_cast<as_array*>(call.this_ptr)->size();
    }
    call.result->set_bool(found);
}

void object_watch(const fn_call& call)
{
    if (call.this_ptr == nullptr || call.nargs < 2)
        return call.result->set_bool(false);
    call.result->set_bool(call.this_ptr->watch(call.arg(0).to_string(), call.arg(1), call.arg(2)));
}

void object_unwatch(const fn_call& call)
{
    if (call.this_ptr == nullptr || call.nargs < 1)
        return call.result->set_bool(false);
    call.result->set_bool(call.this_ptr->unwatch(call.arg(0).to_string()));
}

} // namespace

void function_apply(const fn_call& call);

void install_standard_builtins()
{
    install_clip_builtins();
    builtin_tables::add(BUILTIN_OBJECT, "addProperty", object_add_property);
    builtin_tables::add(BUILTIN_OBJECT, "registerClass", object_register_class);
    builtin_tables::add(BUILTIN_OBJECT, "hasOwnProperty", object_has_own_property);
    builtin_tables::add(BUILTIN_OBJECT, "watch", object_watch);
    builtin_tables::add(BUILTIN_OBJECT, "unwatch", object_unwatch);
    builtin_tables::add(BUILTIN_OBJECT, "apply", function_apply);
}

namespace {

void global_trace(const fn_call& call)
{
    if (player* owner = call_player(call))
        owner->trace(call.arg(0).to_string());
}

void global_get_timer(const fn_call& call)
{
    // The time goes through a float, which holds whole numbers exactly up to 16777216.
    if (root* movie = call_root(call))
        call.result->set_number(static_cast<float>(movie->get_timer()));
}

void global_set_interval(const fn_call& call)
{
    root* movie = call_root(call);
    if (movie == nullptr || call.nargs < 2)
        return;
    // setInterval(function, ms, ...) or setInterval(object, "method", ms, ...).
    as_value function = call.arg(0);
    as_value this_value;
    int first_extra = 2;
    float period = call.arg(1).to_number();
    // The type of the first argument decides the form. For setInterval(clip, "tick", 40, "a") the
    // method is looked up now, clip becomes its this value, the period is 40 and "a" is passed on.
    // A later change of clip.tick does not reach the interval.
    if (!function.is_function()) {
        as_object* object = call.arg(0).to_object();
        if (object == nullptr || call.nargs < 3)
            return;
        object->get_member(call.arg(1).to_string(), &function);
        this_value = call.arg(0);
        period = call.arg(2).to_number();
        first_extra = 3;
    }
    std::vector<as_value> args;
    for (int i = first_extra; i < call.nargs; ++i)
        args.push_back(call.arg(i));
    // A period that is not a number counts as 0.
    const int id = movie->add_interval(function, this_value, std::isnan(period) ? 0.0f : period, std::move(args));
    // Without a positive id there is nothing to clear later, and the result is left alone.
    if (id > 0)
        call.result->set_number(static_cast<float>(id));
}

void global_clear_interval(const fn_call& call)
{
    if (root* movie = call_root(call))
        movie->clear_interval(kz::truncateToInt32(call.arg(0).to_number()));
}

void global_parse_int(const fn_call& call)
{
    const std::string text = call.arg(0).to_string();
    // 0 stands for a radix that was not given; the prefix or the default settles it below.
    int radix = call.nargs > 1 ? kz::truncateToInt32(call.arg(1).to_number()) : 0;
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos)
        return call.result->set_number(NAN);
    bool negative = false;
    // Either sign is stepped over, but only a minus is remembered.
    if (text[i] == '-' || text[i] == '+')
        negative = text[i++] == '-';
    // "0x1F" gives 31 with no radix or with 16. A bare "0x" has its prefix skipped too, finds no
    // digit and ends as NaN. A leading zero alone changes nothing: "010" is 10.
    if ((radix == 0 || radix == 16) && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        radix = 16;
        i += 2;
    }
    if (radix == 0)
        radix = 10;
    if (radix < 2 || radix > 36)
        return call.result->set_number(NAN);
    double value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Other characters become 99, above the highest radix, so they end the number like a digit
        // that is too large: "12px" gives 12.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (digit >= radix)
            break;
        value = value * radix + digit;
        any = true;
    }
    // The flag tells "0" from a text without digits, as both leave the value at 0.
    call.result->set_number(any ? double_to_float(negative ? -value : value) : NAN);
}

void global_parse_float(const fn_call& call)
{
    const std::string text = call.arg(0).to_string();
    const char* start = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(start, &end);
    // strtof also reads hex and "inf"; the language reads neither here.
    const std::string_view read(start, static_cast<size_t>(end - start));
    // Only the part strtof used is searched, so "12px" still gives 12. "0x10" is caught by its x,
    // and "inf" and "nan" by their n.
    if (end == start || read.find_first_of("xXnN") != std::string_view::npos)
        return call.result->set_number(NAN);
    call.result->set_number(value);
}

void global_is_nan(const fn_call& call)
{
    call.result->set_bool(std::isnan(call.arg(0).to_number()));
}

void global_is_finite(const fn_call& call)
{
    call.result->set_bool(std::isfinite(call.arg(0).to_number()));
}

} // namespace

void install_globals(root* movie)
{
    player* owner = movie->get_player();
    // Made first, since the other prototypes and the global object inherit from it.
    as_object* object_proto = new as_object(owner);
    movie->set_prototype(PROTO_OBJECT, object_proto);
    // Relies on PROTO_OBJECT standing before PROTO_FUNCTION in the enumeration. A kind added
    // before PROTO_COUNT gets a plain object here.
    for (int kind = PROTO_FUNCTION; kind < PROTO_COUNT; ++kind) {
        as_object* proto = kind == PROTO_ARRAY ? new as_array(owner) : new as_object(owner);
        proto->set_proto(object_proto);
        movie->set_prototype(static_cast<prototype_kind>(kind), proto);
    }
    as_object* global = new as_object(owner);
    global->set_proto(object_proto);
    movie->set_global(global);

    add_method(global, "trace", global_trace);
    add_method(global, "getTimer", global_get_timer);
    add_method(global, "setInterval", global_set_interval);
    add_method(global, "clearInterval", global_clear_interval);
    add_method(global, "parseInt", global_parse_int);
    add_method(global, "parseFloat", global_parse_float);
    add_method(global, "isNaN", global_is_nan);
    add_method(global, "isFinite", global_is_finite);
    global->init_member("NaN", as_value(NAN), DONT_ENUM);
    global->init_member("Infinity", as_value(INFINITY), DONT_ENUM);
    // These come last, when the movie has its prototypes and its global object.
    install_object_builtins(movie, global);
    install_array_builtins(movie, global);
    install_string_builtins(movie, global);
    install_math_builtins(movie, global);
}

} // namespace gameswf
