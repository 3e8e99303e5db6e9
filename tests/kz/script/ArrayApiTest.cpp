/*
 * Runs short Squirrel scripts against the script-side Array and ObjectArray and compares the text
 * they return with expected strings. A case pairs a script with the text it must give; an uncaught
 * script error appears there as "error: " and its message. ScriptFiles supplies the settings, and
 * expectCases takes the table, those settings and a machine mode. Byte arrays come first, then
 * their refusals, then arrays of arbitrary values.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// Lists the elements as numbers, which makes a terminating zero visible where getData would hide
// it: "hi" gives "104 105 0".
constexpr const char* kBytes = "function bytes(a) { local o = \"\"; for (local i = 0; i < a.getSize(); ++i) o += (i ? \" \" : \"\") + a[i]; return o; }\n";

TEST(ScriptArrayApi, EdgeCases)
{
    // Elements are signed bytes: 200 reads back as 200 - 256 = -56, 300 as 300 - 256 = 44, and 1.9
    // is cut to 1. Text brings its terminator along, so "abc" has size 4. Reset to the current
    // size keeps the contents. A negative size leaves an existing array as it was, while the
    // constructor turns -4 into size 0.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local a = Array(\"abc\"); return a.getSize() + \"|\" + bytes(a) + \"|\" + a.getData();", "4|97 98 99 0|abc"},
        {"local a = Array(String(\"hi\")); return bytes(a);", "104 105 0"},
        {"local a = Array(3); a.setData(\"ab\"); return a.getSize() + \" \" + a[2];", "3 0"},
        {"local a = Array(2); a[0] = 200; a[1] = 1.9; local r = a[0] + \" \" + a[1]; a[0] = 300; return r + \" \" + a[0];", "-56 1 44"},
        {"local a = Array(\"xyz\"); a.resize(2); local k = bytes(a); a.resize(6); return k + \"|\" + a.getSize() + \" \" + a[0] + \" \" + a[1];",
         "120 121|6 120 121"},
        {"local a = Array(\"xyz\"); a.reset(4); local same = bytes(a); a.reset(-1); a.resize(-3); local kept = a.getSize(); a.reset(8);"
         "return same + \"|\" + kept + \" \" + a.getSize();",
         "120 121 122 0|4 8"},
        {"local a = Array(\"ab\"); a.reverse(); local b = Array(1); b.copy(a); return bytes(b);", "0 98 97"},
        {"local a = Array(5); a.setData(\"xyz\", 2, 3); return a[3] + \" \" + a[4];", "120 121"},
        {"local a = Array(0); return a.getSize() + \" \" + Array(-4).getSize() + \" \" + a.getData().len();", "0 0 0"},
        {"local a = Array(2); a[0] = 65; a[1] = 66; return a.getData();", "AB"},
        {"return Array();", "error: No match for given arguments"},
        {"return Array(2.5);", "error: No match for given arguments"},
        {"return Array(1).resize(1.5);", "error: Incorrect function argument"},
    };
    ScriptFiles files;
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::FreshPerCase, kBytes);
}

// Each refusal is a script error the script may catch, and the machine goes on.
TEST(ScriptArrayApi, RefusalsLeaveTheMachineUsable)
{
    // The arguments of setData are text, count and offset, and the range must fit on both sides: 2
    // bytes at offset 3 would end at 5 in an array of 4, and a count of 3 passes the 2 characters
    // of "ab". A refused resize or reset keeps the old size. The last case fills places 1 and 2,
    // so a[3] stays 7.
    const std::vector<scripttest::ScriptCase> cases = {
        {"try { Array(4)[4]; } catch (e) { return e; }", "index out of range"},
        {"try { Array(4)[-1] = 1; } catch (e) { return e; }", "index out of range"},
        {"try { Array(4).setData(\"ab\", 2, -1); } catch (e) { return e; }", "index out of range"},
        {"try { Array(4).setData(\"ab\", 2, 3); } catch (e) { return e; }", "index out of range"},
        {"try { Array(4).setData(\"ab\", 3, 0); } catch (e) { return e; }", "index out of range"},
        {"try { Array(1 << 30); } catch (e) { return e; }", "Failed to allocate memory"},
        {"local a = Array(4); try { a.resize(1 << 30); } catch (e) { return e + \" \" + a.getSize(); }", "Failed to allocate memory 4"},
        {"local a = Array(4); try { a.reset(1 << 30); } catch (e) { return e + \" \" + a.getSize(); }", "Failed to allocate memory 4"},
        {"local a = Array(4); a[3] = 7; a.setData(\"ab\", 2, 1); return a[1] + \" \" + a[3];", "97 7"},
    };
    ScriptFiles files;
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::Shared);
}

TEST(ScriptArrayApi, ObjectArrayHoldsAnyValue)
{
    // Places not yet written read as null, and resize keeps what was there. A reset to the same
    // size keeps the values, but reset(1) on three places leaves one null. Copying shares the held
    // values: appending 8 through a[0] makes b[0] two long as well.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local a = ObjectArray(3); a[0] = \"x\"; a[1] = Vector3(1.0, 2.0, 3.0); local r = a[2] + \" \" + a.getSize() + \" \" + a[0] + \" \" + a[1].y;"
         "a.reverse(); return r + \" \" + a[0] + \" \" + a[2];",
         "null 3 x 2 null x"},
        {"local a = ObjectArray(2); a[0] = 1; a[1] = 2; a.resize(3); local r = a[1] + \" \" + a[2]; a.reset(3); r += \" \" + a[0]; a.reset(1);"
         "return r + \" \" + a.getSize() + \" \" + a[0];",
         "2 null 1 1 null"},
        {"local a = ObjectArray(1); a[0] = [7]; local b = ObjectArray(0); b.copy(a); a[0].append(8); return b.getSize() + \" \" + b[0].len();", "1 2"},
        // A stored value lives while stored.
        {"local a = ObjectArray(1); { local t = {k = 5}; a[0] = t; } collectgarbage(); return a[0].k;", "5"},
        {"return ObjectArray();", "error: No match for given arguments"},
        {"try { ObjectArray(2)[2]; } catch (e) { return e; }", "index out of range"},
        {"try { ObjectArray(2)[-1] = 1; } catch (e) { return e; }", "index out of range"},
        {"try { ObjectArray(1 << 28); } catch (e) { return e; }", "Failed to allocate memory"},
        {"local a = ObjectArray(1); a[0] = a; return a[0].getSize();", "1"},
    };
    ScriptFiles files;
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::Shared);
}

} // namespace
