/*
 * Implements the script arrays as native functions that read a fn_call and leave their answer in
 * call.result. The prototype methods first turn `this` into an as_array and do nothing, leaving
 * the result as it was, when it is not one. New arrays come from the player, which is also asked
 * before concat and join build large results. Sorting runs through one path: sort and sortOn fill
 * an element_order, sort_with snapshots the elements, merge_sort orders their positions, and the
 * options then decide what is written back or returned.
 */
#include "kz/swf/vm/builtins.h"

#include "kz/swf/as_array.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/value_ops.h"

#include "kz/base/kzMathDefs.h"

#include <algorithm>
#include <cmath>

namespace gameswf {

namespace {

// Bit flags, so a script can combine them: 18 is SORT_NUMERIC | SORT_DESCENDING (16 + 2).
// install_array_builtins publishes the same values on the constructor.
enum sort_option {
    SORT_CASEINSENSITIVE = 1,
    SORT_DESCENDING = 2,
    SORT_UNIQUESORT = 4,
    SORT_RETURNINDEXEDARRAY = 8,
    SORT_NUMERIC = 16,
};

// The check is needed because Function.call and Function.apply let a script run these methods with
// another `this`; the cast is valid only after is_array().
as_array* this_array(const fn_call& call)
{
    return call.this_ptr != nullptr && call.this_ptr->is_array() ? static_cast<as_array*>(call.this_ptr) : nullptr;
}

as_array* new_array(const fn_call& call)
{
    return call_player(call)->create_array();
}

// Relative positions (negative counts from the end) clamped to [0, size].
int clamp_position(const as_value& value, int size, int fallback)
{
    // Only undefined takes the fallback, so a missing end can mean "up to the size" while a given
    // 0 stays 0.
    if (value.is_undefined())
        return fallback;
    // With size 5, -2 becomes 3, -9 becomes 0 and 12 becomes 5.
    int position = kz::truncateToInt32(value.to_number());
    if (position < 0)
        position = std::max(size + position, 0);
    return std::min(position, size);
}

// One numeric argument is a length, so Array(3) has three slots while Array("3") holds a single
// string. Negative lengths become 0.
void array_constructor(const fn_call& call)
{
    as_array* array = new_array(call);
    call.result->set_object(array);
    if (call.nargs == 1 && call.arg(0).is_number()) {
        array->resize(std::max(kz::truncateToInt32(call.arg(0).to_number()), 0));
        return;
    }
    for (int i = 0; i < call.nargs; ++i)
        array->push(call.arg(i));
}

void array_push(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    for (int i = 0; i < call.nargs; ++i)
        array->push(call.arg(i));
    // The answer is the new length, read from the array itself after the pushes.
    call.result->set_number(static_cast<float>(array->size()));
}

// The last element goes to the result before its slot is removed. An empty array leaves the result
// untouched.
void array_pop(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr || array->size() == 0)
        return;
    *call.result = array->at(array->size() - 1);
    array->remove_at(array->size() - 1);
}

void array_shift(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr || array->size() == 0)
        return;
    *call.result = array->at(0);
    array->remove_at(0);
}

void array_unshift(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    // Runs backwards because each insert at 0 pushes the earlier ones right: unshift(a, b) on [c]
    // gives [b, c], then [a, b, c].
    for (int i = call.nargs - 1; i >= 0; --i)
        array->insert_at(0, call.arg(i));
    call.result->set_number(static_cast<float>(array->size()));
}

// Cuts a range out of the array, returns it as a new array and puts the further arguments in its
// place. For [a, b, c, d], splice(1, 2, x) returns [b, c] and leaves [a, x, d].
void array_splice(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr || call.nargs < 1)
        return;
    const int size = array->size();
    const int start = clamp_position(call.arg(0), size, 0);
    // Without a count, everything from start on is removed.
    int count = call.nargs > 1 ? kz::truncateToInt32(call.arg(1).to_number()) : size - start;
    // Bounding the count by size - start keeps both the copy loop and the erase below inside the
    // elements.
    count = std::clamp(count, 0, size - start);
    as_array* removed = new_array(call);
    call.result->set_object(removed);
    auto& elements = array->elements();
    for (int i = 0; i < count; ++i)
        removed->push(elements[static_cast<size_t>(start + i)]);
    elements.erase(elements.begin() + start, elements.begin() + start + count);
    // Argument 2 lands at start, argument 3 at start + 1, so the new elements keep their order.
    for (int i = 2; i < call.nargs; ++i)
        array->insert_at(start + i - 2, call.arg(i));
}

void array_slice(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    const int size = array->size();
    const int start = clamp_position(call.arg(0), size, 0);
    // An undefined end means the size. When end is not past start, the loop does not run and the
    // result is an empty array.
    const int end = clamp_position(call.arg(1), size, size);
    as_array* result = new_array(call);
    call.result->set_object(result);
    for (int i = start; i < end; ++i)
        result->push(array->at(i));
}

// Builds a new array from this one and the arguments, opening array arguments by one level only;
// nested arrays inside them stay elements.
void array_concat(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    as_array* result = new_array(call);
    call.result->set_object(result);
    // Counts the final size before anything is copied, in 64 bits so that the sum of several int
    // sizes cannot overflow. [1, 2].concat([3, 4], 5) counts 2 + 2 + 1 = 5.
    int64_t total = array->size();
    for (int i = 0; i < call.nargs; ++i) {
        as_object* part = call.arg(i).to_object();
        total += part != nullptr && part->is_array() ? static_cast<as_array*>(part)->size() : 1;
    }
    // On refusal the script gets the empty array already stored in the result.
    if (!call_player(call)->allow_elements(total))
        return;
    result->elements() = array->elements();
    for (int i = 0; i < call.nargs; ++i) {
        as_object* part = call.arg(i).to_object();
        if (part != nullptr && part->is_array()) {
            // The target is a separate array, so an argument that is the source array itself can
            // be walked while the result grows.
            for (const as_value& value : static_cast<as_array*>(part)->elements())
                result->push(value);
        } else {
            result->push(call.arg(i));
        }
    }
}

void array_join(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    const std::string separator = call.arg(0).is_undefined() ? "," : call.arg(0).to_string();
    std::string text;
    // Works on a copy, so the loop does not depend on the array staying unchanged while elements
    // are turned into text.
    const std::vector<as_value> elements = array->elements();
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            text += separator;
        // Undefined and null add no text but keep their separator: [1, undefined, 3] joins to
        // "1,,3".
        if (!elements[i].is_undefined() && !elements[i].is_null())
            text += elements[i].to_string();
        // Asked after every element, so growth stops early; on refusal the result is not set.
        if (!call_player(call)->allow_text(static_cast<int64_t>(text.size())))
            return;
    }
    call.result->set_string(text);
}

void array_to_string(const fn_call& call)
{
    if (as_array* array = this_array(call))
        call.result->set_string(array->to_string());
}

// Reverses in place and returns the same array, not a copy.
void array_reverse(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    std::reverse(array->elements().begin(), array->elements().end());
    call.result->set_object(array);
}

// How two elements order: a script compare function, or the options' comparison.
struct element_order {
    player* owner;
    as_value compare;
    int options;
    std::vector<std::string> fields; // sortOn

    // Negative when a goes before b, positive when after, 0 when equal.
    int operator()(const as_value& a, const as_value& b) const
    {
        // Once the player has aborted, no more script is called. The 0 answers let the merge run
        // out, and sort_with then drops the order.
        if (owner->aborted())
            return 0;
        // A script function decides alone: the numeric, case and descending options are not
        // applied to its answer.
        if (compare.is_function()) {
            const float result = owner->call_method(compare, as_value(), {a, b}).to_number();
            // Reduced to a sign; NaN fails both tests and counts as equal.
            return result < 0 ? -1 : result > 0 ? 1 : 0;
        }
        if (fields.empty())
            return compare_values(a, b);
        // The first field that differs decides, and later ones only break ties. An element that is
        // no object compares with a default as_value for the field.
        for (const std::string& field : fields) {
            as_value x, y;
            if (as_object* object = a.to_object())
                object->get_member(field, &x);
            if (as_object* object = b.to_object())
                object->get_member(field, &y);
            if (const int order = compare_values(x, y))
                return order;
        }
        return 0;
    }

    int compare_values(const as_value& a, const as_value& b) const
    {
        int order;
        if ((options & SORT_NUMERIC) != 0) {
            const float x = a.to_number();
            const float y = b.to_number();
            // NaN compares as equal to every number, since both tests are false.
            order = x < y ? -1 : x > y ? 1 : 0;
        } else {
            std::string x = a.to_string();
            std::string y = b.to_string();
            if ((options & SORT_CASEINSENSITIVE) != 0) {
                x = fold_name(x);
                y = fold_name(y);
            }
            // Text order goes character by character, so "10" comes before "9" unless SORT_NUMERIC
            // is set.
            order = x < y ? -1 : x > y ? 1 : 0;
        }
        // Negating leaves 0 as 0, so equal elements keep their original order when descending too.
        return (options & SORT_DESCENDING) != 0 ? -order : order;
    }
};

// A stable merge sort of positions: any answers of a script compare function keep it in bounds.
void merge_sort(std::vector<int>& order, const std::vector<as_value>& values, const element_order& less)
{
    std::vector<int> buffer(order.size());
    // Works bottom up: runs of width 1, 2, 4 and so on are merged in pairs. Five elements take
    // three passes, the last merging positions 0-3 with position 4.
    for (size_t width = 1; width < order.size(); width *= 2) {
        for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
            // Both bounds are cut to the size, so a leftover run without a partner has an empty
            // right side and is simply copied.
            const size_t mid = std::min(lo + width, order.size());
            const size_t hi = std::min(lo + 2 * width, order.size());
            size_t i = lo, j = mid, k = lo;
            // The right element is taken only when strictly less, which makes the sort stable.
            while (i < mid && j < hi)
                buffer[k++] = less(values[static_cast<size_t>(order[j])], values[static_cast<size_t>(order[i])]) < 0 ? order[j++] : order[i++];
            while (i < mid)
                buffer[k++] = order[i++];
            while (j < hi)
                buffer[k++] = order[j++];
        }
        // Each pass has filled the whole buffer, so after the swap `order` is again a complete
        // permutation of the positions.
        order.swap(buffer);
    }
}

void sort_with(const fn_call& call, as_array* array, const element_order& less)
{
    // A compare function is script and may change the array while sorting, so comparisons read
    // this snapshot.
    const std::vector<as_value> values = array->elements();
    std::vector<int> order(values.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    merge_sort(order, values, less);
    // An aborted sort leaves the array and the result untouched.
    if (less.owner->aborted())
        return;
    // Equal elements are neighbours after sorting, so comparing adjacent pairs is enough. A
    // duplicate gives 0 and leaves the array unsorted.
    if ((less.options & SORT_UNIQUESORT) != 0) {
        for (size_t i = 1; i < order.size(); ++i) {
            if (less(values[static_cast<size_t>(order[i - 1])], values[static_cast<size_t>(order[i])]) == 0)
                return call.result->set_number(0.0f);
        }
    }
    // Returns the original positions in sorted order without moving the elements: [c, a, b] gives
    // [1, 2, 0].
    if ((less.options & SORT_RETURNINDEXEDARRAY) != 0) {
        as_array* indices = new_array(call);
        call.result->set_object(indices);
        for (int index : order)
            indices->push(as_value(static_cast<float>(index)));
        return;
    }
    auto& elements = array->elements();
    // Writes back only if the array still has the snapshot's size, which keeps the indexing in
    // bounds after script has run.
    if (elements.size() == values.size()) {
        for (size_t i = 0; i < order.size(); ++i)
            elements[i] = values[static_cast<size_t>(order[i])];
    }
    call.result->set_object(array);
}

void array_sort(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr)
        return;
    element_order less{call_player(call), as_value(), 0, {}};
    // The options follow the compare function if there is one, so they are argument 1 in sort(f,
    // options) and argument 0 in sort(options).
    int next = 0;
    if (call.arg(0).is_function())
        less.compare = call.arg(next++);
    if (next < call.nargs)
        less.options = kz::truncateToInt32(call.arg(next).to_number());
    sort_with(call, array, less);
}

void array_sort_on(const fn_call& call)
{
    as_array* array = this_array(call);
    if (array == nullptr || call.nargs < 1)
        return;
    element_order less{call_player(call), as_value(), kz::truncateToInt32(call.arg(1).to_number()), {}};
    // Takes a list of field names or a single one. An empty list leaves `fields` empty, and whole
    // elements are then compared as in sort.
    if (as_object* names = call.arg(0).to_object(); names != nullptr && names->is_array()) {
        for (const as_value& name : static_cast<as_array*>(names)->elements())
            less.fields.push_back(name.to_string());
    } else {
        less.fields.push_back(call.arg(0).to_string());
    }
    sort_with(call, array, less);
}

} // namespace

// Methods go on the prototype, where arrays find them; the sort options go on the constructor, as
// in Array.NUMERIC.
void install_array_builtins(root* movie, as_object* global)
{
    as_object* proto = movie->get_prototype(PROTO_ARRAY);
    as_object* array = make_class(movie, global, "Array", array_constructor, proto);
    add_method(proto, "push", array_push);
    add_method(proto, "pop", array_pop);
    add_method(proto, "shift", array_shift);
    add_method(proto, "unshift", array_unshift);
    add_method(proto, "splice", array_splice);
    add_method(proto, "slice", array_slice);
    add_method(proto, "concat", array_concat);
    add_method(proto, "join", array_join);
    add_method(proto, "toString", array_to_string);
    add_method(proto, "reverse", array_reverse);
    add_method(proto, "sort", array_sort);
    add_method(proto, "sortOn", array_sort_on);
    array->init_member("CASEINSENSITIVE", as_value(SORT_CASEINSENSITIVE), DONT_ENUM);
    array->init_member("DESCENDING", as_value(SORT_DESCENDING), DONT_ENUM);
    array->init_member("UNIQUESORT", as_value(SORT_UNIQUESORT), DONT_ENUM);
    array->init_member("RETURNINDEXEDARRAY", as_value(SORT_RETURNINDEXEDARRAY), DONT_ENUM);
    array->init_member("NUMERIC", as_value(SORT_NUMERIC), DONT_ENUM);
}

} // namespace gameswf
