/*
 * Implements the conversions of a tagged script value to bool, number and text, its type name and
 * strict comparison, each by a switch on m_type. Objects answer for themselves, so converting one
 * may call back into script through toString or valueOf. An OBJECT with a null pointer stands for
 * null, which is why those cases test the pointer first. Numbers are floats; the free functions at
 * the end round, print and parse them, and converted_number reaches parse_number through
 * string_to_number.
 */
#include "kz/swf/as_value.h"

#include "kz/swf/as_function.h"
#include "kz/swf/as_object.h"
#include "kz/swf/as_string.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gameswf {

as_value::as_value(const char* text) : as_value(std::string_view(text != nullptr ? text : "")) {}

as_value::as_value(std::string_view text) : m_type(STRING)
{
    // Takes over the count of one that make() returns, so no add_ref follows.
    m_string = as_string::make(text);
}

as_value::as_value(as_object* object) : m_type(OBJECT)
{
    m_object = object;
    if (object != nullptr)
        object->add_ref_count();
}

as_value as_value::property(as_object* pair)
{
    // Built as an OBJECT first so that the constructor counts the reference; the new tag keeps
    // that count balanced, as drop_count treats PROPERTY and OBJECT alike.
    as_value value(pair);
    value.m_type = PROPERTY;
    return value;
}

bool as_value::is_function() const
{
    return is_object() && m_object->is_function();
}

// The cast is unchecked: a class whose is_function() returns true must derive from as_function.
as_function* as_value::to_function() const
{
    return is_function() ? static_cast<as_function*>(m_object) : nullptr;
}

bool as_value::converted_bool() const
{
    switch (m_type) {
    case BOOLEAN:
        return m_bool;
    case NUMBER:
        return m_number != 0.0f && !std::isnan(m_number);
    case STRING:
        // Only emptiness counts, so "0" and "false" are both true.
        return !m_string->text().empty();
    case OBJECT:
        return m_object != nullptr;
    default:
        return false;
    }
}

float as_value::converted_number() const
{
    switch (m_type) {
    case BOOLEAN:
        return m_bool ? 1.0f : 0.0f;
    case NUMBER:
        return m_number;
    case STRING:
        return string_to_number(m_string->text());
    case OBJECT:
        return m_object != nullptr ? m_object->to_number() : 0.0f;
    default:
        // Undefined gives NaN, while null above gives 0.
        return NAN;
    }
}

std::string as_value::to_string() const
{
    switch (m_type) {
    case BOOLEAN:
        return m_bool ? "true" : "false";
    case NUMBER:
        return number_to_string(m_number);
    case STRING:
        return m_string->text();
    case OBJECT:
        return m_object != nullptr ? m_object->to_string() : "null";
    case PROPERTY:
        return "[property]";
    default:
        return "undefined";
    }
}

const char* as_value::type_name() const
{
    switch (m_type) {
    case BOOLEAN:
        return "boolean";
    case NUMBER:
        return "number";
    case STRING:
        return "string";
    case OBJECT:
        return m_object != nullptr ? m_object->type_name() : "null";
    case PROPERTY:
        return "object";
    default:
        return "undefined";
    }
}

bool as_value::strictly_equals(const as_value& other) const
{
    // Nothing is converted: the number 1 and the text "1" differ, and so do null and undefined.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case BOOLEAN:
        return m_bool == other.m_bool;
    case NUMBER:
        return m_number == other.m_number;
    case STRING:
        return m_string->text() == other.m_string->text();
    case OBJECT:
    case PROPERTY:
        return m_object == other.m_object;
    default:
        return true;
    }
}

float double_to_float(double value)
{
    // Casting a double beyond the float range is undefined in C++, so the ends are settled by
    // hand: between FLT_MAX and kLimit the result is FLT_MAX, from kLimit on it is infinity. NaN
    // fails each comparison and goes through the cast.
    constexpr double kLimit = 3.4028235677973366e38; // the largest float plus half its step
    if (value >= kLimit)
        return INFINITY;
    if (value <= -kLimit)
        return -INFINITY;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

std::string number_to_string(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero too, so no "-0" is printed.
    if (value == 0.0f)
        return "0";
    // The shortest digits that read back to the float, then the language's layout of them.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = sci.find('e');
    std::string digits;
    bool negative = false;
    // 1234.5 arrives as 1.2345e+03: the digits are 12345, k is 5, the exponent 3 and n 4, so the
    // point goes after the fourth digit.
    for (size_t i = 0; i < e; ++i) {
        if (sci[i] == '-')
            negative = true;
        else if (sci[i] != '.')
            digits.push_back(sci[i]);
    }
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // the decimal point's place after the first n digits
    std::string out = negative ? "-" : "";
    // A whole number: 500 has the one digit 5 and n = 3, so two zeros follow.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<size_t>(n));
        out += '.';
        out += digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        // 0.000001 has n = -5, which puts five zeros before the 1; 1e-7 has n = -6 and takes the
        // exponent form.
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

// On false `result` is left as it was. Outer white space is ignored, but blank text is no number.
bool parse_number(std::string_view text, float& result)
{
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        // The sign is taken off here since from_chars accepts no leading plus; a second sign then
        // fails the digit test below.
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "Infinity") {
        result = negative ? -INFINITY : INFINITY;
        return true;
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        uint64_t bits = 0;
        const auto parsed = std::from_chars(body.data() + 2, body.data() + body.size(), bits, 16);
        if (parsed.ec == std::errc::result_out_of_range) {
            result = negative ? -INFINITY : INFINITY;
            return true;
        }
        if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size())
            return false;
        result = double_to_float(negative ? -static_cast<double>(bits) : static_cast<double>(bits));
        return true;
    }
    // Only digits or a point start a number ("inf" and "nan" spell none).
    if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.'))
        return false;
    // Decimal text read in double and then rounded once more would round twice: read the float.
    float value = 0;
    const auto parsed = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars stops at the first character it can't use, so "12px" leaves a rest and is
    // refused.
    if (parsed.ptr != body.data() + body.size())
        return false;
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large gives Infinity, too small 0, as the language reads them.
        const size_t e = body.find_first_of("eE");
        // from_chars leaves value unmodified on a range error, so the exponent's sign decides:
        // 1e50 gives Infinity, 1e-60 gives 0.
        const bool large = e == std::string_view::npos || body[e + 1] != '-';
        value = large ? INFINITY : 0.0f;
    } else if (parsed.ec != std::errc()) {
        return false;
    }
    result = negative ? -value : value;
    return true;
}

float string_to_number(std::string_view text)
{
    // Text that is no number counts as 0, not NaN.
    float value = 0;
    return parse_number(text, value) ? value : 0.0f;
}

} // namespace gameswf
