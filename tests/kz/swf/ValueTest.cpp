/*
 * Checks script values and objects: conversion to numbers and texts, arithmetic, type names,
 * member tables, remembered slots, arrays, and getters, setters and watchers. Numbers are single
 * precision and mostly compared by their bits, with an external numpy program or the standard fmod
 * as the reference. The object tests follow one object through a series of changes, so each check
 * rests on the steps before it.
 */
#include "SwfTestSupport.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_function.h"
#include "kz/swf/as_object.h"
#include "kz/swf/vm/opcodes.h"
#include "kz/swf/vm/value_ops.h"

#include <cmath>

namespace gameswf::test {
namespace {

TEST(SwfValue, ConversionsToNumberMatchTheFloat32Oracle)
{
    movie_fixture f;
    // The name is only for the failure message; the last field is the request that must yield the
    // same number.
    struct row {
        const char* name;
        as_value value;
        const char* oracle;
    };
    // Covers values that need rounding to float, such as 16777217, ones past its range, such as
    // 1e39, and texts that are not numbers or are so only in part. The last two rows are computed
    // first, to check that the arithmetic rounds as the reference does.
    const std::vector<row> rows = {
        {"true", as_value(true), "num 1"},
        {"false", as_value(false), "num 0"},
        {"\"12.5\"", as_value("12.5"), "num 12.5"},
        {"\" -3e2 \"", as_value(" -3e2 "), "num -3e2"},
        {"\"0x1A\"", as_value("0x1A"), "num 0x1A"},
        {"\"abc\"", as_value("abc"), "num abc"},
        {"\"12abc\"", as_value("12abc"), "num 12abc"},
        {"\"inf\"", as_value("inf"), "num inf"},
        {"\"Infinity\"", as_value("Infinity"), "num Infinity"},
        {"\"\"", as_value(""), "num"},
        {"null", as_value::null(), "num 0"},
        {"16777217", as_value(16777217.0), "f32 16777217"},
        {"0.1", as_value(0.1), "f32 0.1"},
        {"1e39 (past the float range)", as_value(1e39), "f32 1e39"},
        {"-1e300", as_value(-1e300), "f32 -1e300"},
        {"3.4028235e38", as_value(3.4028235e38), "f32 3.4028235e38"},
        {"\"1e39\"", as_value("1e39"), "num 1e39"},
        {"0.1 + 0.2", binary_op(OP_ADD2, as_value(0.1), as_value(0.2)), "add 0.1 0.2"},
        {"\"0.1\" * 3", binary_op(OP_MULTIPLY, as_value("0.1"), as_value(3)), "mul 0.1 3"},
    };
    std::vector<std::string> requests;
    for (const row& r : rows)
        requests.push_back(r.oracle);
    const std::vector<std::string> expected = ask_float32_oracle(requests);
    // Bits are compared instead of values, because NaN equals nothing and a zero of the wrong sign
    // would pass as equal.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(float_bits(rows[i].value.to_number()), expected[i]) << rows[i].name;
    EXPECT_TRUE(std::isnan(as_value().to_number()));
    // An object converts through its valueOf.
    as_object* object = f.owner->create_object();
    // The plain object here has nothing that yields a number, so the result is NaN.
    EXPECT_TRUE(std::isnan(as_value(object).to_number()));
}

TEST(SwfValue, ModuloOfTwoNumbersIsFmodToTheBit)
{
    // Whole numbers take the integer path, the rest fmod: either way the bits fmod gives, the
    // sign of a zero result included.
    const float rows[][2] = {
        {7, 3},
        {-7, 3},
        {7, -3},
        {-7, -3},
        {9, 3},
        {-9, 3},
        {0, 5},
        {-0.0f, 5},
        {5, 0},
        {5, -0.0f},
        {0, 0},
        {16777215, 10},
        {-16777215, 7},
        {16777216, 10},
        {3e9f, 7},
        {7, 3e9f},
        {7.5f, 2},
        {7, 2.5f},
        {-0.5f, 1},
        {1, INFINITY},
        {INFINITY, 1},
        {NAN, 3},
        {3, NAN},
        {1e-30f, 1},
        {99999, 100},
        {100000, 10},
        {-2147483648.0f, 3},
        {2147483520.0f, -1},
    };
    for (const auto& row : rows) {
        // The result takes the sign of the left operand: -7 and 3 give -1, 7 and -3 give 1, and -9
        // and 3 give a negative zero.
        const float expected = std::fmod(row[0], row[1]);
        as_value inline_result;
        // The same operation is reached in two ways, on bare floats and on whole values. Both must
        // agree, and the bare form must report that it handled the operands.
        EXPECT_TRUE(number_op(OP_MODULO, row[0], row[1], &inline_result));
        const float answers[] = {binary_op(OP_MODULO, as_value(row[0]), as_value(row[1])).to_number(),
                                 inline_result.to_number()};
        for (const float got : answers) {
            // NaN results are only checked for being NaN, as their bits may differ.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got)) << row[0] << " % " << row[1];
            } else {
                EXPECT_EQ(float_bits(got), float_bits(expected)) << row[0] << " % " << row[1];
            }
        }
    }
}

TEST(SwfValue, NumberTextsAreTheShortestThatReadBack)
{
    // Plain digits are used up to 1e20 and down to 0.000001, an exponent beyond that. 123456789 is
    // stored as 123456792, and 123456790 is the shortest text that reads back as that float, so
    // the last digit is a filler zero.
    const struct {
        float value;
        const char* text;
    } rows[] = {
        {0.1f, "0.1"},          {1e21f, "1e+21"},      {1.5e-7f, "1.5e-7"},  {NAN, "NaN"},
        {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {-0.0f, "0"},      {0.0f, "0"},
        {1000000.0f, "1000000"}, {16777216.0f, "16777216"}, {-2.5f, "-2.5"}, {0.000001f, "0.000001"},
        {123456789.0f, "123456790"}, {1e20f, "100000000000000000000"}, {3.4028235e38f, "3.4028235e+38"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(number_to_string(row.value), row.text) << row.text;
        // Infinities and NaN are left out of the reading back. Negative zero passes although its
        // text has lost the sign, since both zeros compare equal.
        if (std::isfinite(row.value)) {
            EXPECT_EQ(string_to_number(number_to_string(row.value)), row.value) << row.text;
        }
    }
}

TEST(SwfValue, TypeNames)
{
    movie_fixture f;
    // Taken from the global object, where the builtin trace function is found.
    as_value function;
    f.movie->get_global()->get_member("trace", &function);
    // Arrays have no type name of their own and report as objects.
    const struct {
        as_value value;
        const char* name;
    } rows[] = {
        {as_value(), "undefined"},
        {as_value(true), "boolean"},
        {as_value(2.5f), "number"},
        {as_value("x"), "string"},
        {as_value::null(), "null"},
        {as_value(f.owner->create_object()), "object"},
        {as_value(f.owner->create_array()), "object"},
        {function, "function"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.value.type_name(), row.name);
}

TEST(SwfObject, MembersIgnoreCaseKeepOrderAndAMissLeavesTheDestination)
{
    movie_fixture f;
    as_object* object = f.owner->create_object();
    object->set_member("Alpha", as_value(1));
    object->set_member("beta", as_value(2));
    object->set_member("gamma", as_value(3));
    // Replacing keeps the place (and the first spelling); deleting closes the gap.
    object->set_member("ALPHA", as_value(10));
    EXPECT_TRUE(object->delete_member("BETA"));
    // Added after the deletion, so it goes to the end: Alpha, gamma, delta.
    object->set_member("delta", as_value(4));
    ASSERT_EQ(object->member_count(), 3);
    EXPECT_EQ(object->member_name(0), "Alpha");
    EXPECT_EQ(object->member_value(0).to_number(), 10.0f);
    EXPECT_EQ(object->member_name(1), "gamma");
    EXPECT_EQ(object->member_name(2), "delta");

    as_value out;
    EXPECT_TRUE(object->get_member("alpha", &out));
    EXPECT_EQ(out.to_number(), 10.0f);
    EXPECT_TRUE(object->get_member("Delta", &out));
    EXPECT_EQ(out.to_number(), 4.0f);
    // A recognisable value, to show that a failed lookup does not overwrite it with undefined.
    out = as_value("kept");
    EXPECT_FALSE(object->get_member("beta", &out));
    EXPECT_EQ(out.to_string(), "kept");
    EXPECT_FALSE(object->delete_member("beta"));

    // The whole table into another object: added or replaced there, in order.
    as_object* copy = f.owner->create_object();
    copy->set_member("gamma", as_value("old"));
    copy->set_member("own", as_value(true));
    // gamma exists in the target and is replaced where it stands, own is untouched, and Alpha and
    // delta are appended: 2 + 3 - 1 = 4 members.
    object->copy_members_to(copy);
    ASSERT_EQ(copy->member_count(), 4);
    EXPECT_EQ(copy->member_name(0), "gamma");
    EXPECT_EQ(copy->member_value(0).to_number(), 3.0f);
    EXPECT_EQ(copy->member_name(1), "own");
    EXPECT_EQ(copy->member_name(2), "Alpha");
    EXPECT_EQ(copy->member_name(3), "delta");
}

// A slot an action remembered serves that object's present table and that name only; a write
// through it is refused where set_member would do more than store.
TEST(SwfObject, RememberedSlotsServeOnlyTheirObjectTableAndName)
{
    movie_fixture f;
    as_object* object = f.owner->create_object();
    object->set_member("a", as_value(1));
    object->set_member("b", as_value(2));
    // Zero is the empty cache, as the last check of this test relies on.
    member_cache cache{0};
    // Remembered as B and read as b, because cached names ignore case like the members do.
    object->remember("B", cache);
    as_value out;
    EXPECT_TRUE(object->read_cached("b", cache, &out));
    EXPECT_EQ(out.to_number(), 2.0f);
    EXPECT_FALSE(object->read_cached("a", cache, &out));
    // The twin has the same names in the same places, so the remembered slot would fit it. It must
    // be refused all the same, or a read would return another object's member.
    as_object* twin = f.owner->create_object();
    twin->set_member("a", as_value(1));
    twin->set_member("b", as_value(3));
    EXPECT_FALSE(twin->read_cached("b", cache, &out));
    // A fixed name (one that alone fills its cache) skips the names' compare, not the stamp's.
    EXPECT_TRUE(object->read_cached("b", cache, &out, true));
    EXPECT_EQ(out.to_number(), 2.0f);
    EXPECT_FALSE(twin->read_cached("b", cache, &out, true));

    // Storing directly would bypass the flag, so the cached write declines and leaves the case to
    // the caller.
    object->set_member_flags("b", READ_ONLY);
    EXPECT_FALSE(object->write_cached("b", cache, as_value(5)));
    object->set_member_flags("b", 0);
    EXPECT_TRUE(object->write_cached("b", cache, as_value(5)));
    EXPECT_EQ(object->member_value(1).to_number(), 5.0f);
    // Removing a moves b from place 1 to place 0, so the remembered slot no longer points at it.
    // Reads must fail even for a fixed name, and the refused write leaves the 5 in place.
    EXPECT_TRUE(object->delete_member("a"));
    EXPECT_FALSE(object->read_cached("b", cache, &out));
    EXPECT_FALSE(object->read_cached("b", cache, &out, true));
    EXPECT_FALSE(object->write_cached("b", cache, as_value(6)));
    EXPECT_EQ(object->member_value(0).to_number(), 5.0f);

    // Names the object builtins answer first, and the prototype link, are never remembered.
    member_cache other{0};
    object->init_member("watch", as_value(1));
    object->remember("watch", other);
    object->remember("__proto__", other);
    object->remember("missing", other);
    // None of the three calls stored anything: watch is answered by a builtin, the prototype link
    // is excluded, and the last name does not exist.
    EXPECT_EQ(other.load(), 0u);
}

TEST(SwfObject, ArrayOperations)
{
    movie_fixture f;
    as_array* array = f.owner->create_array();
    EXPECT_TRUE(array->is_array());
    EXPECT_FALSE(f.owner->create_object()->is_array());
    array->push(as_value(1));
    array->push(as_value("two"));
    array->push(as_value(3));
    EXPECT_EQ(array->size(), 3);
    // Removing closes the gap, so the 3 moves from index 2 to index 1. An index past the end is
    // refused for removal and reads as undefined.
    EXPECT_TRUE(array->remove_at(1));
    EXPECT_FALSE(array->remove_at(5));
    EXPECT_EQ(array->at(1).to_number(), 3.0f);
    EXPECT_TRUE(array->at(9).is_undefined());
    // Growing fills the new places with undefined.
    EXPECT_TRUE(array->resize(4));
    EXPECT_TRUE(array->at(3).is_undefined());

    // Elements and "length" as members; named members beside the elements.
    as_value out;
    EXPECT_TRUE(array->get_member("length", &out));
    EXPECT_EQ(out.to_number(), 4.0f);
    array->set_member("1", as_value("one"));
    EXPECT_EQ(array->at(1).to_string(), "one");
    array->set_member("label", as_value("x"));
    // A member whose name is no index sits beside the elements and does not count towards the
    // size.
    EXPECT_EQ(array->size(), 4);
    EXPECT_TRUE(array->get_member("label", &out));
    // Setting length works like a resize: the two elements past the new end are dropped.
    array->set_member("length", as_value(2));
    EXPECT_EQ(array->size(), 2);
    EXPECT_EQ(array->to_string(), "1,one");

    // A length over the allocation budget fails and changes nothing.
    EXPECT_FALSE(array->set_member("length", as_value(1e9f)));
    EXPECT_FALSE(array->resize(-1));
    EXPECT_EQ(array->size(), 2);
}

TEST(SwfObject, GettersSettersAndWatchersFromScript)
{
    movie_fixture f;
    // Arguments are pushed last first, so the setter comes before the getter and the property name
    // is nearest the count. The watcher is installed before w exists, which is why its old value
    // is undefined.
    ASSERT_TRUE(f.run(R"(
Push "o", 0, "Object"
NewObject
DefineLocal
DefineFunction "getV" {
  Push "got"
  Return
}
DefineFunction "setV" "x" {
  Push "set ", "x"
  GetVariable
  Add2
  Trace
}
DefineFunction "twice" "prop" "old" "value" {
  Push "prop"
  GetVariable
  Push "old"
  GetVariable
  Add2
  Push "value"
  GetVariable
  Add2
  Trace
  Push "value"
  GetVariable
  Push 2
  Multiply
  Return
}
Push "setV"
GetVariable
Push "getV"
GetVariable
Push "v", 3, "o"
GetVariable
Push "addProperty"
CallMethod
Trace
Push "o"
GetVariable
Push "v"
GetMember
Trace
Push "o"
GetVariable
Push "v", 5
SetMember
Push "twice"
GetVariable
Push "w", 2, "o"
GetVariable
Push "watch"
CallMethod
Pop
Push "o"
GetVariable
Push "w", 1
SetMember
Push "o"
GetVariable
Push "w"
GetMember
Trace
Push "w", 1, "o"
GetVariable
Push "unwatch"
CallMethod
Pop
Push "o"
GetVariable
Push "w", 7
SetMember
Push "o"
GetVariable
Push "w"
GetMember
Trace
)"));
    // In order: addProperty succeeds, the getter answers, the setter receives 5, and the watcher
    // sees w, undefined and 1. Its return value, 1 * 2 = 2, is what gets stored in place of 1.
    // After unwatch the 7 is stored unchanged.
    EXPECT_EQ(f.joined(), "true|got|set 5|wundefined1|2|7");
}

} // namespace
} // namespace gameswf::test
