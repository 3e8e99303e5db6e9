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
