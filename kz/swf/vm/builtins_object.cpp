/*
 * Installs the Object, Function, Number and Boolean classes with their conversions. Constructors
 * and methods read the fn_call and answer through call.result; the Number and Boolean ones return
 * plain values and do not wrap them in objects. Function.call and Function.apply differ only in
 * how they collect arguments, and both end in call_with, which runs the function through the
 * player.
 */
#include "kz/swf/vm/builtins.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include "kz/base/kzMathDefs.h"

#include <cfloat>
#include <cmath>

namespace gameswf {

namespace {

void object_constructor(const fn_call& call)
{
    // Object(value) gives the object itself; Object() and new Object() a new plain object.
    if (call.arg(0).is_object())
        return call.result->set_object(call.arg(0).to_object());
    // Any argument that is not an object, such as a number, is dropped and also gives a new plain
    // object.
    call.result->set_object(call_player(call)->create_object());
}

void object_to_string(const fn_call& call)
{
    // Only functions are told apart; all other values, including a null this_ptr, read as "[object
    // Object]".
    call.result->set_string(call.this_ptr != nullptr && call.this_ptr->is_function() ? "[type Function]" : "[object Object]");
}

void object_value_of(const fn_call& call)
{
    *call.result = call.this_value;
}

// Calls `this` (a function) with `this_arg` and the arguments.
void call_with(const fn_call& call, const as_value& this_arg, const std::vector<as_value>& args)
{
    // Here `this` is the function being called, while this_arg becomes the `this` that it sees. If
    // it is no function, the result stays untouched.
    if (call.this_ptr == nullptr || !call.this_ptr->is_function())
        return;
    *call.result = call_player(call)->call_method(call.this_value, this_arg, args.data(), static_cast<int>(args.size()));
}

void function_call(const fn_call& call)
{
    std::vector<as_value> args;
    // Starts at 1 because argument 0 is the new `this`: f.call(o, 1, 2) passes 1 and 2.
    for (int i = 1; i < call.nargs; ++i)
        args.push_back(call.arg(i));
    call_with(call, call.arg(0), args);
}

// Ignores its arguments and yields a new plain object; no function is built from text.
void function_constructor(const fn_call& call)
{
    call.result->set_object(call_player(call)->create_object());
}

void number_constructor(const fn_call& call)
{
    // Number() is 0, while an argument given explicitly, even undefined, goes through to_number.
    call.result->set_number(call.nargs > 0 ? call.arg(0).to_number() : 0.0f);
}

// Writes the number in the given radix, 10 by default. Radixes outside 2 to 36 and values of
// 9.2e18 or more in size use the ordinary number text; NaN does too, because the negated
// comparison is true for it.
void number_to_string_method(const fn_call& call)
{
    const float value = call.this_value.to_number();
    const int radix = call.nargs > 0 ? kz::truncateToInt32(call.arg(0).to_number()) : 10;
    // Other radixes show the integer part, as the language does, for what an int64 holds.
    if (radix == 10 || radix < 2 || radix > 36 || !(std::fabs(value) < 9.2e18f))
        return call.result->set_string(number_to_string(value));
    // The limit 9.2e18 lies below 2^63, so neither this cast nor the negation below can overflow.
    int64_t whole = static_cast<int64_t>(std::trunc(value));
    const bool negative = whole < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
    std::string digits;
    // Remainders come lowest digit first, hence the insert at the front: 255 in radix 16 gives
    // "f", then "ff". The do-while still writes "0" for zero.
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint64_t>(radix)]);
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude > 0);
    // The sign follows the truncated value: -10.7 in radix 2 is "-1010", while -0.5 is "0".
    call.result->set_string(negative ? "-" + digits : digits);
}

void number_value_of(const fn_call& call)
{
    call.result->set_number(call.this_value.to_number());
}

// Converts and returns a plain bool; no argument is treated as undefined.
void boolean_constructor(const fn_call& call)
{
    call.result->set_bool(call.arg(0).to_bool());
}

void boolean_to_string(const fn_call& call)
{
    call.result->set_string(call.this_value.to_bool() ? "true" : "false");
}

void boolean_value_of(const fn_call& call)
{
    call.result->set_bool(call.this_value.to_bool());
}

} // namespace

// Like function_call, but the arguments come from an array. They are copied, so the callee may
// change that array without affecting its own call. A second argument that is not an array means
// no arguments.
void function_apply(const fn_call& call)
{
    std::vector<as_value> args;
    if (as_object* list = call.arg(1).to_object(); list != nullptr && list->is_array())
        args = static_cast<as_array*>(list)->elements();
    call_with(call, call.arg(0), args);
}

void install_object_builtins(root* movie, as_object* global)
{
    as_object* object_proto = movie->get_prototype(PROTO_OBJECT);
    make_class(movie, global, "Object", object_constructor, object_proto);
    add_method(object_proto, "toString", object_to_string);
    add_method(object_proto, "valueOf", object_value_of);

    as_object* function_proto = movie->get_prototype(PROTO_FUNCTION);
    make_class(movie, global, "Function", function_constructor, function_proto);
    add_method(function_proto, "call", function_call);
    add_method(function_proto, "apply", function_apply);

    as_object* number_proto = movie->get_prototype(PROTO_NUMBER);
    as_object* number = make_class(movie, global, "Number", number_constructor, number_proto);
    add_method(number_proto, "toString", number_to_string_method);
    add_method(number_proto, "valueOf", number_value_of);
    // The limits are those of a 32-bit float. MIN_VALUE is the smallest positive denormal, not the
    // most negative number.
    number->init_member("MAX_VALUE", as_value(FLT_MAX), DONT_ENUM);
    number->init_member("MIN_VALUE", as_value(FLT_TRUE_MIN), DONT_ENUM);
    number->init_member("NaN", as_value(NAN), DONT_ENUM);
    number->init_member("POSITIVE_INFINITY", as_value(INFINITY), DONT_ENUM);
    number->init_member("NEGATIVE_INFINITY", as_value(-INFINITY), DONT_ENUM);

    as_object* boolean_proto = movie->get_prototype(PROTO_BOOLEAN);
    make_class(movie, global, "Boolean", boolean_constructor, boolean_proto);
    add_method(boolean_proto, "toString", boolean_to_string);
    add_method(boolean_proto, "valueOf", boolean_value_of);
}

} // namespace gameswf
