/*
 * Registers C++ classes and functions with a script machine, runs short scripts against them and
 * compares the text that eval() returns. A script call passes through the binding glue, which
 * finds the C++ object, converts the arguments and turns the result back into a script value.
 * Results by value or reference arrive as copies, while a pointer gives the script the C++ object
 * itself. Failures come in two kinds, one that a script can catch and one that ends the run.
 * BoundMachine holds the registrations that most tests share.
 */
#include "platform/sqbind/sqBindClass.h"
#include "tests/platform/sqbind/sqbindTestMachine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

namespace {

using sqvmtest::TestMachine;

struct Node {
    int m_id = 0;
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
};

// One object for all machines, which scripts reach through a pointer and can change. BoundMachine
// resets its id.
Node g_node;

// Its Node part does not start at its own address.
struct Tagged {
    int m_tag = 5;
};
// Tagged comes first, so a pointer to a SpecialNode has to be adjusted before a Node method can
// use it.
struct SpecialNode : Tagged, Node {
    int tag() const { return m_tag; }
};

SpecialNode g_special;

struct Vec2 {
    float m_x = 0.0f;
    float m_y = 0.0f;
    void set(float x, float y) {
        m_x = x;
        m_y = y;
    }
    float x() const { return m_x; }
    float sum(float a, float b) const { return m_x + a + b; }
    Vec2 scaled(float f) const { return Vec2{m_x * f, m_y * f}; }
    // Returns a reference, yet the script receives a separate copy of the object.
    Vec2& self() { return *this; }
    bool truth(bool b) const { return b; }
    const char* echo(const char* text) const { return text; }
    int add(int a, short b) const { return a + b; }
    Node* node(bool give) const { return give ? &g_node : nullptr; }
    SpecialNode* special() const { return &g_special; }
    // Reads its argument by reference: a change reaches the script's instance.
    void copyInto(Vec2& other) const { other = *this; }
    // Adds the two fields, and gives -1 when the script passes null.
    float lengthOf(const Vec2* other) const { return other ? other->m_x + other->m_y : -1.0f; }
};

// Built only by its registered constructor.
struct Sized {
    explicit Sized(float) {}
};

struct Vec3 : Vec2 {
    float m_z = 0.0f;
    float z() const { return m_z; }
    void setZ(float z) { m_z = z; }
};

// A free function bound as a method: the script's instance arrives as the first parameter, and the
// script's own arguments follow.
float doubledX(Vec2* v, float extra) { return v->m_x * 2.0f + extra; }
int twice(int v) { return v * 2; }
// Two candidates one base-class step from a Vec3.
float firstLength(Vec2& v) { return v.m_x; }
float secondLength(Vec2& v) { return v.m_y; }

// Its allocation always fails.
struct NoRoom {
    explicit NoRoom(float) {}
    // The only operator new in this class, so it is the one a nothrow new finds. Because it
    // returns null, the constructor is skipped and the caller gets a null pointer.
    static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
};

// Registers a base before the classes derived from it, because a derived class finds its base by
// the script name.
struct BoundMachine : sqbindtest::EvalMachine {
    BoundMachine() {
        sqbind::ClassDef<Vec2>(m_vm, "Vec2")
            .method("set", &Vec2::set)
            .method("x", &Vec2::x)
            .method("sum", &Vec2::sum)
            .method("scaled", &Vec2::scaled)
            .method("self", &Vec2::self)
            .method("truth", &Vec2::truth)
            .method("echo", &Vec2::echo)
            .method("add", &Vec2::add)
            .method("node", &Vec2::node)
            .method("special", &Vec2::special)
            .method("copyInto", &Vec2::copyInto)
            .method("lengthOf", &Vec2::lengthOf)
            .methodInstanceFirst("doubledX", doubledX);
        sqbind::ClassDef<Vec3, Vec2>(m_vm, "Vec3", "Vec2").method("z", &Vec3::z).method("setZ", &Vec3::setZ);
        // The false leaves Node without a constructor. A script can still write Node(), but that
        // instance holds no object and its methods refuse it.
        sqbind::ClassDef<Node>(m_vm, "Node", nullptr, false).method("id", &Node::id).method("setId", &Node::setId);
        sqbind::ClassDef<SpecialNode, Node>(m_vm, "SpecialNode", "Node", false).method("tag", &SpecialNode::tag);
        sqbind::ClassDef<Sized>(m_vm, "Sized").constructor<float>();
        sqbind::registerFunction(m_vm, "twice", twice);
        sqbind::registerGlobalOverload(m_vm, "length", firstLength);
        sqbind::registerGlobalOverload(m_vm, "length", secondLength);
        sqbind::ClassDef<NoRoom>(m_vm, "NoRoom").constructor<float>();
        sqbind::bindConstant(m_vm, "KZ_LIMIT", 3);
        // Tests change these globals, so each new machine sets them again.
        g_node.m_id = 7;
        g_special.m_id = 11;
    }
};

TEST(SqbindBinding, MethodsConvertArgumentsAndResults) {
    BoundMachine m;
    // sum() adds x to both arguments: 1.5 + 1.0 + 0.5 is 3, and a whole float prints without a
    // decimal part.
    EXPECT_EQ(m.eval("local v = Vec2(); v.set(1.5, 2.0); print(v.x() + \" \" + v.sum(1.0, 0.5));"), "1.5 3");
    // Joined from left to right: "hi" takes on 5 and then 42 as text, so the numbers are never
    // added.
    EXPECT_EQ(m.eval("print(Vec2().echo(\"hi\") + Vec2().add(2, 3) + ::twice(21));"), "hi542");
    EXPECT_EQ(m.eval("local v = Vec2(); v.set(3.0, 0.0); print(v.doubledX(0.5));"), "6.5");
    EXPECT_EQ(m.eval("local n = Vec2().node(true); print(n.id() + \" \" + (Vec2().node(false) == null));"), "7 true");
    EXPECT_EQ(m.eval("Vec2().node(true).setId(9);"), "");
    // id() must give 11. Without the pointer adjustment it would read the Tagged part and give 5.
    EXPECT_EQ(m.eval("local s = Vec2().special(); print(s.tag() + \" \" + s.id());"), "5 11");
    // The script's setId() reached the C++ object itself, not a copy.
    EXPECT_EQ(g_node.m_id, 9);
    EXPECT_TRUE(m.healthy());
}

TEST(SqbindBinding, BoolParameterTakesAnyValueByTruth) {
    BoundMachine m;
    struct Case {
        const char* m_argument;
        const char* m_expected;
    };
    // Truth follows the script language: an empty string and an empty table count as true, while
    // null, false and both zeros count as false.
    const Case cases[] = {
        {"null", "false"}, {"0", "false"}, {"0.0", "false"}, {"false", "false"}, {"true", "true"},  {"1", "true"},
        {"-1", "true"},    {"0.5", "true"}, {"\"\"", "true"},  {"\"x\"", "true"},   {"{}", "true"}, {"Vec2()", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.eval(std::string("print(Vec2().truth(") + c.m_argument + "));"), c.m_expected) << c.m_argument;
    }
}

TEST(SqbindBinding, ExtraArgumentIgnoredMissingOneRefused) {
    BoundMachine m;
    // x is 0 in a new Vec2, so the sum is 0 + 1 + 2 and the third argument adds nothing.
    EXPECT_EQ(m.eval("print(Vec2().sum(1.0, 2.0, \"extra\"));"), "3");
    EXPECT_EQ(m.eval("Vec2().sum(1.0);"), "error: Incorrect function argument");
    // The count is right here, but a method's float parameter does not accept an integer.
    EXPECT_EQ(m.eval("Vec2().sum(1, 2.0);"), "error: Incorrect function argument");
    // Kinds that take any value still need the argument to be there.
    EXPECT_EQ(m.eval("Vec2().truth();"), "error: Incorrect function argument");
    EXPECT_EQ(m.eval("Vec2().echo();"), "error: Incorrect function argument");
    EXPECT_EQ(m.eval("Vec2().lengthOf();"), "error: Incorrect function argument");
}

TEST(SqbindBinding, CopiesAreDistinctInstances) {
    BoundMachine m;
    // a and b are copies taken while x was 1. Setting a to 5 changes neither v nor b, and scaled()
    // returns yet another object with x = 3.
    EXPECT_EQ(m.eval("local v = Vec2(); v.set(1.0, 2.0); local a = v.self(); local b = v.self();"
                     "a.set(5.0, 5.0); print((a == b) + \" \" + v.x() + \" \" + a.x() + \" \" + b.x() + \" \" + v.scaled(3.0).x());"),
              "false 1 5 1 3");
}

TEST(SqbindBinding, ReferenceArgumentsReachTheScriptInstance) {
    BoundMachine m;
    // b.x() gives 4 only if copyInto() wrote to the script's own b. lengthOf(b) then adds 4 and 1.
    EXPECT_EQ(m.eval("local a = Vec2(); a.set(4.0, 1.0); local b = Vec2(); a.copyInto(b); print(b.x() + \" \" + a.lengthOf(b) + \" \" + a.lengthOf(null));"),
              "4 5 -1");
}

TEST(SqbindBinding, DerivedAndScriptClassesServeBaseMethods) {
    BoundMachine m;
    // A Vec3 passes as the Vec2 that set(), x() and doubledX() expect: 2 * 2 + 0 is 4.
    EXPECT_EQ(m.eval("local v = Vec3(); v.set(2.0, 1.0); v.setZ(3.0); print(v.x() + \" \" + v.z() + \" \" + v.doubledX(0.0));"), "2 3 4");
    // S declares no constructor, so the inherited one supplies the C++ object that x() and
    // lengthOf() need.
    EXPECT_EQ(m.eval("class S extends Vec2 { function twiceX() { return x() * 2; } }"
                     "local s = S(); s.set(1.5, 0.0); print(s.twiceX() + \" \" + Vec2().lengthOf(s));"),
              "3 1.5");
}

// Every failure the call glue raises: script errors reach a script's catch, binding failures end the
// run past it.
TEST(SqbindBinding, FailureTexts) {
    BoundMachine m;
    struct Case {
        const char* m_script;
        const char* m_text;
        bool m_catchable;
    };
    // Several scripts make an instance with no object in it: instance() skips the constructor, and
    // S has a constructor that never calls its base's. Others replace a class in the root table,
    // which makes a later return fail. For length(), a number fits neither candidate, while a Vec3
    // fits both equally well.
    const Case cases[] = {
        {"local f = Vec2().x; f.call(Node.instance());", "Invalid Instance Type", true},
        {"Node().id();", "Invalid Instance Type", true},
        {"local f = Vec2().x; f.call(::getroottable());", "Invalid Instance Type", true},
        // A constructor never gives its object to an instance of another class.
        {"local n = Node.instance(); Vec2.constructor.call(n); n.id();", "Invalid Instance Type", true},
        {"local n = Node.instance(); Sized.constructor.call(n, 1.0); n.id();", "GetInstance: Invalid argument type", false},
        {"local v = Vec3.instance(); Vec2.constructor.call(v); v.z();", "Invalid Instance Type", true},
        {"::Node <- Vec2; Vec2().node(true).x();", "Push(): could not create INSTANCE (check registration name)", false},
        {"Vec2().sum(1.0);", "Incorrect function argument", true},
        {"Vec2().echo(3);", "Incorrect function argument", true},
        {"class S extends Vec2 { constructor() {} } Vec2().copyInto(S());", "GetInstance: Invalid argument type", false},
        {"::Vec2 <- 3; local v = Vec3(); v.scaled(2.0);", "Push(): could not create INSTANCE copy (check registration name)", false},
        {"::Node <- null; Vec2().node(true);", "Push(): could not create INSTANCE (check registration name)", false},
        {"length(1.0);", "No match for given arguments", true},
        {"length(Vec3());", "Call of overloaded function is ambiguous", true},
        {"NoRoom(1.0);", "Failed to allocate memory", true},
        {"::KZ_LIMIT = 4;", "setVar(): Cannot write to constant: KZ_LIMIT", false},
    };
    for (const Case& c : cases) {
        // A new machine for each case, because some scripts overwrite classes in the root table.
        BoundMachine fresh;
        // Each script runs inside try. A catchable failure prints its text after "caught", while
        // the other kind skips the catch and comes back from eval() as an error.
        const std::string script = std::string("try { ") + c.m_script + " } catch (e) { print(\"caught \" + e); }";
        if (c.m_catchable) {
            EXPECT_EQ(fresh.eval(script), std::string("caught ") + c.m_text) << c.m_script;
        } else {
            EXPECT_EQ(fresh.eval(script), std::string("error: ") + c.m_text) << c.m_script;
        }
        EXPECT_TRUE(fresh.healthy()) << c.m_script;
    }
}

// A returned copy or reference is made from what the root table holds under the class's name at
// that return, also after returns that found the class before.
TEST(SqbindBinding, ReturnsTakeTheClassTheRootTableHoldsNow)
{
    // The steps below share this machine and build on each other: v keeps x = 2, and Original
    // keeps the first class reachable after Vec2 is replaced.
    BoundMachine m;
    EXPECT_EQ(m.eval("::Original <- Vec2; ::v <- Vec2(); v.set(2.0, 0.0); print(v.scaled(2.0) instanceof Vec2);"),
              "true");
    // The copy is made as an S, so it has tag(), and its x is 2 * 3.
    EXPECT_EQ(m.eval("class S extends Vec2 { function tag() { return \"S\"; } } ::Vec2 <- S; local c = v.scaled(3.0); "
                     "print(c.tag() + c.x());"),
              "S6");
    // The copy is now a Vec3, and z() gives the value m_z starts with.
    EXPECT_EQ(m.eval("::Vec2 <- Vec3; print(v.scaled(1.0).z());"), "0");
    // The name is removed and added again after another key, so the return must find the class
    // anew: the copy is an Original and no longer a Vec3.
    EXPECT_EQ(m.eval("delete ::Vec2; ::Spare <- 1; ::Vec2 <- Original; local c = v.scaled(1.0); print((c instanceof "
                     "Original) + \" \" + (c instanceof Vec3));"),
              "true false");
    // The first call succeeds and prints an id, but eval() gives only the error text when the run
    // fails.
    EXPECT_EQ(m.eval("print(v.node(true).id()); ::Node <- null; v.node(true);"),
              "error: Push(): could not create INSTANCE (check registration name)");
    EXPECT_EQ(m.eval("::Vec2 <- 3; v.scaled(1.0);"),
              "error: Push(): could not create INSTANCE copy (check registration name)");
}

// An unknown base leaves the definition invalid. Calling method() on it is still allowed and
// registers nothing.
TEST(SqbindBinding, MissingBaseCreatesNothing) {
    BoundMachine m;
    sqbind::ClassDef<Vec3, Vec2> orphan(m.m_vm, "Orphan", "NoSuchBase");
    EXPECT_FALSE(orphan.valid());
    orphan.method("z", &Vec3::z);
    EXPECT_EQ(m.eval("print(\"Orphan\" in getroottable());"), "false");
}

TEST(SqbindBinding, ScriptOwnedObjectsAreFreedWithTheirInstance) {
    // Static because the member functions of a local class cannot use the test's ordinary local
    // variables.
    static int s_live = 0;
    struct Counted {
        Counted() { ++s_live; }
        // Copies must be counted as well, since copy() returns by value and each object destroyed
        // lowers the count. Assignment creates no object and leaves the count alone.
        Counted(const Counted&) { ++s_live; }
        Counted& operator=(const Counted&) = default;
        ~Counted() { --s_live; }
        Counted copy() const { return *this; }
    };
    {
        TestMachine m;
        sqbind::ClassDef<Counted>(m.m_vm, "Counted").method("copy", &Counted::copy);
        ASSERT_TRUE(m.run("local a = Counted(); local keep = [a.copy(), a.copy()]; ::kept <- keep;"));
        // The two copies live on in ::kept, while a and any temporaries are gone by the end of the
        // run.
        EXPECT_EQ(s_live, 2);
        ASSERT_TRUE(m.run("::kept = null;"));
        m.m_vm.collectGarbage();
        EXPECT_EQ(s_live, 0);
        // Left in the root table, so this object can be freed only when the machine is destroyed
        // at the end of the block.
        ASSERT_TRUE(m.run("::kept <- Counted();"));
    }
    EXPECT_EQ(s_live, 0);
}

} // namespace
