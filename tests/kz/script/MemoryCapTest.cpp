#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptFiles;

// A 60,000-character text; fill() keeps Strings of it and fillNode() adds values of it to a node,
// until the cap refuses one (both stop well past the cap if nothing is charged). Each gives the
// refusal's text, and fillNode whether the node took a few dozen and kept exactly what was added
// before the refusal.
constexpr const char* kFillPrelude =
    "local big = \"x\"; while (big.len() < 60000) big += big; big = big.slice(0, 60000);\n"
    "kept <- [];\n"
    "function fill() { try { for (local i = 0; i < 100; ++i) kept.append(String(big)); } catch (e) { return e; } return \"none\"; }\n"
    "function fillNode(node) { local i = 0; try { for (; i < 100; ++i) node.addValue(HashKey(i), DBValue(big)); }"
    " catch (e) { return e + \" \" + (i > 20 && node.getNumberOfValues() == i); } return \"none\"; }\n";

// Sizes scripts ask for are charged to the machine's cap and given back when their objects go: each
// case runs a machine whose cap holds a few dozen such texts to the refusal, sees the receiver
// unchanged, and goes on in the same machine.
TEST(ScriptMemoryCap, SizesScriptsAskForAreChargedAndGivenBack)
{
    ScriptFiles files;
    files.write("long.txt", std::string(62000, 'y'));
    const std::vector<scripttest::ScriptCase> cases = {
        // Strings: made, joined, grown in place, read from a file.
        {"return fill() + \" \" + String(\"ok\").getData();", "Failed to allocate memory ok"},
        {"local e = fill(); kept.pop(); return e + \" \" + String(big).getLength();", "Failed to allocate memory 60000"},
        {"local s = String(big.slice(0, 31000)); fill(); try { s + s; } catch (e) { return e + \" \" + s.getLength() + \" \" + (s + String(\"!\")).getLength(); }",
         "Failed to allocate memory 31000 31001"},
        {"local s = String(\"aab\"); local to = String(big.slice(0, 31000)); fill();"
         "try { s.replace(String(\"a\"), to); } catch (e) { return e + \" \" + s.getData() + \" \" + s.replace(String(\"a\"), String(\"c\")) + s.getData(); }",
         "Failed to allocate memory aab 2ccb"},
        {"local f = File(\"long.txt\", FILE_MODE_READ); fill(); try { f.readString(62000); } catch (e) { return e + \" \" + f.readString(3).getData(); }",
         "Failed to allocate memory yyy"},
        {"local k = HashKey(big); fill(); try { k.getString(); } catch (e) { return e + \" \" + (k.getKey() == HashKey(big, false).getKey()); }",
         "Failed to allocate memory true"},
        // Names hash keys keep.
        {"try { for (local i = 0; i < 100; ++i) kept.append(HashKey(big)); } catch (e) { return e + \" \" + (kept.len() > 20); } return \"none\";",
         "Failed to allocate memory true"},
        // The data tree: values added to a node, grown in place, and given back when deleted.
        {"return fillNode(DBNode(\"r\"));", "Failed to allocate memory true"},
        {"local r = DBNode(\"r\"); fillNode(r); local n = r.getNumberOfValues(); r.deleteValues(); return fillNode(r) + \" \" + (r.getNumberOfValues() == n);",
         "Failed to allocate memory true true"},
        {"local r = DBNode(\"r\"); local c = DBNode(\"c\"); r.addChild(c); fillNode(c); r.deleteChildren(); return fillNode(r);",
         "Failed to allocate memory true"},
        {"local v = DBValue(7); fill(); try { v.setValue(big); } catch (e) { return e + \" \" + v.getType() + \" \" + v.getIntegerValue(); }",
         "Failed to allocate memory 3 7"},
        // What the collector takes back is given back: Strings and values alike.
        {"fill(); local first = kept.len(); kept = []; local r = DBNode(\"r\"); fillNode(r); r = null; fill();"
         "return first > 20 && kept.len() == first;",
         "true"},
    };
    kz::SquirrelVirtualMachine::Settings settings = scripttest::longRuns(files.settings());
    settings.m_memoryCap = 2u * 1024 * 1024;
    scripttest::expectCases(cases, settings, scripttest::Machines::FreshPerCase, kFillPrelude);
}

} // namespace
