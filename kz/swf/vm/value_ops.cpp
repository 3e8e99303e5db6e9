/*
 * Gives script values their operator and member semantics: reading members, reducing objects to
 * primitives, comparing, and applying two-operand actions. In binary_op two numbers try number_op
 * first, and whatever that declines falls to a switch that converts the operands as each action
 * requires. The looser comparisons and OP_ADD2 go through to_primitive, which may call an object's
 * valueOf, so evaluating an operator can run a function. Operands come as b then a, b being the
 * left one.
 */
#include "kz/swf/vm/value_ops.h"

#include "kz/swf/as_object.h"
#include "kz/swf/as_string.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/opcodes.h"

#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace gameswf {

bool get_member_of(root* movie, const as_value& value, std::string_view name, as_value* out)
{
    if (as_object* object = value.to_object())
        return object->get_member(name, out);
    builtin_kind kind;
    prototype_kind proto;
    switch (value.get_type()) {
    case NUMBER:
        kind = BUILTIN_NUMBER;
        proto = PROTO_NUMBER;
        break;
    case BOOLEAN:
        kind = BUILTIN_BOOLEAN;
        proto = PROTO_BOOLEAN;
        break;
    case STRING:
        if (name_is(name, "length")) {
            *out = as_value(static_cast<float>(utf8_to_utf16(value.to_string()).size()));
            return true;
        }
        kind = BUILTIN_STRING;
        proto = PROTO_STRING;
        break;
    default:
        return false;
    }
    // The builtin table is asked before the prototype, so a prototype member that shares a
    // builtin's name is not reached.
    if (const as_c_function_ptr builtin = builtin_tables::find(kind, name)) {
        *out = movie->get_player()->native_value(builtin);
        return true;
    }
    as_object* prototype = movie->get_prototype(proto);
    return prototype != nullptr && prototype->get_member(name, out);
}

as_value to_primitive(const as_value& value)
{
    as_object* object = value.to_object();
    if (object == nullptr)
        return value;
    as_value method;
    if (object->get_member("valueOf", &method) && method.is_function()) {
        as_value result = object->get_player()->call_method(method, value);
        // A valueOf that hands back an object or a property has not produced a primitive, so the
        // object's text is used instead.
        if (!result.is_object() && !result.is_property())
            return result;
    }
    return as_value(object->to_string());
}

bool abstract_equals(const as_value& a, const as_value& b)
{
    const bool a_none = a.is_undefined() || a.is_null();
    const bool b_none = b.is_undefined() || b.is_null();
    // Undefined and null equal each other and nothing else; settling this first keeps them out of
    // the numeric comparison at the end.
    if (a_none || b_none)
        return a_none && b_none;
    if (a.get_type() == b.get_type())
        return a.strictly_equals(b);
    if (a.is_object() || b.is_object()) {
        if (a.is_object() && b.is_object())
            return a.to_object() == b.to_object();
        // Both sides are reduced and compared again, so an object whose valueOf gives 5 equals the
        // number 5.
        return abstract_equals(to_primitive(a), to_primitive(b));
    }
    return a.to_number() == b.to_number();
}

as_value abstract_less(const as_value& b, const as_value& a)
{
    const as_value pb = to_primitive(b);
    const as_value pa = to_primitive(a);
    if (pb.is_string() && pa.is_string())
        return as_value(pb.to_string() < pa.to_string());
    const float x = pb.to_number();
    const float y = pa.to_number();
    // Tested apart because x < y would turn NaN into a plain false, and callers could not tell it
    // from a real answer.
    if (std::isnan(x) || std::isnan(y))
        return as_value();
    return as_value(x < y);
}

namespace {

int32_t to_int32(const as_value& value)
{
    return kz::truncateToInt32(value.to_number());
}

} // namespace

as_value binary_op(uint8_t op, const as_value& b, const as_value& a)
{
    // Two numbers, the common case of loops and counters, skip the conversions.
    if (a.is_number() && b.is_number()) {
        as_value result;
        // Bitwise, strict, text and logical actions are declined here and go on to the switch.
        if (number_op(op, b.to_number(), a.to_number(), &result))
            return result;
    }
    switch (op) {
    case OP_ADD:
        return as_value(b.to_number() + a.to_number());
    // One text operand is enough to join: 3 and "4" give "34" here, while OP_ADD converts both and
    // gives 7.
    case OP_ADD2: {
        const as_value pb = to_primitive(b);
        const as_value pa = to_primitive(a);
        if (pb.is_string() || pa.is_string())
            return as_value(pb.to_string() + pa.to_string());
        return as_value(pb.to_number() + pa.to_number());
    }
    case OP_SUBTRACT:
        return as_value(b.to_number() - a.to_number());
    case OP_MULTIPLY:
        return as_value(b.to_number() * a.to_number());
    case OP_DIVIDE:
        return as_value(b.to_number() / a.to_number());
    case OP_MODULO:
        return as_value(std::fmod(b.to_number(), a.to_number()));
    case OP_BIT_AND:
        return as_value(static_cast<float>(to_int32(b) & to_int32(a)));
    case OP_BIT_OR:
        return as_value(static_cast<float>(to_int32(b) | to_int32(a)));
    case OP_BIT_XOR:
        return as_value(static_cast<float>(to_int32(b) ^ to_int32(a)));
    case OP_BIT_LSHIFT:
        // The count is masked to 0..31, so 33 shifts by 1. Shifting as unsigned lets bits reach
        // the sign position: 1 shifted by 31 gives -2147483648.
        return as_value(static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(to_int32(b)) << (to_int32(a) & 31))));
    case OP_BIT_RSHIFT:
        return as_value(static_cast<float>(to_int32(b) >> (to_int32(a) & 31)));
    case OP_BIT_URSHIFT:
        // Zeros enter from the left, so -1 shifted by 28 gives 15, where OP_BIT_RSHIFT keeps the
        // sign and gives -1.
        return as_value(static_cast<float>(static_cast<uint32_t>(to_int32(b)) >> (to_int32(a) & 31)));
    case OP_EQUALS:
        return as_value(b.to_number() == a.to_number());
    case OP_EQUALS2:
        return as_value(abstract_equals(b, a));
    case OP_STRICT_EQUALS:
        return as_value(b.strictly_equals(a));
    case OP_LESS:
        return as_value(b.to_number() < a.to_number());
    case OP_LESS2:
        return abstract_less(b, a);
    case OP_GREATER:
        // b > a is asked as a < b, so the operands swap and a is reduced to a primitive before b.
        return abstract_less(a, b);
    case OP_STRING_EQUALS:
        return as_value(b.to_string() == a.to_string());
    case OP_STRING_LESS:
        return as_value(b.to_string() < a.to_string());
    case OP_STRING_GREATER:
        return as_value(b.to_string() > a.to_string());
    case OP_STRING_ADD:
        return as_value(b.to_string() + a.to_string());
    case OP_AND:
        // The result is a boolean, not one of the operands.
        return as_value(b.to_bool() && a.to_bool());
    case OP_OR:
        return as_value(b.to_bool() || a.to_bool());
    default:
        return as_value();
    }
}

} // namespace gameswf
