#pragma once

#include "kz/swf/as_value.h"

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

// The language's == (abstract equality), on 32-bit floats.
bool abstract_equals(const as_value& a, const as_value& b);
// b < a as the language compares: texts by their bytes, else numbers; undefined when a number
// is NaN.
as_value abstract_less(const as_value& b, const as_value& a);
// Objects as the number or text they stand for (valueOf, else toString).
as_value to_primitive(const as_value& value);

} // namespace gameswf
