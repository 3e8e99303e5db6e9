/*
 * Exercises the script-side DBValue and DBNode: conversions between value types, lookup by hashed
 * key, links between nodes, and who deletes a node. The first test covers values and navigation
 * and asks for a fresh machine for each case. The second follows lifetimes: a node added to a tree
 * belongs to that tree, a removed one goes back to its script instance, and an instance whose node
 * is gone raises an error that the script can catch.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using scripttest::ScriptFiles;

TEST(ScriptDataTreeApi, EdgeCases)
{
    // The type follows the value last set: an integer gives 3, a float 5, a string 6, and "hi" has
    // size 3 because the terminator counts. Integers are held unsigned, so -1 becomes 4294967295,
    // which a 32-bit float rounds to 4294967296.0. Text converts on reading, so "12" gives the
    // number 12.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local v = DBValue(7); return v.getType() + \" \" + v.getSize() + \" \" + (v.getType() == DB_TYPE_DWORD);", "3 4 true"},
        {"local v = DBValue(); local t = v.getType(); v.setValue(\"hi\"); return t + \" \" + v.getType() + \" \" + v.getSize();", "0 6 3"},
        {"local v = DBValue(1.0); return 1;", "error: No match for given arguments"},
        {"local v = DBValue(); v.setValue(1.0); local a = v.getBooleanValue(); v.setValue(0.0); return a + \" \" + v.getBooleanValue() + \" \" + v.getType();",
         "true false 5"},
        {"local v = DBValue(); v.setValue(-1); return format(\"%.1f\", v.getFloatValue()) + \" \" + v.getType();", "4294967296.0 3"},
        {"local v = DBValue(); v.setValue(true); return 1;", "error: No match for given arguments"},
        {"local v = DBValue(String(\"12\")); return v.getDWORDValue() + \" \" + v.getStringValue().getData() + \" \" + DBValue(DBValue(5)).getIntegerValue();",
         "12 12 5"},
        {"return DB_TYPE_NOT_INITIALIZED + \" \" + DB_TYPE_BINARY + \" \" + DB_TYPE_INTEGER + \" \" + DB_TYPE_FLOAT + \" \" + DB_TYPE_STRING;", "0 2 4 5 6"},
        {"::DB_TYPE_FLOAT = 1; return 1;", "error: setVar(): Cannot write to constant: DB_TYPE_FLOAT"},
        // Two keys of one hash: one value, holding the second data.
        {"local n = DBNode(\"root\"); n.addValue(HashKey(\"k\"), DBValue(1)); n.addValue(HashKey(\"k\", false), DBValue(\"two\"));"
         "return n.getNumberOfValues() + \" \" + n.getValue(HashKey(\"k\")).getStringValue().getData();",
         "1 two"},
        {"local n = DBNode(\"a\"); return n.searchNode(HashKey(\"a\")).getKey().getKey() == HashKey(\"a\").getKey();", "true"},
        {"local r = DBNode(\"r\"); local c = DBNode(\"c\"); local d = DBNode(\"d\"); r.addChild(c); r.addChild(d); d.addValue(HashKey(\"v\"), DBValue(3));"
         "return r.getNodeCount(HashKey(\"c\")) + \" \" + (r.getFirstChild().getKey().getKey() == HashKey(\"c\").getKey()) + \" \""
         " + (r.searchNodeWithValue(HashKey(\"v\"), DBValue(3)).getKey().getKey() == HashKey(\"d\").getKey()) + \" \""
         " + (r.searchChildWithValue(HashKey(\"v\"), DBValue(4)) == null) + \" \" + (c.getNextSibling().getKey().getKey() == HashKey(\"d\").getKey())"
         " + \" \" + (d.getPreviousSibling() != null) + \" \" + (r.getParent() == null) + \" \" + r.searchValue(HashKey(\"v\"), DBValue(3));",
         "1 true true true true true true null"},
        {"local n = DBNode(); n.addValue(HashKey(\"a\"), DBValue(1)); n.setValueKey(HashKey(\"a\"), HashKey(\"b\"));"
         "return (n.getValue(HashKey(\"a\")) == null) + \" \" + n.getValue(HashKey(\"b\")).getIntegerValue();",
         "true 1"},
        {"return DBNode().getNodeCount(\"x\");", "error: Incorrect function argument"},
    };
    // In the tree case, v sits on d and not on the root. That is why searchNodeWithValue, which
    // goes down the tree, finds d, while searchValue on r gives null. A search also looks at its
    // starting node: searchNode on "a" returns "a" itself.
    ScriptFiles files;
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::FreshPerCase);
}

// Each node and value is deleted once; a reference to one a script call deleted is no instance.
TEST(ScriptDataTreeApi, OwnershipAndDeletedReferences)
{
    // In r.addChild(DBNode("c")) the temporary instance goes away at once, yet getFirstChild still
    // finds the node, because the tree has taken it over. Setting the last reference to the root
    // to null is enough to delete the tree: the case with "keep" makes no collectgarbage call. The
    // refused cycle raises no error, so the script has to look at the parents: a still has none
    // and b still has one.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local r = DBNode(\"r\"); r.addChild(DBNode(\"c\")); local c = r.getFirstChild(); r.deleteChildren();"
         "try { c.getKey(); } catch (e) { return e + \" \" + r.getFirstChild(); }",
         "Invalid Instance Type null"},
        {"local r = DBNode(\"r\"); local v = r.addValue(HashKey(\"k\"), DBValue(1)); r.removeValue(HashKey(\"k\"));"
         "try { v.getType(); } catch (e) { return e; }",
         "Invalid Instance Type"},
        {"local r = DBNode(\"r\"); local v = r.addValue(HashKey(\"k\"), DBValue(1)); r.deleteValues(); try { v.getType(); } catch (e) { return e; }",
         "Invalid Instance Type"},
        // The child's reference outlives its collected root.
        {"local keep = null; { local r = DBNode(\"r\"); r.addChild(DBNode(\"c\")); keep = r.getFirstChild(); r = null; }"
         "try { keep.getParent(); } catch (e) { return e; }",
         "Invalid Instance Type"},
        // Both instances collected: the tree deletes the child once.
        {"local r = DBNode(\"r\"); local c = DBNode(\"c\"); r.addChild(c); c = null; r = null; collectgarbage(); return 1;", "1"},
        {"local r = DBNode(\"r\"); local c = DBNode(\"c\"); r.addChild(c); r = null; collectgarbage(); try { c.getKey(); } catch (e) { return e; }",
         "Invalid Instance Type"},
        // removeChild hands the node back: it outlives the tree.
        {"local r = DBNode(\"r\"); r.addChild(DBNode(\"c\")); local c = r.getFirstChild(); r.removeChild(c); r = null; collectgarbage();"
         "return (c.getKey().getKey() == HashKey(\"c\").getKey()) + \" \" + (c.getParent() == null);",
         "true true"},
        {"try { DBNode().addChild(null); } catch (e) { return e; }", "Incorrect function argument"},
        {"try { DBNode().removeChild(null); } catch (e) { return e; }", "Incorrect function argument"},
        // A node under its own child would be a cycle: refused, both trees as they were.
        {"local a = DBNode(\"a\"); local b = DBNode(\"b\"); a.addChild(b); b.addChild(a); return (a.getParent() == null) + \" \" + (b.getParent() != null);",
         "true true"},
        {"local r = DBNode(\"r\"); r.addChild(DBNode(\"c\")); return r.getFirstChild().getParent().getNumberOfValues();", "0"},
    };
    ScriptFiles files;
    // The cases share a machine mode, so a deletion that upset the machine could also show up in a
    // later case.
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::Shared);
}

} // namespace
