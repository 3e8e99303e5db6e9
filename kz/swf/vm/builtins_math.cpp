/*
 * Provides the script's Math object. Most entries are plain float functions wrapped by the unary
 * or binary template, which converts the arguments, calls the function and stores the number. max,
 * min and random read the call themselves, because they take a varying number of arguments or need
 * the movie. install_math_builtins creates the object and hangs functions and constants on it.
 */
#include "kz/swf/vm/builtins.h"

#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include <cmath>

namespace gameswf {

namespace {

// Every Math function works on 32-bit floats, as all script numbers do.
template <float (*F)(float)>
void unary(const fn_call& call)
{
    // F is a template argument, so every instantiation is a separate function with the signature
    // add_method takes, and no table or captured state is needed.
    call.result->set_number(F(call.arg(0).to_number()));
}

template <float (*F)(float, float)>
void binary(const fn_call& call)
{
    call.result->set_number(F(call.arg(0).to_number(), call.arg(1).to_number()));
}

// A plain function with one float signature, fit to be a template argument; the float argument
// picks the float overload of std::fabs. The wrappers below work the same way.
float m_fabs(float x)
{
    return std::fabs(x);
}

// NaN outside [-1, 1], as for m_asin.
float m_acos(float x)
{
    return std::acos(x);
}

float m_asin(float x)
{
    return std::asin(x);
}

float m_atan(float x)
{
    return std::atan(x);
}

float m_ceil(float x)
{
    return std::ceil(x);
}

float m_cos(float x)
{
    return std::cos(x);
}

float m_exp(float x)
{
    return std::exp(x);
}

float m_floor(float x)
{
    return std::floor(x);
}

// 0 gives negative infinity and negative input gives NaN.
float m_log(float x)
{
    return std::log(x);
}

float m_sin(float x)
{
    return std::sin(x);
}

float m_sqrt(float x)
{
    return std::sqrt(x);
}

float m_tan(float x)
{
    return std::tan(x);
}

// y comes first, as in the script's Math.atan2(y, x). The signs of both select the quadrant.
float m_atan2(float y, float x)
{
    return std::atan2(y, x);
}

float m_pow(float x, float y)
{
    return std::pow(x, y);
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives floor(-2.0) = -2, where std::round
// would give -3.
float round_half_up(float value)
{
    return std::floor(value + 0.5f);
}

void math_max(const fn_call& call)
{
    // The start value is also the answer for no arguments.
    float result = -INFINITY;
    for (int i = 0; i < call.nargs; ++i) {
        const float value = call.arg(i).to_number();
        // NaN needs its own test, since `value > result` is false for it and it would be skipped.
        // The first NaN ends the loop.
        if (std::isnan(value))
            return call.result->set_number(NAN);
        result = value > result ? value : result;
    }
    call.result->set_number(result);
}

// Mirrors math_max: positive infinity for no arguments, NaN as soon as one argument is NaN.
void math_min(const fn_call& call)
{
    float result = INFINITY;
    for (int i = 0; i < call.nargs; ++i) {
        const float value = call.arg(i).to_number();
        if (std::isnan(value))
            return call.result->set_number(NAN);
        result = value < result ? value : result;
    }
    call.result->set_number(result);
}

// Numbers come from the movie's own generator, so the sequence belongs to that movie's state.
// Without a movie the result stays as it was.
void math_random(const fn_call& call)
{
    if (root* movie = call_root(call))
        call.result->set_number(movie->next_random());
}

} // namespace

void install_math_builtins(root* movie, as_object* global)
{
    // Math is a single plain object with the Object prototype. It is not made through make_class,
    // so it has no constructor.
    as_object* math = movie->get_player()->create_object();
    math->set_proto(movie->get_prototype(PROTO_OBJECT));
    global->init_member("Math", as_value(math), DONT_ENUM);
    add_method(math, "abs", unary<m_fabs>);
    add_method(math, "acos", unary<m_acos>);
    add_method(math, "asin", unary<m_asin>);
    add_method(math, "atan", unary<m_atan>);
    add_method(math, "ceil", unary<m_ceil>);
    add_method(math, "cos", unary<m_cos>);
    add_method(math, "exp", unary<m_exp>);
    add_method(math, "floor", unary<m_floor>);
    add_method(math, "log", unary<m_log>);
    add_method(math, "round", unary<round_half_up>);
    add_method(math, "sin", unary<m_sin>);
    add_method(math, "sqrt", unary<m_sqrt>);
    add_method(math, "tan", unary<m_tan>);
    add_method(math, "atan2", binary<m_atan2>);
    add_method(math, "pow", binary<m_pow>);
    add_method(math, "max", math_max);
    add_method(math, "min", math_min);
    add_method(math, "random", math_random);
    // The constants are written as 32-bit floats, so they carry about seven significant digits.
    math->init_member("PI", as_value(3.14159274f), DONT_ENUM);
    math->init_member("E", as_value(2.71828175f), DONT_ENUM);
    math->init_member("LN2", as_value(0.693147182f), DONT_ENUM);
    math->init_member("LN10", as_value(2.30258512f), DONT_ENUM);
    math->init_member("LOG2E", as_value(1.44269502f), DONT_ENUM);
    math->init_member("LOG10E", as_value(0.434294492f), DONT_ENUM);
    math->init_member("SQRT1_2", as_value(0.707106769f), DONT_ENUM);
    math->init_member("SQRT2", as_value(1.41421354f), DONT_ENUM);
}

} // namespace gameswf
