/*
 * Checks how native functions are registered, found and called from script, and which table wins
 * when several know a name. The natives record their call or return a fixed text, so that a test
 * can tell which of them ran. The native table is shared by all players and outlives them, so the
 * tests that add names to it remove them again at their end.
 */
#include "SwfTestSupport.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_function.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/native_table.h"

#include <atomic>
#include <thread>

namespace gameswf::test {
namespace {

// What the last native saw of its call.
struct seen_call {
    std::string top;
    std::string below_top;
    bool below_is_object = false;
    int nargs = 0;
    std::string args;
};
seen_call g_seen;

void record_call(const fn_call& call)
{
    // Starts from an empty record, because the argument text is built by appending.
    g_seen = seen_call();
    const int top = call.env->get_top_index();
    // Indexes count from the bottom of the stack, so the top index gives the called name and the
    // one below it the object, for a method call.
    g_seen.top = call.env->bottom(top).to_string();
    g_seen.below_top = call.env->bottom(top - 1).to_string();
    g_seen.below_is_object = call.env->bottom(top - 1).is_object();
    g_seen.nargs = call.nargs;
    for (int i = 0; i < call.nargs; ++i)
        g_seen.args += (i > 0 ? "," : "") + call.arg(i).to_string();
    call.result->set_string("native");
}

void other_native(const fn_call& call)
{
    call.result->set_string("other");
}

void builtin_answer(const fn_call& call)
{
    call.result->set_string("builtin");
}

TEST(SwfNativeTable, CalledNameOnTopWithTheObjectBelowForMethods)
{
    // Registered in one spelling and called in another: lookup ignores case, while the stack shows
    // the name as the script wrote it.
    native_table::add("recordCall", record_call);
    movie_fixture f;
    // A function call: recordCall(1, "b").
    ASSERT_TRUE(f.run(R"(
Push "b", 1, 2, "RECORDCALL"
CallFunction
Trace
)"));
    EXPECT_EQ(f.joined(), "native");
    EXPECT_EQ(g_seen.top, "RECORDCALL");
    EXPECT_EQ(g_seen.nargs, 2);
    // Arguments are pushed last first with their count on top of them, so the script's "b", 1, 2
    // arrives as 1,b with two arguments.
    EXPECT_EQ(g_seen.args, "1,b");

    // A method call on an object: o.recordCall("x") finds the native table after the object's
    // own members and builtins only for clips; plain objects reach it as a variable, so call it
    // through a member that holds it.
    ASSERT_TRUE(f.run(R"(
Push "o", 0, "Object"
NewObject
DefineLocal
Push "o"
GetVariable
Push "rc", "recordCall"
GetVariable
SetMember
Push "x", 1, "o"
GetVariable
Push "rc"
CallMethod
Pop
)"));
    EXPECT_EQ(g_seen.top, "rc");
    EXPECT_TRUE(g_seen.below_is_object);
    EXPECT_EQ(g_seen.nargs, 1);
    EXPECT_EQ(g_seen.args, "x");
    native_table::remove("recordCall");
}

// A clip stand-in: own members, then table 1, then the native table.
class clip_stand_in : public as_object {
public:
    explicit clip_stand_in(player* owner) : as_object(owner) {}
    bool is_clip() const override { return true; }
    const char* type_name() const override { return "movieclip"; }
    bool get_member(std::string_view name, as_value* out) override
    {
        // The order of these lookups is the precedence under test: a member set on the clip hides
        // a builtin, and a builtin hides a registered native of the same name.
        if (get_member_default(name, out))
            return true;
        as_c_function_ptr native = builtin_tables::find(BUILTIN_CLIP, name);
        if (native == nullptr)
            native = native_table::find(name);
        if (native == nullptr)
            return false;
        *out = get_player()->native_value(native);
        return true;
    }
};

// Puts the same name in both tables, so that plain objects and clips can be compared on it.
void install_probe()
{
    builtin_tables::add(BUILTIN_OBJECT, "probe", builtin_answer);
    builtin_tables::add(BUILTIN_CLIP, "probe", builtin_answer);
}

TEST(SwfNativeTable, BuiltinTablePrecedence)
{
    // Registered before the fixture creates its player, since the player must already know these
    // builtins when the objects are made.
    builtin_tables::register_installer(install_probe);
    movie_fixture f;
    as_object* object = f.owner->create_object();
    object->set_member("probe", as_value("own"));
    as_value out;
    ASSERT_TRUE(object->get_member("PROBE", &out));
    // The own member is present but the table answers first for a plain object, so the call gives
    // builtin instead of the text own.
    EXPECT_EQ(f.owner->call_method(out, as_value(object)).to_string(), "builtin");

    // Function objects answer table 0 first too.
    as_value function;
    f.movie->get_global()->get_member("trace", &function);
    function.to_object()->set_member("probe", as_value("own"));
    ASSERT_TRUE(function.to_object()->get_member("probe", &out));
    EXPECT_TRUE(out.is_function());

    // A clip finds its own members first, then its table.
    clip_stand_in* clip = new clip_stand_in(f.owner.get());
    // Holds a reference to the clip for the rest of the test.
    const as_value clip_value(clip);
    EXPECT_STREQ(clip_value.type_name(), "movieclip");
    ASSERT_TRUE(clip->get_member("probe", &out));
    EXPECT_TRUE(out.is_function());
    clip->set_member("probe", as_value("own"));
    ASSERT_TRUE(clip->get_member("probe", &out));
    EXPECT_EQ(out.to_string(), "own");
}

TEST(SwfNativeTable, SameFunctionChangesNothingAndTheTableOutlivesPlayers)
{
    native_table::add("sameName", record_call);
    const auto version = native_table::version();
    // Names that differ only in case are one entry. Storing the function it already has leaves the
    // version as it was; storing a different one must change it.
    native_table::add("SAMENAME", record_call);
    EXPECT_EQ(native_table::version(), version);
    native_table::add("sameName", other_native);
    EXPECT_NE(native_table::version(), version);
    EXPECT_EQ(native_table::find("samename"), other_native);

    // Two players in turn, to show that the registration does not go away with the first.
    for (int round = 0; round < 2; ++round) {
        movie_fixture f;
        ASSERT_TRUE(f.run("Push 0, \"sameName\"\nCallFunction\nTrace\n"));
        EXPECT_EQ(f.joined(), "other");
    }
    native_table::remove("sameName");
    EXPECT_EQ(native_table::find("sameName"), nullptr);
    movie_fixture f;
    // Calling a name that nothing answers is no error for the script: it runs on and gets
    // undefined.
    ASSERT_TRUE(f.run("Push 0, \"sameName\"\nCallFunction\nTypeOf\nTrace\n"));
    EXPECT_EQ(f.joined(), "undefined");
}

TEST(SwfNativeTable, RegistrationFromAnotherThreadWhileAMovieCallsNatives)
{
    native_table::add("busyNative", other_native);
    movie_fixture f;
    std::atomic<bool> stop{false};
    std::thread registrar([&stop] {
        for (int i = 0; !stop.load(); ++i) {
            // Each name is added at step i and removed 25 steps later, so about 25 extra names
            // exist at a time and the table keeps changing while the movie looks up its own
            // native.
            native_table::add("extra" + std::to_string(i % 50), i % 2 ? other_native : builtin_answer);
            native_table::remove("extra" + std::to_string((i + 25) % 50));
        }
    });
    // The final trace of n shows that all 20000 rounds ran and none of the calls upset the loop.
    ASSERT_TRUE(f.run(R"(
Push "n", 0
DefineLocal
loop:
Push 0, "busyNative"
CallFunction
Pop
Push "n", "n"
GetVariable
Increment
SetVariable
Push "n"
GetVariable
Push 20000
Less2
If loop
Push "n"
GetVariable
Trace
)"));
    stop = true;
    registrar.join();
    EXPECT_EQ(f.joined(), "20000");
    // The thread may have stopped at any step, so every name it could have left is removed.
    for (int i = 0; i < 50; ++i)
        native_table::remove("extra" + std::to_string(i));
    native_table::remove("busyNative");
}

TEST(SwfNativeTable, FunctionsAreNamedByTheirFirstStore)
{
    movie_fixture f;
    // Stores an unnamed function under easeOutQuad and then under second, and a named one under
    // other. The first store names the unnamed function and later ones do not rename it; a
    // function with a name of its own keeps it.
    ASSERT_TRUE(f.run(R"(
Push "t", 0, "Object"
NewObject
DefineLocal
Push "t"
GetVariable
Push "easeOutQuad"
DefineFunction "" "t" {
}
SetMember
Push "t"
GetVariable
Push "second", "t"
GetVariable
Push "easeOutQuad"
GetMember
SetMember
DefineFunction "named" {
}
Push "t"
GetVariable
Push "other", "named"
GetVariable
SetMember
)"));
    as_value table;
    ASSERT_TRUE(f.movie->get_root_object()->get_member("t", &table));
    as_value first, second, named;
    table.to_object()->get_member("second", &second);
    table.to_object()->get_member("other", &named);
    ASSERT_TRUE(second.is_function());
    EXPECT_EQ(second.to_function()->name(), "easeOutQuad");
    EXPECT_EQ(named.to_function()->name(), "named");
}

} // namespace
} // namespace gameswf::test
