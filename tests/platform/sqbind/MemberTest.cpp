/*
 * Covers bound variables, constants and functions that read their arguments straight from the
 * script stack. Scripts read and write fields of a Body or HeavyBody, and the glue converts each
 * value to the field's C++ type. Constants are reached through the root table's delegate, so they
 * resolve like globals without being stored in the table. Functions with a type mask have their
 * arguments checked before the C++ code runs. As in the binding tests, eval() returns either what
 * was printed or the error text.
 */
#include "platform/sqbind/sqBindClass.h"
#include "tests/platform/sqbind/sqbindTestMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {


struct Body {
    float m_mass = 1.5f;
    int m_count = 3;
    bool m_on = false;
    int m_id = 42;
    // Prints how many arguments it got and returns the first, if any.
    std::int32_t first(sqvm::Vm& vm) {
        // The receiver takes the first stack position, so the number of arguments is one less than
        // the top.
        const std::int32_t given = vm.getTop() - 1;
        vm.print(std::to_string(given));
        if (given == 0) return 0;
        // Position 2 is the first argument. Returning 1 hands the pushed copy to the script, and
        // returning 0 means no result.
        vm.push(2);
        return 1;
    }
};

struct HeavyBody : Body {
    float m_extra = 0.25f;
};

struct MemberMachine : sqbindtest::EvalMachine {
    MemberMachine() {
        sqbind::ClassDef<Body> body(m_vm, "Body");
        // The three varArgs entries differ only in their mask: "*" takes any arguments, "nn"
        // exactly two numbers, and no mask allows none.
        body.var("mass", &Body::m_mass)
            .var("count", &Body::m_count)
            .var("on", &Body::m_on)
            .var("id", &Body::m_id, sqbind::Access::ReadOnly)
            .varArgs("any", &Body::first, "*")
            .varArgs("numbers", &Body::first, "nn")
            .varArgs("none", &Body::first);
        sqbind::ClassDef<HeavyBody, Body>(m_vm, "HeavyBody", "Body").var("extra", &HeavyBody::m_extra);
        sqbind::bindConstant(m_vm, "KZ_PI", 3.25f);
        sqbind::bindConstant(m_vm, "KZ_ONE", 1);
    }
};

TEST(SqbindMember, VariablesConvertOnWrite) {
    MemberMachine m;
    struct Case {
        const char* m_script;
        const char* m_expected;
    };
    // Writes convert to the field's type instead of failing: 2 becomes a float, and 2.75 and -2.75
    // lose their fraction toward zero. A bool or a string written to a float field gives 0, even
    // the string "7". Writing a read-only field ends the run past the script's catch.
    const Case cases[] = {
        {"local b = Body(); print(b.mass + \" \" + typeof b.mass + \" \" + b.count + \" \" + b.on);", "1.5 float 3 false"},
        {"local b = Body(); b.mass = 2; print(b.mass + \" \" + typeof b.mass);", "2 float"},
        {"local b = Body(); b.mass = true; print(b.mass);", "0"},
        {"local b = Body(); b.mass = \"7\"; print(b.mass);", "0"},
        {"local b = Body(); b.count = 2.75; print(b.count + \" \" + typeof b.count);", "2 integer"},
        {"local b = Body(); b.count = -2.75; print(b.count);", "-2"},
        {"local b = Body(); b.on = 1; print(b.on);", "true"},
        {"local b = HeavyBody(); b.mass = 4.0; print(b.mass + \" \" + b.extra + \" \" + b.id);", "4 0.25 42"},
        {"print(Body().nothing);", "error: the index 'nothing' does not exist"},
        {"Body().nothing = 1;", "error: the index 'nothing' does not exist"},
        {"try { Body().id = 1; } catch (e) { print(\"caught\"); }", "error: setVar(): Cannot write to constant: id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.eval(c.m_script), c.m_expected) << c.m_script;
    }
    // Values other than numbers, bools, strings and instances fail the setter's parameter check.
    EXPECT_EQ(m.eval("local b = Body(); b.mass = {}; print(b.mass);"), "error: parameter 2 has an invalid type 'table'");
    EXPECT_TRUE(m.healthy());
}

TEST(SqbindMember, ConstantsResolveThroughTheRootDelegate) {
    MemberMachine m;
    // The names resolve with or without the leading colons, yet the in test finds no KZ_PI in the
    // root table itself.
    EXPECT_EQ(m.eval("print(::KZ_PI + \" \" + typeof ::KZ_PI + \" \" + KZ_ONE + \" \" + typeof KZ_ONE + \" \" + (\"KZ_PI\" in getroottable()));"),
              "3.25 float 1 integer false");
    // Because the root table has no such key, the assignment goes to the delegate, which refuses
    // it.
    EXPECT_EQ(m.eval("try { ::KZ_PI = 3; } catch (e) { print(\"caught\"); }"), "error: setVar(): Cannot write to constant: KZ_PI");
    EXPECT_EQ(m.eval("print(::missing);"), "error: the index 'missing' does not exist");
    EXPECT_TRUE(m.healthy());
}

TEST(SqbindMember, VarArgsMethodsCheckTheirMask) {
    MemberMachine m;
    // The method prints its count of 3 while the outer argument is being built, and only then is
    // the returned "a" printed.
    EXPECT_EQ(m.eval("print(\" \" + Body().any(\"a\", {}, 3));"), "3 a");
    EXPECT_EQ(m.eval("print(\" \" + Body().numbers(1, 2.5));"), "2 1");
    // The receiver is parameter 0 in these messages, so the second argument is parameter 2.
    EXPECT_EQ(m.eval("Body().numbers(1, \"x\");"), "error: parameter 2 has an invalid type 'string'");
    EXPECT_EQ(m.eval("Body().none();"), "0");
    // Without a mask even one argument is too many.
    EXPECT_EQ(m.eval("Body().none(1);"), "error: wrong number of parameters");
    // The receiver is checked as well: a plain table is not a Body, although both arguments match
    // the mask.
    EXPECT_EQ(m.eval("Body.numbers.call(::getroottable(), 1, 2);"), "error: parameter 0 has an invalid type 'table'");

    sqbind::ClassDef<Body> again(m.m_vm, "Body2");
    // 62 letters is the longest mask a method accepts. With 63 the error is kept in lastError()
    // and the method is not registered.
    again.varArgs("long62", &Body::first, std::string(62, 'n').c_str());
    EXPECT_EQ(again.lastError(), "");
    again.varArgs("long63", &Body::first, std::string(63, 'n').c_str());
    EXPECT_EQ(again.lastError(), "RegisterInstanceVarArgs: typeMask string too long.");
    EXPECT_EQ(m.eval("print((\"long62\" in Body2) + \" \" + (\"long63\" in Body2));"), "true false");
}

// Prints its arguments' count.
std::int32_t countArguments(sqvm::Vm& vm) {
    // Leaves out the receiver, which is also on the stack.
    vm.print(std::to_string(vm.getTop() - 1));
    return 0;
}

TEST(SqbindMember, FunctionsWithATypeMask) {
    sqbindtest::EvalMachine m;
    sqvm::Handle root;
    // The handle gives createFunction() its target table. The pushed table stays on the stack
    // until the pop below, which leaves the stack as it was.
    m.m_vm.pushRootTable();
    ASSERT_TRUE(m.m_vm.getStackObject(-1, root));
    std::string error;
    EXPECT_TRUE(sqbind::createFunction(m.m_vm, root, "strings", countArguments, "s", error));
    EXPECT_TRUE(sqbind::createFunction(m.m_vm, root, "anything", countArguments, "*", error));
    EXPECT_TRUE(sqbind::createFunction(m.m_vm, root, "receiverOnly", countArguments, nullptr, error));
    // A function accepts at most 58 letters here, fewer than the 62 a method may have.
    EXPECT_TRUE(sqbind::createFunction(m.m_vm, root, "longest", countArguments, std::string(58, 'n').c_str(), error));
    EXPECT_FALSE(sqbind::createFunction(m.m_vm, root, "tooLong", countArguments, std::string(59, 'n').c_str(), error));
    EXPECT_EQ(error, "CreateFunction: typeMask string too long.");
    m.m_vm.pop(1);

    EXPECT_EQ(m.eval("strings(\"a\");"), "1");
    EXPECT_EQ(m.eval("strings(1);"), "error: parameter 1 has an invalid type 'integer'");
    EXPECT_EQ(m.eval("anything(1, {}, null);"), "3");
    // Called plainly, the function gets the root table as its receiver, which passes the check.
    EXPECT_EQ(m.eval("receiverOnly();"), "0");
    // A null mask still checks the receiver: an array is refused before the function runs.
    EXPECT_EQ(m.eval("receiverOnly.call([]);"), "error: parameter 0 has an invalid type 'array'");
    EXPECT_EQ(m.eval("print(\"tooLong\" in getroottable());"), "false");
}

} // namespace
