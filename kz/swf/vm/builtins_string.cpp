/*
 * Implements the script strings. A method converts `this` to text and, where positions matter, to
 * UTF-16; it then works on units and converts the answer back to UTF-8 for call.result. Nothing
 * changes the original string. Position arguments are clamped to the text before use, with
 * different rules for negative values in slice, substr and substring.
 */
#include "kz/swf/vm/builtins.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_string.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include "kz/base/kzMathDefs.h"

#include <algorithm>
#include <cmath>

namespace gameswf {

namespace {

// The methods index UTF-16 units, as text fields do.
std::u16string this_text(const fn_call& call)
{
    return utf8_to_utf16(call.this_value.to_string());
}

int to_index(const as_value& value)
{
    return kz::truncateToInt32(value.to_number());
}

// The counterpart of this_text: every UTF-16 answer goes back to UTF-8 here.
void set_text(const fn_call& call, std::u16string_view text)
{
    call.result->set_string(utf16_to_utf8(text));
}

void string_constructor(const fn_call& call)
{
    // String() is the empty string, whereas String(undefined) converts the argument.
    call.result->set_string(call.nargs > 0 ? call.arg(0).to_string() : std::string());
}

void string_to_string(const fn_call& call)
{
    call.result->set_string(call.this_value.to_string());
}

void string_char_at(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const int index = to_index(call.arg(0));
    // A position outside the text gives an empty string; string_char_code_at answers NaN in the
    // same case.
    if (index < 0 || index >= static_cast<int>(text.size()))
        return call.result->set_string("");
    set_text(call, std::u16string_view(text).substr(static_cast<size_t>(index), 1));
}

void string_char_code_at(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const int index = to_index(call.arg(0));
    if (index < 0 || index >= static_cast<int>(text.size()))
        return call.result->set_number(NAN);
    // The result is one UTF-16 unit, so 0 to 65535, which a float holds exactly.
    call.result->set_number(static_cast<float>(text[static_cast<size_t>(index)]));
}

void string_concat(const fn_call& call)
{
    // Stays in UTF-8, since joining needs no positions.
    std::string text = call.this_value.to_string();
    for (int i = 0; i < call.nargs; ++i) {
        text += call.arg(i).to_string();
        // The size is in bytes and is checked after each argument, so growth stops early. On
        // refusal the result is not set.
        if (!call_player(call)->allow_text(static_cast<int64_t>(text.size())))
            return;
    }
    call.result->set_string(text);
}

void string_index_of(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const std::u16string needle = utf8_to_utf16(call.arg(0).to_string());
    // Clamping turns a negative start into 0 and one past the end into the size.
    // "banana".indexOf("an", 2) finds 3.
    const int start = std::clamp(call.nargs > 1 ? to_index(call.arg(1)) : 0, 0, static_cast<int>(text.size()));
    const size_t found = text.find(needle, static_cast<size_t>(start));
    call.result->set_number(found == std::u16string::npos ? -1.0f : static_cast<float>(found));
}

void string_last_index_of(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const std::u16string needle = utf8_to_utf16(call.arg(0).to_string());
    const int start = call.nargs > 1 ? to_index(call.arg(1)) : static_cast<int>(text.size());
    // Without this test the cast to size_t would turn a negative start into a huge one, and the
    // whole text would be searched.
    if (start < 0)
        return call.result->set_number(-1.0f);
    // rfind looks for a match that begins at or before start: "banana".lastIndexOf("an", 2) gives
    // 1.
    const size_t found = text.rfind(needle, static_cast<size_t>(start));
    call.result->set_number(found == std::u16string::npos ? -1.0f : static_cast<float>(found));
}

// A relative position: negative counts from the end; clamped to [0, size].
int relative(const as_value& value, int size, int fallback)
{
    if (value.is_undefined())
        return fallback;
    const int position = to_index(value);
    // With size 5, -3 becomes 2, -8 becomes 0 and 9 becomes 5.
    return position < 0 ? std::max(size + position, 0) : std::min(position, size);
}

void string_slice(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const int size = static_cast<int>(text.size());
    const int start = relative(call.arg(0), size, 0);
    const int end = relative(call.arg(1), size, size);
    // "hello".slice(-3, -1) covers 2 to 4 and gives "ll". The test keeps a reversed range empty;
    // the negative length would otherwise become a huge size_t.
    set_text(call, end > start ? std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)) : std::u16string_view());
}

// Unlike slice, negative positions become 0 instead of counting from the end, and reversed ones
// are swapped: "hello".substring(4, 1) gives "ell".
void string_substring(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const int size = static_cast<int>(text.size());
    int start = std::clamp(to_index(call.arg(0)), 0, size);
    int end = call.arg(1).is_undefined() ? size : std::clamp(to_index(call.arg(1)), 0, size);
    if (start > end)
        std::swap(start, end);
    set_text(call, std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// The second argument is a length, not an end: "hello".substr(-3, 2) starts at 2 and gives "ll".
void string_substr(const fn_call& call)
{
    const std::u16string text = this_text(call);
    const int size = static_cast<int>(text.size());
    const int start = relative(call.arg(0), size, 0);
    // Limiting the count to 0 .. size - start keeps the cast to size_t valid and the range inside
    // the text.
    const int count = call.arg(1).is_undefined() ? size - start : std::clamp(to_index(call.arg(1)), 0, size - start);
    set_text(call, std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

void string_split(const fn_call& call)
{
    player* owner = call_player(call);
    as_array* parts = owner->create_array();
    // Set before the parts are found, so every early return below still hands over those collected
    // so far.
    call.result->set_object(parts);
    const std::u16string text = this_text(call);
    if (call.arg(0).is_undefined()) {
        // Without a separator the whole text is the only part.
        parts->push(call.this_value.to_string());
        return;
    }
    const std::u16string separator = utf8_to_utf16(call.arg(0).to_string());
    // A negative limit becomes 0, which gives an empty array; no limit means INT32_MAX.
    const int limit = call.arg(1).is_undefined() ? INT32_MAX : std::max(to_index(call.arg(1)), 0);
    // An empty separator splits into single units. It needs its own loop, because find would match
    // at start every time and the search below would never move on.
    if (separator.empty()) {
        for (size_t i = 0; i < text.size() && parts->size() < limit; ++i) {
            // A false from push ends the split, here and in the loop below.
            if (!parts->push(as_value(utf16_to_utf8(std::u16string_view(text).substr(i, 1)))))
                return;
        }
        return;
    }
    size_t start = 0;
    while (parts->size() < limit) {
        const size_t found = text.find(separator, start);
        // The last part runs to the end of the text. "a,,b" gives "a", "" and "b"; a text ending
        // in the separator gives a final empty part.
        const size_t stop = found == std::u16string::npos ? text.size() : found;
        if (!parts->push(as_value(utf16_to_utf8(std::u16string_view(text).substr(start, stop - start)))))
            return;
        if (found == std::u16string::npos)
            break;
        start = found + separator.size();
    }
}

// ASCII letters only, as names fold.
void change_case(const fn_call& call, char16_t from, char16_t to)
{
    std::u16string text = this_text(call);
    for (char16_t& c : text) {
        if (c >= from && c < from + 26)
            c = static_cast<char16_t>(c - from + to);
    }
    set_text(call, text);
}

void string_to_lower(const fn_call& call)
{
    change_case(call, u'A', u'a');
}

void string_to_upper(const fn_call& call)
{
    change_case(call, u'a', u'A');
}

void string_from_char_code(const fn_call& call)
{
    std::u16string text;
    // The cast keeps the low 16 bits, so 65601 (65536 + 65) gives "A".
    for (int i = 0; i < call.nargs; ++i)
        text.push_back(static_cast<char16_t>(kz::truncateToInt32(call.arg(i).to_number())));
    set_text(call, text);
}

} // namespace

// toString and valueOf share one function, since both return the text. fromCharCode sits on the
// constructor, not the prototype, because it builds text from its arguments and uses no `this`.
void install_string_builtins(root* movie, as_object* global)
{
    as_object* proto = movie->get_prototype(PROTO_STRING);
    as_object* string = make_class(movie, global, "String", string_constructor, proto);
    add_method(proto, "toString", string_to_string);
    add_method(proto, "valueOf", string_to_string);
    add_method(proto, "charAt", string_char_at);
    add_method(proto, "charCodeAt", string_char_code_at);
    add_method(proto, "concat", string_concat);
    add_method(proto, "indexOf", string_index_of);
    add_method(proto, "lastIndexOf", string_last_index_of);
    add_method(proto, "slice", string_slice);
    add_method(proto, "substring", string_substring);
    add_method(proto, "substr", string_substr);
    add_method(proto, "split", string_split);
    add_method(proto, "toLowerCase", string_to_lower);
    add_method(proto, "toUpperCase", string_to_upper);
    add_method(string, "fromCharCode", string_from_char_code);
}

} // namespace gameswf
