/*
 * Tests which native function a script call reaches when several share one name. bindAll registers
 * a chain of classes and small overload sets on a machine, and most candidates return a text that
 * identifies them, so the printed result shows which one ran. OverloadMachine binds everything at
 * construction; each test then evaluates script snippets and compares the printed text, or the
 * text after "error: ", with what the scoring rules demand. Constructors and operators go through
 * the same kind of choice, so they are checked for argument count, argument type and failure as
 * well.
 */
#include "platform/sqbind/sqBindClass.h"
#include "tests/platform/sqbind/sqbindTestMachine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

namespace {


// A chain of bound classes: D is one step from C, three from A.
struct A {
    int m_v = 0;
};
struct B : A {};
struct C : B {};
struct D : C {};

// The parameter types fix the scores: passing a D costs three steps to reach A&, two to B&, one to
// C& and none to D&.
const char* f1(A&) { return "f1"; }
const char* f2(A&) { return "f2"; }
const char* f3(B&) { return "f3"; }
const char* g1(B&) { return "g1"; }
const char* g2(B&) { return "g2"; }
const char* h1(B&) { return "h1"; }
const char* h2(A&) { return "h2"; }
const char* k1(C&) { return "k1"; }
const char* k2(D&) { return "k2"; }
const char* k3(D&) { return "k3"; }
const char* i1(int) { return "i1"; }
const char* i2(int) { return "i2"; }
const char* i3(float) { return "i3"; }
const char* s1(const char*) { return "string"; }
const char* s2(B&) { return "class"; }

struct P {
    P() = default;
    P(float v) : m_v(v) {}
    P(float a, float b) : m_v(a + b) {}
    float m_v = 0.0f;
    float v() const { return m_v; }
    P plus(const P& o) const { return P(m_v + o.m_v); }
    P plusFloat(float f) const { return P(m_v + f); }
    // Gives -1, 0 or 1, the integer a script's `<` needs; a NaN on either side makes both
    // comparisons false and so gives 0.
    int cmp(const P& o) const { return m_v < o.m_v ? -1 : (m_v > o.m_v ? 1 : 0); }
    const char* pick(int) const { return "int"; }
    const char* pick(bool) const { return "bool"; }
};

// Its allocation always fails.
struct Unallocatable {
    explicit Unallocatable(float) {}
    // Returning null from the nothrow form makes the new expression yield null without running the
    // constructor. Declaring it in the class also hides the global forms for this type.
    static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
};

struct Label {
    int m_label = 9;
};
// Its P part does not start at its own address.
struct LabelledP : Label, P {
    LabelledP() : P(4.0f) {}
};

struct Q {
    float m_v = 0.0f;
    bool less(const Q& o) const { return m_v < o.m_v; }
};

// Bases are bound before the classes that name them. The order within one overload name matters
// too, because the first exact candidate wins.
void bindAll(sqvm::Vm& vm) {
    sqbind::ClassDef<A>(vm, "A");
    sqbind::ClassDef<B, A>(vm, "B", "A");
    sqbind::ClassDef<C, B>(vm, "C", "B");
    sqbind::ClassDef<D, C>(vm, "D", "C");
    // For a D, f1 and f2 tie at 3 while f3 scores 2. A tie above the lowest score must not make
    // the call ambiguous.
    sqbind::registerGlobalOverload(vm, "thirdWins", f1);
    sqbind::registerGlobalOverload(vm, "thirdWins", f2);
    sqbind::registerGlobalOverload(vm, "thirdWins", f3);
    sqbind::registerGlobalOverload(vm, "tie", g1);
    sqbind::registerGlobalOverload(vm, "tie", g2);
    sqbind::registerGlobalOverload(vm, "firstWins", h1);
    sqbind::registerGlobalOverload(vm, "firstWins", h2);
    sqbind::registerGlobalOverload(vm, "exact", k1);
    sqbind::registerGlobalOverload(vm, "exact", k2);
    sqbind::registerGlobalOverload(vm, "exact", k3);
    sqbind::registerGlobalOverload(vm, "integers", i1);
    sqbind::registerGlobalOverload(vm, "integers", i2);
    sqbind::registerGlobalOverload(vm, "integers", i3);
    sqbind::registerGlobalOverload(vm, "mixed", s1);
    sqbind::registerGlobalOverload(vm, "mixed", s2);
    // `&P::pick` names two members, so each overload call needs a cast to select one. The two
    // `_add` entries form one set, chosen by the type of the right operand.
    sqbind::ClassDef<P>(vm, "P")
        .constructor<>()
        .constructor<float>()
        .constructor<float, float>()
        .method("v", &P::v)
        .overload("pick", static_cast<const char* (P::*)(int) const>(&P::pick))
        .overload("pick", static_cast<const char* (P::*)(bool) const>(&P::pick))
        .op("_add", &P::plus)
        .op("_add", &P::plusFloat)
        .op("_cmp", &P::cmp);
    // Binds only a constructor of its own; pick, v and `_add` are reached through P, which makes
    // the calls convert the instance pointer to its P part.
    sqbind::ClassDef<LabelledP, P>(vm, "LabelledP", "P").constructor<>();
    sqbind::ClassDef<Unallocatable>(vm, "Unallocatable").constructor<float>();
    sqbind::ClassDef<Q>(vm, "Q").op("_cmp", &Q::less);
}

struct OverloadMachine : sqbindtest::EvalMachine {
    // The base class is complete before this body runs, so m_vm is ready to be bound.
    OverloadMachine() { bindAll(m_vm); }
};

// Scores sum base-class steps; the first exact candidate wins, else the lowest score, a tie at the
// lowest fails.
TEST(SqbindOverload, ScoresChooseTheCandidate) {
    struct Case {
        const char* m_call;
        const char* m_expected;
    };
    // The numbers in the notes are scores in registration order: in firstWins(D()), h1 takes B at
    // two steps and h2 takes A at three.
    const Case cases[] = {
        {"thirdWins(D())", "f3"},                                           // 3, 3, 2
        {"tie(D())", "error: Call of overloaded function is ambiguous"},    // 2, 2
        {"firstWins(D())", "h1"},                                           // 2, 3
        {"exact(D())", "k2"},                                               // 1, 0, (0)
        {"integers(5)", "i1"},                                              // the first integer candidate
        {"integers(5.0)", "i3"},
        {"integers(\"5\")", "error: No match for given arguments"},
        {"integers()", "error: No match for given arguments"},             // nothing for the count
        {"integers(1, 2)", "error: No match for given arguments"},
        {"mixed(\"x\")", "string"},
        {"mixed(D())", "class"},                                            // 2 steps from B
        {"mixed(3)", "error: No match for given arguments"},
        {"P(2.0).pick(1)", "int"},
        {"P(2.0).pick(null)", "bool"},
        {"P(2.0).pick(P())", "error: No match for given arguments"},
        {"LabelledP().pick(1) + (LabelledP() + 1.0).v()", "int5"},
    };
    OverloadMachine first;
    OverloadMachine second; // registries belong to their machine
    // Both machines are bound before either runs a case. With shared sets the second binding would
    // add h1 again, firstWins(D()) would score 2, 3, 2, 3, and the tie at 2 would fail.
    for (OverloadMachine* m : {&first, &second}) {
        for (const Case& c : cases) {
            EXPECT_EQ(m->eval(std::string("print(") + c.m_call + ");"), c.m_expected) << c.m_call;
        }
    }
}

TEST(SqbindOverload, ConstructorsResolveByCountAndType) {
    OverloadMachine m;
    EXPECT_EQ(m.eval("print(P().v() + \" \" + P(1.5).v() + \" \" + P(1.0, 2.0).v());"), "0 1.5 3");
    // Integers do not count as floats here, so the two-float constructor is no match.
    EXPECT_EQ(m.eval("P(1, 2);"), "error: No match for given arguments");
    EXPECT_EQ(m.eval("P(1.0, 2.0, 3.0);"), "error: No match for given arguments");
    EXPECT_EQ(m.eval("try { Unallocatable(1.0); } catch (e) { print(e); }"), "Failed to allocate memory");
    EXPECT_TRUE(m.healthy());
}

TEST(SqbindOverload, OperatorsForwardToTheOverloadSet) {
    OverloadMachine m;
    EXPECT_EQ(m.eval("local a = P(1.0); local b = P(2.0); local c = a + b; print(c.v() + \" \" + (c != a) + \" \" + (a + 2.0).v());"), "3 true 3");
    // The integer 2 is neither a P nor a float, so both `_add` candidates refuse it.
    EXPECT_EQ(m.eval("P(1.0) + 2;"), "error: No match for given arguments");
    EXPECT_EQ(m.eval("print((P(1.0) < P(2.0)) + \" \" + (P(3.0) < P(2.0)));"), "true false");
    // A `_cmp` giving a bool cannot order; the set itself still answers.
    EXPECT_EQ(m.eval("local q = Q(); q < Q();"), "error: _cmp must return an integer");
    // Calling the set by its own name skips the operator's demand for an integer: 0 < 0 is plainly
    // false.
    EXPECT_EQ(m.eval("print(Q().overloaded_cmp(Q()));"), "false");
    // The set takes `this` as an instance of the class only, past any catch.
    EXPECT_EQ(m.eval("try { P.overloaded_add.call(P, P()); } catch (e) { print(\"caught\"); }"),
              "error: GetInstance: Invalid argument type");
    EXPECT_TRUE(m.healthy());
}

} // namespace
