/*
 * Implements the script array: member names that spell an index, and "length", go to the element
 * list, and other names fall through to the object's members. Growth through set_at, push,
 * insert_at and "length" asks the player's budget first, so a refused change leaves the list as it
 * was.
 */
#include "kz/swf/as_array.h"

#include "kz/swf/builtin_tables.h"
#include "kz/swf/player.h"

#include "kz/base/kzMathDefs.h"

#include <algorithm>

namespace gameswf {

namespace {
const as_value kUndefinedElement;
}

as_array::as_array(player* owner) : as_object(owner) {}

int as_array::index_of_name(std::string_view name)
{
    // An index has at most ten digits, so the 64-bit sum cannot overflow. "0" is an index, but
    // "07" stays an ordinary member name.
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0'))
        return -1;
    int64_t index = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c - '0');
    }
    // INT32_MAX itself is refused so that index + 1 in set_at still fits an int.
    return index < INT32_MAX ? static_cast<int>(index) : -1;
}

bool as_array::resize(int size)
{
    if (size < 0 || !get_player()->allow_elements(size))
        return false;
    m_elements.resize(static_cast<size_t>(size));
    return true;
}

const as_value& as_array::at(int index) const
{
    return index >= 0 && index < size() ? m_elements[static_cast<size_t>(index)] : kUndefinedElement;
}

bool as_array::set_at(int index, const as_value& value)
{
    if (index < 0)
        return false;
    // Writing index 5 of a two-element list grows it to six, with default values at 2 to 4.
    if (index >= size() && !resize(index + 1))
        return false;
    m_elements[static_cast<size_t>(index)] = value;
    return true;
}

bool as_array::push(const as_value& value)
{
    return set_at(size(), value);
}

bool as_array::remove_at(int index)
{
    if (index < 0 || index >= size())
        return false;
    m_elements.erase(m_elements.begin() + index);
    return true;
}

bool as_array::insert_at(int index, const as_value& value)
{
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > size() || !get_player()->allow_elements(int64_t(size()) + 1))
        return false;
    m_elements.insert(m_elements.begin() + index, value);
    return true;
}

bool as_array::get_member(std::string_view name, as_value* out)
{
    const int index = index_of_name(name);
    if (index >= 0) {
        // An index past the end fails at once, without a search of the named members.
        if (index >= size())
            return false;
        *out = m_elements[static_cast<size_t>(index)];
        return true;
    }
    if (name_is(name, "length")) {
        *out = as_value(static_cast<float>(size()));
        return true;
    }
    if (get_member_default(name, out))
        return true;
    // Arrays reach the object methods after their own chain.
    if (const as_c_function_ptr builtin = builtin_tables::find(BUILTIN_OBJECT, name)) {
        *out = get_player()->native_value(builtin);
        return true;
    }
    return false;
}

bool as_array::set_member(std::string_view name, const as_value& value)
{
    const int index = index_of_name(name);
    if (index >= 0)
        return set_at(index, value);
    // A negative length or NaN fails the comparison and becomes -1, which resize refuses.
    if (name_is(name, "length"))
        return resize(value.to_number() >= 0 ? kz::truncateToInt32(value.to_number()) : -1);
    return as_object::set_member(name, value);
}

std::string as_array::to_string()
{
    // An array that holds itself would convert for ever: nesting counts as recursion.
    if (!get_player()->enter_call())
        return std::string();
    std::string text;
    // A copy: element conversions may run script that changes the array.
    const std::vector<as_value> elements = m_elements;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            text += ',';
        // Undefined and null add no text but keep their comma, so 1, undefined, 3 gives "1,,3".
        if (!elements[i].is_undefined() && !elements[i].is_null())
            text += elements[i].to_string();
        // Over the budget the whole result becomes empty, not cut short. The loop breaks rather
        // than returns so that leave_call still balances enter_call.
        if (!get_player()->allow_text(static_cast<int64_t>(text.size()))) {
            text.clear();
            break;
        }
    }
    get_player()->leave_call();
    return text;
}

void as_array::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    // Named members come first, then the elements, which the base class does not know about.
    as_object::visit_values(visit, context);
    for (const as_value& value : m_elements)
        visit(value, context);
}

void as_array::clear_values()
{
    as_object::clear_values();
    m_elements.clear();
}

} // namespace gameswf
