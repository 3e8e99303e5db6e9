#pragma once

#include "kz/swf/as_value.h"
#include "kz/swf/vm/opcodes.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace gameswf {

class player;
class root;

// A member of any value as scripts read it: objects through their look-up, numbers, booleans
// and texts through their builtin table and then their prototype ("length" of a text counts
// UTF-16 units). False on a miss, `out` unchanged.
bool get_member_of(root* movie, const as_value& value, std::string_view name, as_value* out);

// The binary actions on (b, a), where a was on top of the stack.
as_value binary_op(uint8_t op, const as_value& b, const as_value& a);

// The arithmetic and comparisons of loops and counters on two numbers (x the deeper operand),
// as binary_op answers them, inline in the interpreter's loop. False for the other actions.
GAMESWF_ALWAYS_INLINE bool number_op(uint8_t op, float x, float y, as_value* out)
{
    switch (op) {
    case OP_ADD:
    case OP_ADD2:
        *out = as_value(x + y);
        return true;
    case OP_SUBTRACT:
        *out = as_value(x - y);
        return true;
    case OP_MULTIPLY:
        *out = as_value(x * y);
        return true;
    case OP_DIVIDE:
        *out = as_value(x / y);
        return true;
    case OP_MODULO:
        // Whole numbers that a float holds exactly (counters) divide as integers, which is what
        // fmod gives them, a zero taking the dividend's sign; the rest go to fmod.
        if (std::fabs(x) < 16777216.0f && std::fabs(y) < 16777216.0f && y != 0.0f) {
            const int32_t xi = static_cast<int32_t>(x);
            const int32_t yi = static_cast<int32_t>(y);
            if (static_cast<float>(xi) == x && static_cast<float>(yi) == y) {
                const int32_t r = xi % yi;
                *out = as_value(r == 0 ? std::copysign(0.0f, x) : static_cast<float>(r));
                return true;
            }
        }
        *out = as_value(std::fmod(x, y));
        return true;
    case OP_EQUALS:
    case OP_EQUALS2:
        *out = as_value(x == y);
        return true;
    case OP_LESS:
        *out = as_value(x < y);
        return true;
    case OP_LESS2:
    case OP_GREATER:
        if (std::isnan(x) || std::isnan(y))
            *out = as_value();
        else
            *out = as_value(op == OP_LESS2 ? x < y : y < x);
        return true;
    default:
        return false;
    }
}

// The language's == (abstract equality), on 32-bit floats.
bool abstract_equals(const as_value& a, const as_value& b);
// b < a as the language compares: texts by their bytes, else numbers; undefined when a number
// is NaN.
as_value abstract_less(const as_value& b, const as_value& a);
// Objects as the number or text they stand for (valueOf, else toString).
as_value to_primitive(const as_value& value);

} // namespace gameswf
