/*
 * Checks calls from the engine into a movie by function name or dotted path. A script defines the
 * functions, call_function passes an array of arguments, and the test reads the result and the
 * trace lines. Whatever a call does, found or not, the environment's stack must come back to its
 * earlier depth.
 */
#include "SwfTestSupport.h"

#include "kz/swf/as_object.h"
#include "kz/swf/native_table.h"

namespace gameswf::test {
namespace {

// Globals, since the native is a plain function and has no other place to leave what it saw.
std::vector<std::string> g_args;
std::string g_top;

void record_arguments(const fn_call& call)
{
    g_args.clear();
    for (int i = 0; i < call.nargs; ++i)
        g_args.push_back(call.arg(i).to_string());
    g_top = call.env->top().to_string();
    call.result->set_string("done");
}

// The nested objects are built from the inside out: the first InitObject wraps the function under
// getMenuStates, the second wraps that object under execute, and SetVariable stores the result as
// MenuManager.
const char* kMovie = R"(
DefineFunction "rootFunction" "a" "b" {
  Push "root:", "a"
  GetVariable
  Add2
  Push "b"
  GetVariable
  Add2
  Trace
  Push "this"
  GetVariable
  Push "_root"
  GetVariable
  StrictEquals
  Trace
  Push "kept"
  Return
}
Push "MenuManager", "execute", "getMenuStates"
DefineFunction "" "x" {
  Push "states:", "x"
  GetVariable
  Add2
  Return
}
Push 1
InitObject
Push 1
InitObject
SetVariable
)";

TEST(SwfCallByPath, MemberOfTheRootDottedPathAndMissingPath)
{
    movie_fixture f;
    ASSERT_TRUE(f.run(kMovie));
    as_environment* env = f.movie->get_environment();
    const int depth = env->size();

    const as_value args[] = {as_value("A"), as_value(2)};
    const as_value result = f.movie->call_function("rootFunction", args, 2);
    // The second trace line shows that a function found on the root runs with the root as its
    // this.
    EXPECT_EQ(f.joined(), "root:A2|true");
    EXPECT_EQ(result.to_string(), "kept");
    EXPECT_EQ(env->size(), depth);

    const as_value one[] = {as_value("open")};
    EXPECT_EQ(f.movie->call_function("MenuManager.execute.getMenuStates", one, 1).to_string(), "states:open");
    EXPECT_EQ(env->size(), depth);

    f.traces.clear();
    // Counted before the failing calls, because a path that leads nowhere must not create objects
    // on the way.
    const int objects = f.owner->object_count();
    EXPECT_TRUE(f.movie->call_function("MenuManager.execute.missing", one, 1).is_undefined());
    EXPECT_TRUE(f.movie->call_function("NoSuchThing", nullptr, 0).is_undefined());
    EXPECT_TRUE(f.traces.empty());
    EXPECT_EQ(env->size(), depth);
    EXPECT_EQ(f.owner->object_count(), objects);
}

TEST(SwfCallByPath, ArgumentZeroIsOnTopAndTheResultIsACopy)
{
    movie_fixture f;
    f.movie->get_root_object()->set_member("record", f.owner->native_value(record_arguments));
    const as_value args[] = {as_value("first"), as_value("second"), as_value(3)};
    const as_value result = f.movie->call_function("record", args, 3);
    EXPECT_EQ(g_args, (std::vector<std::string>{"first", "second", "3"}));
    // The arguments lie in reverse, so the first of them is the one on top of the stack.
    EXPECT_EQ(g_top, "first");
    EXPECT_EQ(result.to_string(), "done");
    EXPECT_EQ(f.movie->get_environment()->size(), 0);

    // A function that leaves values on the stack: they go, and the arguments with them.
    ASSERT_TRUE(f.run("DefineFunction \"leaky\" {\n  Push 1, 2, 3\n  Push \"r\"\n  Return\n}"));
    EXPECT_EQ(f.movie->call_function("leaky", args, 3).to_string(), "r");
    EXPECT_EQ(f.movie->get_environment()->size(), 0);

    // An object result stays alive in the caller's copy through collection.
    ASSERT_TRUE(f.run("DefineFunction \"make\" {\n  Push \"v\", 42, 1\n  InitObject\n  Return\n}"));
    // The script stores the new object nowhere, so this value alone keeps it through the
    // collection.
    const as_value made = f.movie->call_function("make", nullptr, 0);
    f.owner->collect_garbage();
    as_value v;
    ASSERT_TRUE(made.to_object() != nullptr && made.to_object()->get_member("v", &v));
    EXPECT_EQ(v.to_number(), 42.0f);
}

} // namespace
} // namespace gameswf::test
