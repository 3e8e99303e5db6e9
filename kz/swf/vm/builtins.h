#pragma once

#include "kz/swf/fn_call.h"

#include <string>

namespace gameswf {

class as_object;
class player;
class root;

// The builtin method tables' standard entries (made with the tables).
void install_standard_builtins();
// A movie's _global and prototypes: Object, Function, Array, String, Number, Boolean, Math,
// getTimer, setInterval, clearInterval, trace and the conversion functions.
void install_globals(root* movie);

// Pieces shared by the builtin files.
void install_object_builtins(root* movie, as_object* global);
void install_array_builtins(root* movie, as_object* global);
void install_string_builtins(root* movie, as_object* global);
void install_math_builtins(root* movie, as_object* global);
// A constructor function object with a prototype object, stored in _global under `name`.
as_object* make_class(root* movie, as_object* global, const char* name, as_c_function_ptr constructor, as_object* proto);
void add_method(as_object* target, const char* name, as_c_function_ptr function);
// The movie of a native's call (its environment's root, else the player's current root).
root* call_root(const fn_call& call);
player* call_player(const fn_call& call);

} // namespace gameswf
