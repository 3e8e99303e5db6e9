/*
 * Exercises the machine's host interface, the stack calls through which native code registers
 * classes and functions, reads values and runs scripts. Positive indexes count from the bottom of
 * the stack starting at 1, negative ones from the top, and several tests end by checking that the
 * stack is empty again. The helpers fill the root table by pushing the table, a key and a value
 * and then calling newSlot(-3). Other tests cover lifetimes, memory accounting, aborted runs and
 * the exact text of error reports.
 */
#include "tests/platform/sqvm/sqvmTestMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sqvmtest::TestMachine;

// Only the addresses matter: a tag is an identity compared as a pointer, and the ints are not
// read.
int tagA;
int tagB;
int tagOther;

// Registers a class in the root table under name; with a base named, the class extends it.
void registerClass(sqvm::Vm& vm, const char* name, const char* base, void* tag) {
    vm.pushRootTable();
    vm.pushString(name);
    if (base) {
        vm.pushRootTable();
        vm.pushString(base);
        // get replaces the key with the value it finds, leaving the root table below it. Removing
        // that table puts the base on top, where newClass looks for it.
        ASSERT_TRUE(vm.get(-2));
        vm.remove(-2);
    }
    ASSERT_TRUE(vm.newClass(base != nullptr));
    ASSERT_TRUE(vm.setTypeTag(-1, tag));
    // At this point the stack holds root table, name, class, so -3 is the table; newSlot takes the
    // name and the class off.
    ASSERT_TRUE(vm.newSlot(-3));
    vm.pop(1);
}

void registerFunction(sqvm::Vm& vm, const char* name, sqvm::NativeFunction fn, std::int32_t count = 0, const char* mask = nullptr) {
    vm.pushRootTable();
    vm.pushString(name);
    vm.newClosure(fn, 0);
    // With the defaults no check is installed, and the function accepts any arguments.
    if (count != 0 || mask) {
        ASSERT_TRUE(vm.setParamsCheck(-1, count, mask));
    }
    vm.setNativeClosureName(-1, name);
    ASSERT_TRUE(vm.newSlot(-3));
    vm.pop(1);
}

// Leaves just the value on the stack, for the caller to pop. A failed ASSERT leaves this helper
// only, not the calling test.
void pushRootSlot(sqvm::Vm& vm, const char* name) {
    vm.pushRootTable();
    vm.pushString(name);
    ASSERT_TRUE(vm.get(-2));
    vm.remove(-2);
}

TEST(SqvmHostApi, TypeTagsFollowTheBaseChain) {
    TestMachine m;
    registerClass(m.m_vm, "A", nullptr, &tagA);
    registerClass(m.m_vm, "B", "A", &tagB);
    pushRootSlot(m.m_vm, "B");
    ASSERT_TRUE(m.m_vm.createInstance(-1));
    // Static, so the address stored in the instance stays valid as long as the machine could use
    // it.
    static int payload = 7;
    ASSERT_TRUE(m.m_vm.setInstanceUserPointer(-1, &payload));
    void* p = nullptr;
    // A B instance answers to its base's tag as well as to its own, but not to a tag outside its
    // chain.
    EXPECT_TRUE(m.m_vm.getInstanceUserPointer(-1, p, &tagA));
    EXPECT_EQ(p, &payload);
    EXPECT_TRUE(m.m_vm.getInstanceUserPointer(-1, p, &tagB));
    EXPECT_FALSE(m.m_vm.getInstanceUserPointer(-1, p, &tagOther));
    void* tag = nullptr;
    EXPECT_TRUE(m.m_vm.getTypeTag(-1, tag));
    EXPECT_EQ(tag, &tagB);
    // The instance is on top, so -2 is the class B; getBase pushes A above both, which makes three
    // values to pop.
    ASSERT_TRUE(m.m_vm.getBase(-2));
    EXPECT_TRUE(m.m_vm.getTypeTag(-1, tag));
    EXPECT_EQ(tag, &tagA);
    m.m_vm.pop(3);
    EXPECT_EQ(m.m_vm.getTop(), 0);
    EXPECT_TRUE(m.run("local b = B(); print((b instanceof A) + \" \" + (typeof b));"));
    EXPECT_EQ(m.m_out, "true instance");
}

TEST(SqvmHostApi, UserPointersAndPlainValues) {
    TestMachine m;
    int x = 0;
    m.m_vm.pushUserPointer(&x);
    m.m_vm.pushInteger(-5);
    m.m_vm.pushFloat(2.5f);
    m.m_vm.pushBool(true);
    // The explicit length keeps the NUL inside the string; a plain literal would end at "a".
    m.m_vm.pushString(std::string("a\0b", 3));
    m.m_vm.pushNull();
    void* p = nullptr;
    EXPECT_TRUE(m.m_vm.getUserPointer(1, p));
    EXPECT_EQ(p, &x);
    std::int32_t i = 0;
    EXPECT_TRUE(m.m_vm.getInteger(2, i));
    EXPECT_EQ(i, -5);
    float f = 0;
    // Six values are on the stack, so -4 is position 3, the float, and -2 is position 5, the
    // string.
    EXPECT_TRUE(m.m_vm.getFloat(-4, f));
    EXPECT_EQ(f, 2.5f);
    std::string_view s;
    EXPECT_TRUE(m.m_vm.getString(-2, s));
    EXPECT_EQ(s, std::string_view("a\0b", 3));
    EXPECT_FALSE(m.m_vm.getString(1, s));
    EXPECT_EQ(m.m_vm.getType(-1), sqvm::Type::Null);
    EXPECT_FALSE(m.m_vm.getTruth(-1));
    EXPECT_TRUE(m.m_vm.getTruth(1));
    // An index past the top reads as null and is not an error.
    EXPECT_EQ(m.m_vm.getType(99), sqvm::Type::Null);
    m.m_vm.setTop(0);
    EXPECT_EQ(m.m_vm.getTop(), 0);
}

// The hook is a plain function that gets no test object, so it counts in a global, which the test
// resets first.
int g_hookRuns = 0;
std::int32_t countHook(void*, std::int32_t) {
    ++g_hookRuns;
    return 0;
}

TEST(SqvmHostApi, ReleaseHookRunsOnceForACycleAfterCollection) {
    g_hookRuns = 0;
    {
        TestMachine m;
        registerClass(m.m_vm, "Held", nullptr, &tagA);
        pushRootSlot(m.m_vm, "Held");
        ASSERT_TRUE(m.m_vm.setReleaseHook(-1, countHook));
        m.m_vm.pop(1);
        // Measured once the class is registered and off the stack, so that the later comparison
        // can demand the exact same figure.
        std::size_t before = m.m_vm.memoryUsed();
        // The table refers to itself and, through the array, to itself again, so the end of the
        // run frees neither it nor the instance it holds.
        EXPECT_TRUE(m.run("local t = {}; t.self <- t; t.inst <- Held(); local u = [t]; t.back <- u;"));
        EXPECT_EQ(g_hookRuns, 0);
        // The table, the array and the instance (a class of methods only gives it no field table).
        EXPECT_GE(m.m_vm.collectGarbage(), 3);
        EXPECT_EQ(g_hookRuns, 1);
        EXPECT_EQ(m.m_vm.memoryUsed(), before);
        EXPECT_EQ(m.m_vm.collectGarbage(), 0);
        // Dropped by its last reference, without the collector.
        EXPECT_TRUE(m.run("local h = Held(); h = null;"));
        EXPECT_EQ(g_hookRuns, 2);
        // Still held when the machine closes.
        EXPECT_TRUE(m.run("::keep <- Held(); ::keep.getclass();"));
        EXPECT_TRUE(m.run("print(collectgarbage());"));
        // The root table still holds this instance, so a collection must leave it alone; the hook
        // runs for it only when the scope's end closes the machine.
        EXPECT_EQ(g_hookRuns, 2);
    }
    EXPECT_EQ(g_hookRuns, 3);
}

// Adds up the integer arguments and skips the others. Position 1 is `this`, so arguments start at
// 2; returning 1 hands the pushed total to the script.
std::int32_t nativeSum(sqvm::Vm& vm) {
    std::int32_t total = 0;
    for (std::int32_t i = 2; i <= vm.getTop(); ++i) {
        std::int32_t v = 0;
        if (vm.getInteger(i, v)) total += v;
    }
    vm.pushInteger(total);
    return 1;
}

// Short texts are one string of the machine, so keys compare by identity; the intern table holds
// them weakly: strings a script made and dropped leave it, those in a cycle once the collector
// breaks it. Long texts stay apart and still compare by content.
TEST(SqvmHostApi, InternedStringsAreSharedAndLeaveWithTheirLastReference)
{
    TestMachine m;
    const sqvm::Value a = m.m_vm.makeString("member");
    const sqvm::Value b = m.m_vm.makeString(std::string("mem") + "ber");
    EXPECT_EQ(a.m_object, b.m_object);
    // One character over the limit, the shortest text that is not interned.
    const std::string longText(sqvm::kInternedLength + 1, 'x');
    const sqvm::Value c = m.m_vm.makeString(longText);
    const sqvm::Value d = m.m_vm.joinStrings(longText.substr(0, 3), longText.substr(3));
    EXPECT_NE(c.m_object, d.m_object);
    EXPECT_TRUE(sqvm::rawEqual(c, d));
    // Joining two parts must also end at the shared string when the result is short.
    EXPECT_EQ(m.m_vm.joinStrings("mem", "ber").m_object, a.m_object);

    m.m_vm.setRunLimits({50000000, 60000000});
    // Taken while a, b, c and d are alive; they stay so to the end, so the later counts can match
    // exactly.
    const std::size_t before = m.m_vm.internedStrings();
    const std::size_t memory = m.m_vm.memoryUsed();
    // The second loop builds each key anew and must find the entry stored under the first. The sum
    // of 0 to 9999 is 9999 * 10000 / 2 = 49995000.
    EXPECT_TRUE(m.run("local t = {}; for (local i = 0; i < 10000; i++) t[\"k\" + i] <- i; local n = 0;"
                      "for (local i = 0; i < 10000; i++) n += t[\"k\" + i]; print(n);"))
        << m.m_error;
    EXPECT_EQ(m.m_out, "49995000");
    // The table went with its last reference and its keys with it, without a collection.
    EXPECT_EQ(m.m_vm.internedStrings(), before);
    EXPECT_TRUE(m.run("local t = {}; t.self <- t; for (local i = 0; i < 10000; i++) t[\"s\" + i] <- i;"));
    // The cycle keeps the table and its 10000 keys alive; the count may be higher, since other
    // strings can hang on it too.
    EXPECT_GE(m.m_vm.internedStrings(), before + 10000);
    EXPECT_GE(m.m_vm.collectGarbage(), 1);
    EXPECT_EQ(m.m_vm.internedStrings(), before);
    EXPECT_EQ(m.m_vm.memoryUsed(), memory);
}

TEST(SqvmHostApi, ParameterMasks) {
    TestMachine m;
    // The mask's first entry allows a table, class or instance as `this`, the second a number. The
    // parameter count comes from the mask itself, so num(1, 2) fails by count.
    registerFunction(m.m_vm, "num", nativeSum, sqvm::kMatchTypeMask, "t|y|xn");
    registerFunction(m.m_vm, "any", nativeSum, 0, "*");
    EXPECT_TRUE(m.run("print(num(4));"));
    EXPECT_EQ(m.m_out, "4");
    EXPECT_FALSE(m.run("num(\"4\");"));
    // `this` is parameter 0 in these messages, so the first script argument is number 1.
    EXPECT_EQ(m.m_error, "parameter 1 has an invalid type 'string'");
    EXPECT_FALSE(m.run("num(1, 2);"));
    EXPECT_EQ(m.m_error, "wrong number of parameters");
    // `this` is checked too: an array is none of table, class or instance.
    EXPECT_FALSE(m.run("num.call([], 1);"));
    m.m_out.clear();
    EXPECT_TRUE(m.run("print(any(\"x\", 1, [], 2));"));
    EXPECT_EQ(m.m_out, "3");
    m.m_vm.newClosure(nativeSum, 0);
    // With `this` the mask has 61 entries and is refused; the next one has 59 and is accepted.
    EXPECT_FALSE(m.m_vm.setParamsCheck(-1, sqvm::kMatchTypeMask, ("t|y|x" + std::string(60, 'n')).c_str()));
    EXPECT_TRUE(m.m_vm.setParamsCheck(-1, sqvm::kMatchTypeMask, ("t|y|x" + std::string(58, 'n')).c_str()));
    // Count and mask agree on two parameters, so it is the letter g that is refused.
    EXPECT_FALSE(m.m_vm.setParamsCheck(-1, 2, "tg"));
    m.m_vm.pop(1);
}

std::int32_t nativeAbort(sqvm::Vm& vm) { return vm.abortRun("host said stop"); }

std::int32_t nativeCallBack(sqvm::Vm& vm) {
    // Calls its argument; a failure is passed on as the native's own.
    vm.push(2);
    vm.pushRootTable();
    // A negative return marks the native as failed. It raises no error of its own, so the callee's
    // error goes on to the script that called.
    if (!vm.call(1, true)) return -1;
    return 1;
}

TEST(SqvmHostApi, AbortFromANativeInsideAMetamethodUnwindsEverything) {
    TestMachine m;
    registerFunction(m.m_vm, "stop", nativeAbort);
    registerFunction(m.m_vm, "callback", nativeCallBack);
    // Each script puts catch blocks around the abort, at different depths and with native code in
    // between: a metamethod, nested callbacks and a sort comparison. If any of them caught it, its
    // text would show in m_out.
    const char* scripts[] = {
        "class V { function _add(o) { try { stop(); } catch (e) { print(\"inner\"); } return 1; } }"
        "try { local r = V() + 1; } catch (e) { print(\"outer\"); }",
        "try { callback(function() { try { callback(function() { stop(); }); } catch (e) { print(\"c1\"); } }); }"
        "catch (e) { print(\"c2\"); }",
        "try { [3, 2, 1].sort(function(a, b) { stop(); }); } catch (e) { print(\"sort\"); }",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        m.m_out.clear();
        EXPECT_FALSE(m.run(script));
        EXPECT_EQ(m.m_error, "host said stop");
        EXPECT_EQ(m.m_out, "");
        EXPECT_EQ(m.m_vm.getTop(), 0);
        // An abort ends the run, not the machine, which must still be able to run scripts.
        EXPECT_TRUE(m.healthy());
    }
    // A script error from a native called back is catchable as usual.
    m.m_out.clear();
    EXPECT_TRUE(m.run("try { callback(function() { throw \"deep\"; }); } catch (e) { print(e); }"));
    EXPECT_EQ(m.m_out, "deep");
}

std::int32_t nativeFree(sqvm::Vm& vm) {
    // Free variables follow the arguments.
    vm.push(vm.getTop());
    return 1;
}

TEST(SqvmHostApi, ClosuresWithFreeVariablesAndIteration) {
    TestMachine m;
    m.m_vm.pushRootTable();
    m.m_vm.pushString("free");
    m.m_vm.pushString("captured");
    // Takes the one captured value off the stack and leaves the closure in its place, so that the
    // root table is again at -3.
    m.m_vm.newClosure(nativeFree, 1);
    ASSERT_TRUE(m.m_vm.newSlot(-3));
    m.m_vm.pop(1);
    EXPECT_TRUE(m.run("print(free());"));
    EXPECT_EQ(m.m_out, "captured");

    m.m_vm.newTable();
    for (int i = 0; i < 3; ++i) {
        m.m_vm.pushString(std::string(1, static_cast<char>('c' - i)));
        m.m_vm.pushInteger(i);
        ASSERT_TRUE(m.m_vm.newSlot(-3));
    }
    // A null starts the iteration. next keeps its position in this slot and pushes a key and a
    // value above it; both must be popped before the next round, or -2 would no longer be the
    // table.
    m.m_vm.pushNull();
    std::string seen;
    while (m.m_vm.next(-2)) {
        std::string_view key;
        std::int32_t v = 0;
        ASSERT_TRUE(m.m_vm.getString(-2, key));
        ASSERT_TRUE(m.m_vm.getInteger(-1, v));
        seen += std::string(key) + std::to_string(v);
        m.m_vm.pop(2);
    }
    // The keys come back in the order they were added, not sorted.
    EXPECT_EQ(seen, "c0b1a2");
    m.m_vm.pop(1); // the iterator
    m.m_vm.pushString("b");
    ASSERT_TRUE(m.m_vm.rawGet(-2));
    std::int32_t v = -1;
    EXPECT_TRUE(m.m_vm.getInteger(-1, v));
    EXPECT_EQ(v, 1);
    m.m_vm.pop(1);
    m.m_vm.pushString("zz");
    // A failed rawGet still takes its key off the stack, so one pop removes the table and leaves
    // nothing.
    EXPECT_FALSE(m.m_vm.rawGet(-2));
    m.m_vm.pop(1);
    EXPECT_EQ(m.m_vm.getTop(), 0);
}

TEST(SqvmHostApi, HandlesKeepValuesAlive) {
    TestMachine m;
    EXPECT_TRUE(m.m_vm.compileBuffer("return [1, 2, 3];", "h"));
    m.m_vm.pushRootTable();
    ASSERT_TRUE(m.m_vm.call(1, true));
    sqvm::Handle h;
    ASSERT_TRUE(m.m_vm.getStackObject(-1, h));
    // The stack slot held the array until now. Without this reference the pop would free it and
    // leave h pointing at nothing valid.
    m.m_vm.addRef(h);
    m.m_vm.pop(1);
    m.m_vm.collectGarbage();
    m.m_vm.pushObject(h);
    m.m_vm.pushInteger(2);
    ASSERT_TRUE(m.m_vm.get(-2));
    std::int32_t v = 0;
    EXPECT_TRUE(m.m_vm.getInteger(-1, v));
    // Index 2 is the third element.
    EXPECT_EQ(v, 3);
    m.m_vm.pop(2);
    EXPECT_TRUE(m.m_vm.release(h));
    // release also clears the handle, so it cannot be used by mistake for a value it no longer
    // holds.
    EXPECT_EQ(h.m_type, sqvm::Type::Null);
}

TEST(SqvmHostApi, CreateInstanceSkipsTheConstructor) {
    TestMachine m;
    EXPECT_TRUE(m.run("class K { v = 1; constructor() { v = 2; ::made <- true; } } ::made <- false;"));
    pushRootSlot(m.m_vm, "K");
    ASSERT_TRUE(m.m_vm.createInstance(-1));
    m.m_vm.pushString("v");
    ASSERT_TRUE(m.m_vm.get(-2));
    std::int32_t v = 0;
    EXPECT_TRUE(m.m_vm.getInteger(-1, v));
    // The field has its class default 1; the constructor would have made it 2 and set ::made.
    EXPECT_EQ(v, 1);
    m.m_vm.pop(3);
    // Operands are evaluated from left to right: ::made is still false, then K() runs the
    // constructor, and the last ::made sees true.
    EXPECT_TRUE(m.run("print(::made + \" \" + K().v + \" \" + ::made);"));
    EXPECT_EQ(m.m_out, "false 2 true");
}

// An instance's own fields, by name and value, in its field table's order ("" without one).
std::string fieldsOf(sqvm::Vm& vm, const char* className)
{
    pushRootSlot(vm, className);
    EXPECT_TRUE(vm.createInstance(-1));
    // The pop drops the instance, so the table is read afterwards through this value, which has to
    // keep it alive.
    const sqvm::Value fields = vm.slot(-1).as<sqvm::Instance>()->m_fields;
    vm.pop(2);
    std::string out;
    if (fields.isNull())
        return out;
    for (const sqvm::Table::Entry& e : fields.as<sqvm::Table>()->m_entries) {
        // Unused entries of the table have a null key.
        if (!e.m_key.isNull())
            out += vm.toText(e.m_key) + "=" + vm.toText(e.m_value) + " ";
    }
    return out;
}

TEST(SqvmHostApi, InstancesCopyTheFieldsTheirClassesHoldNow)
{
    TestMachine m;
    ASSERT_TRUE(m.run("class B { a = 1; b = 2; function f() { return 0; } } class D extends B { b = 20; c = 30; }"
                      "class M { function g() { return 1; } }"));
    // From the bases down, the derived default winning; methods stay in the class.
    EXPECT_EQ(fieldsOf(m.m_vm, "D"), "a=1 b=20 c=30 ");
    EXPECT_EQ(fieldsOf(m.m_vm, "M"), "");
    // Native code may still change a locked class's table: the list each class keeps follows it,
    // whether the table keeps its layout (a value set in place) or gets a new one.
    pushRootSlot(m.m_vm, "D");
    // These raw pointers are valid because the classes stay on the stack, and in the root table,
    // until the end of the test.
    sqvm::Table* derived = m.m_vm.slot(-1).as<sqvm::Class>()->m_members.as<sqvm::Table>();
    pushRootSlot(m.m_vm, "B");
    sqvm::Table* base = m.m_vm.slot(-1).as<sqvm::Class>()->m_members.as<sqvm::Table>();
    // Changes a default in the base after an instance of D was already made; the next instance of
    // D must show 100, not a remembered 1.
    ASSERT_TRUE(base->set(m.m_vm.makeString("a"), sqvm::Value::integer(100)));
    EXPECT_EQ(fieldsOf(m.m_vm, "D"), "a=100 b=20 c=30 ");
    ASSERT_TRUE(derived->remove(m.m_vm.makeString("c"), nullptr));
    ASSERT_TRUE(derived->set(m.m_vm.makeString("d"), sqvm::Value::integer(4)));
    EXPECT_EQ(fieldsOf(m.m_vm, "D"), "a=100 b=20 d=4 ");
    pushRootSlot(m.m_vm, "M");
    sqvm::Table* methods = m.m_vm.slot(-1).as<sqvm::Class>()->m_members.as<sqvm::Table>();
    // M gave its instances no field table before; its first field must make the next instance get
    // one.
    ASSERT_TRUE(methods->set(m.m_vm.makeString("n"), sqvm::Value::integer(7)));
    EXPECT_EQ(fieldsOf(m.m_vm, "M"), "n=7 ");
    m.m_vm.pop(3);
}

TEST(SqvmHostApi, RootDelegateAnswersMissingNames) {
    TestMachine m;
    EXPECT_TRUE(m.run("::store <- {};"
                      "::fallback <- { function _get(k) { return \"<\" + k + \">\"; },"
                      "                function _set(k, v) { ::store[k] <- v; } };"));
    m.m_vm.pushRootTable();
    pushRootSlot(m.m_vm, "fallback");
    // Takes the fallback table off the top and makes it the delegate of the root table below.
    ASSERT_TRUE(m.m_vm.setDelegate(-2));
    m.m_vm.pop(1);
    // The read of a missing name goes to `_get`, the assignment to `_set`, which files it in
    // ::store. The root table itself gains no slot, so the `in` test is false.
    EXPECT_TRUE(m.run("print(undefinedName); nowhere = 5; print(\" \" + ::store.nowhere + \" \" + (\"nowhere\" in getroottable()));"));
    EXPECT_EQ(m.m_out, "<undefinedName> 5 false");
    // A delegate chain may not loop back.
    m.m_vm.pushRootTable();
    // The root table is offered as its own delegate, the shortest possible loop.
    m.m_vm.pushRootTable();
    EXPECT_FALSE(m.m_vm.setDelegate(-2));
    m.m_vm.setTop(0);
}

// Reports the frames from the innermost out, then the locals of level 1, the function that called
// it; level 0 is this native itself.
std::int32_t nativeInspect(sqvm::Vm& vm) {
    sqvm::StackInfo info;
    std::string out;
    for (std::int32_t level = 0; vm.stackInfo(level, info); ++level) {
        out += info.m_function + "@" + info.m_source + ":" + std::to_string(info.m_line) + " ";
    }
    for (std::int32_t i = 0;; ++i) {
        // Returns the name and pushes the value, so each round pops one; a null name ends the
        // list.
        const char* name = vm.getLocal(1, i);
        if (!name) break;
        std::string_view text;
        std::int32_t number = 0;
        if (vm.getString(-1, text)) out += std::string(name) + "=" + std::string(text) + " ";
        else if (vm.getInteger(-1, number)) out += std::string(name) + "=" + std::to_string(number) + " ";
        else out += std::string(name) + " ";
        vm.pop(1);
    }
    vm.pushString(out);
    return 1;
}

TEST(SqvmHostApi, CallStackAndLocals) {
    TestMachine m;
    registerFunction(m.m_vm, "inspect", nativeInspect);
    EXPECT_TRUE(m.run("function f(a) {\n  local b = \"x\";\n  return inspect();\n}\nprint(f(4));"));
    // Native frames have the source NATIVE and line -1. `this` is a table, neither text nor
    // integer, so just its name is listed.
    EXPECT_EQ(m.m_out, "inspect@NATIVE:-1 f@test:3 main@test:5 this a=4 b=x ");
}

TEST(SqvmHostApi, GoldenErrorReports) {
    // Declared before the machine, so it is destroyed after it and the host data stays valid
    // throughout.
    std::string out;
    sqvm::Vm vm;
    vm.setHostData(&out);
    vm.setPrintFunction(sqvmtest::collectPrint);
    EXPECT_FALSE(vm.compileBuffer("local a = 1;\nlocal b = a +;\n", "console_buffer"));
    // Column 14 is the semicolon of the second line, where the right operand of + was expected.
    EXPECT_EQ(out, "console_buffer line = (2) column = (14) : error expression expected\n");
    EXPECT_EQ(vm.lastErrorText(), "expression expected");

    out.clear();
    ASSERT_TRUE(vm.compileBuffer("function inner(x) {\n  local y = x * 2;\n  return y.z;\n}\n"
                                 "function outer() {\n  local s = \"text\";\n  return inner(3);\n}\nouter();\n",
                                 "console_buffer"));
    vm.pushRootTable();
    EXPECT_FALSE(vm.call(1, false));
    // Frames are listed from the innermost out, and the locals follow in the same order, one block
    // a frame. y is 3 * 2 = 6, and an integer has no z.
    EXPECT_EQ(out,
              "\nAN ERROR HAS OCCURED [the index 'z' does not exist]\n"
              "\nCALLSTACK\n"
              "*FUNCTION [inner()] console_buffer line [3]\n"
              "*FUNCTION [outer()] console_buffer line [7]\n"
              "*FUNCTION [main()] console_buffer line [9]\n"
              "\nLOCALS\n"
              "[this] (table)\n[x] 3\n[y] 6\n"
              "[this] (table)\n[s] text\n"
              "[this] (table)\n");
    EXPECT_EQ(vm.lastErrorText(), "the index 'z' does not exist");

    // A thrown non-string reports as unknown; a caught error reports nothing.
    out.clear();
    ASSERT_TRUE(vm.compileBuffer("try { throw 1; } catch (e) {} throw {};", "b"));
    vm.pushRootTable();
    EXPECT_FALSE(vm.call(1, false));
    // The prefix is 33 characters long. The report stands at the very start of the output, so the
    // caught throw of 1 printed nothing before it.
    EXPECT_EQ(out.substr(0, 33), "\nAN ERROR HAS OCCURED [unknown]\n\n");

    // Without the reports, or without a print function, nothing is printed.
    out.clear();
    vm.setErrorHandlers(false);
    EXPECT_FALSE(vm.compileBuffer("local = 1;", "c"));
    EXPECT_EQ(out, "");
    vm.setErrorHandlers(true);
    vm.setPrintFunction(nullptr);
    ASSERT_TRUE(vm.compileBuffer("throw \"x\";", "d"));
    vm.pushRootTable();
    EXPECT_FALSE(vm.call(1, false));
    EXPECT_EQ(out, "");
}

TEST(SqvmHostApi, HostChargesShareTheCap) {
    sqvm::VmOptions options;
    options.m_memoryCap = 4u * 1024 * 1024;
    TestMachine m(options);
    std::size_t before = m.m_vm.memoryUsed();
    EXPECT_TRUE(m.m_vm.charge(1024 * 1024));
    EXPECT_EQ(m.m_vm.memoryUsed(), before + 1024 * 1024);
    // Raised so that the endless loop below is stopped by the memory cap and not by another limit.
    m.m_vm.setRunLimits({100000000, 60000000});
    // The cap counts the host's share: scripts get what is left.
    EXPECT_FALSE(m.run("local a = []; while (true) a.append(\"x\" + a.len());"));
    EXPECT_EQ(m.m_error, "script memory budget exceeded");
    // 8 MB is more than the whole cap of 4 MB. The refused charge must add nothing, or the last
    // comparison of this test would fail.
    EXPECT_FALSE(m.m_vm.charge(8u * 1024 * 1024));
    EXPECT_TRUE(m.healthy());
    m.m_vm.uncharge(1024 * 1024);
    // What stays is the last error's text.
    EXPECT_LT(m.m_vm.memoryUsed(), before + 256);
}

TEST(SqvmHostApi, CompileReadsUpToTheFirstNul) {
    TestMachine m;
    // 11 characters, the NUL and 11 more make 23; without the length the string would end at the
    // NUL and the test would prove nothing.
    std::string text("print(\"a\");\0print(\"b\");", 23);
    EXPECT_TRUE(m.run(text));
    EXPECT_EQ(m.m_out, "a");
    std::string binary;
    // Starts at 1 because a NUL would end the source there; this way the compiler meets the other
    // 255 byte values and must fail without harm to the machine.
    for (int i = 1; i < 256; ++i) binary.push_back(static_cast<char>(i));
    EXPECT_FALSE(m.m_vm.compileBuffer(binary, "bin"));
    EXPECT_TRUE(m.healthy());
}

} // namespace
