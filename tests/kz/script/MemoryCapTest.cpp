#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZV_TEST_SANITIZER_HEAP 1
#endif
#ifdef ZV_TEST_SANITIZER_HEAP
// The sanitizer's allocator count (declared here: not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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

// The process's heap in use, as its allocator counts it.
size_t heapInUse()
{
#ifdef ZV_TEST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What a script makes through the engine (tree nodes and the handles to them) and what the
// compiler builds for its text are charged to the machine's cap: each case is refused near the
// cap, with the process's heap grown by little more than the cap, and what the script drops
// goes back to the heap when collected.
TEST(ScriptMemoryCap, TreesAndCompilesAreCharged)
{
    constexpr size_t kCap = 4u * 1024 * 1024;
    const scripttest::ScriptCase cases[] = {
        {"local r = DBNode(\"r\"); kept <- r; try { for (local i = 0; i < 1000000; ++i) r.addChild(DBNode(\"child\")); }"
         " catch (e) { return e + \" \" + (r.getNodeCount(HashKey(\"child\")) > 1000); } return \"none\";",
         "Failed to allocate memory true"},
        {"local r = DBNode(\"r\"); r.addChild(DBNode(\"c\")); kept <- [r]; while (true) kept.append(r.getFirstChild());",
         "error: script memory budget exceeded"},
        {"local e = \"+1\"; while (e.len() < 524288) e += e; compilestring(\"return 1\" + e);", "error: script memory budget exceeded"},
        {"local s = \"x <- 1;\\n\"; while (s.len() < 524288) s += s; compilestring(s);", "error: script memory budget exceeded"},
    };
    kz::SquirrelVirtualMachine::Settings settings = scripttest::longRuns(kz::SquirrelVirtualMachine::Settings());
    settings.m_memoryCap = kCap;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    ASSERT_EQ(scripttest::evaluate(machine, "kept <- null; return 1;"), "1");
    machine.getVm().collectGarbage();
    const size_t before = heapInUse();
    for (const scripttest::ScriptCase& c : cases) {
        SCOPED_TRACE(c.m_script);
        testing::internal::CaptureStdout();
        const std::string result = scripttest::evaluate(machine, c.m_script);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.m_expected);
        const size_t held = heapInUse();
        EXPECT_LE(held, before + kCap + kCap / 4);
        // Dropped by the host: a machine this full has no room to compile a script that drops it.
        EXPECT_TRUE(machine.setSlot(machine.getRootTable(), "kept", kz::SquirrelObject()));
        machine.getVm().collectGarbage();
        EXPECT_LE(heapInUse(), before + 256 * 1024);
    }
    // An ordinary script still compiles within the cap.
    EXPECT_EQ(scripttest::evaluate(machine, "local s = \"x <- 1;\\n\"; while (s.len() < 16384) s += s; compilestring(s)(); return x;"), "1");
}

} // namespace
