#pragma once

#include "kz/swf/as_value.h"

namespace gameswf {

class as_environment;
class as_object;

// The record a native is called with. Argument n is the stack element at first_arg_index - n.
// During the call the called name is the top stack element and, for a method call, the object
// it was called on lies below it.
struct fn_call {
    as_value* result = nullptr;
    as_object* this_ptr = nullptr;
    // `this` as called: also a number, boolean or text for their builtin methods.
    as_value this_value;
    as_environment* env = nullptr;
    int nargs = 0;
    int first_arg_index = 0;

    // Undefined at or beyond the count. A copy: script that a native runs may grow the stack.
    as_value arg(int n) const;
};

using as_c_function_ptr = void (*)(const fn_call& call);

} // namespace gameswf
