/*
 * Checks which objects the collector frees and when a movie's intervals run. Each collector test
 * collects once to get a steady count, builds objects, and compares later counts with that start.
 * Values held by the test keep their objects alive until they are cleared.
 */
#include "SwfTestSupport.h"

#include "kz/swf/as_array.h"

namespace gameswf::test {
namespace {

TEST(SwfCollector, CyclesOfClosuresAndPrototypesAreFreed)
{
    movie_fixture f;
    f.owner->collect_garbage();
    const int start = f.owner->object_count();
    // Builds three kinds of cycle: o refers to itself through self, the closure f keeps the scope
    // in which o lives, and c is an instance of a class defined in that same scope. Only keep
    // holds them once make is deleted.
    ASSERT_TRUE(f.run(R"(
DefineFunction "make" {
  Push "o", 0, "Object"
  NewObject
  DefineLocal
  Push "o"
  GetVariable
  Push "self", "o"
  GetVariable
  SetMember
  Push "o"
  GetVariable
  Push "f"
  DefineFunction "" {
    Push "o"
    GetVariable
    Return
  }
  SetMember
  DefineFunction "C" {
  }
  Push "o"
  GetVariable
  Push "c", 0, "C"
  NewObject
  SetMember
  Push "o"
  GetVariable
  Return
}
Push "keep", 0, "make"
CallFunction
SetVariable
Push "make"
Delete2
Pop
)"));
    f.owner->collect_garbage();
    const int held = f.owner->object_count();
    EXPECT_GT(held, start);
    // Walks through the closure, then self, then c, to show that the earlier collection freed
    // nothing in use. Deleting keep afterwards cuts the last hold.
    ASSERT_TRUE(f.run("Push 0, \"keep.f\"\nCallFunction\nPush \"self\"\nGetMember\nPush \"c\"\nGetMember\nTypeOf\nTrace\nPush \"keep\"\nDelete2\nPop"));
    EXPECT_EQ(f.joined(), "object");
    EXPECT_GT(f.owner->collect_garbage(), 0);
    EXPECT_EQ(f.owner->object_count(), start);
}

TEST(SwfCollector, AnObjectTheEngineHoldsSurvivesUntilReleased)
{
    movie_fixture f;
    f.owner->collect_garbage();
    const int start = f.owner->object_count();
    as_value held(f.owner->create_object());
    EXPECT_EQ(f.owner->object_count(), start + 1);
    held.to_object()->set_member("inner", as_value(f.owner->create_array()));
    as_value copy = held;
    EXPECT_EQ(f.owner->object_count(), start + 2);
    EXPECT_EQ(f.owner->collect_garbage(), 0);
    EXPECT_EQ(f.owner->object_count(), start + 2);
    as_value inner;
    EXPECT_TRUE(held.to_object()->get_member("inner", &inner));
    // Cleared so that the array is held by its object alone and goes together with it.
    inner = as_value();
    held = as_value();
    f.owner->collect_garbage();
    EXPECT_EQ(f.owner->object_count(), start + 2);
    copy = as_value();
    EXPECT_EQ(f.owner->collect_garbage(), 2);
    EXPECT_EQ(f.owner->object_count(), start);
}

TEST(SwfCollector, AdvanceCollectsAndRunsIntervalsOnTheMovieClock)
{
    movie_fixture f;
    ASSERT_TRUE(f.run(R"(
DefineFunction "tick" {
  Push 0, "getTimer"
  CallFunction
  Trace
}
Push "id", 100, "tick"
GetVariable
Push 2, "setInterval"
CallFunction
SetVariable
)"));
    // Each step is 62.5 ms, so the clock reads 62.5, 125, 187.5 and 250. The 100 ms interval fires
    // at the first step past its due time, hence 125 and 250.
    for (int i = 0; i < 4; ++i)
        f.movie->advance(0.0625f);
    ASSERT_TRUE(f.run("Push \"id\"\nGetVariable\nPush 1, \"clearInterval\"\nCallFunction\nPop"));
    f.movie->advance(1.0f);
    EXPECT_EQ(f.joined(), "125|250");
}

} // namespace
} // namespace gameswf::test
