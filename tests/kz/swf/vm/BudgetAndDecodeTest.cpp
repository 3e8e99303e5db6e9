/*
 * Checks what happens when script runs out of a budget and when action bytes are malformed. The
 * budget tests run programs that loop, recurse or fill the stack, then look at the log, the abort
 * count or the stack left behind, and several run a further program in the same fixture to show
 * that the movie can still be used. The decode test hands blocks straight to the decoder without
 * running them.
 */
#include "../SwfTestSupport.h"

namespace gameswf::test {
namespace {

TEST(SwfBudgets, EndlessLoopIsAbortedAfterTheActionBudgetAndThePlayerStaysUsable)
{
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    // Push "before" takes 11 bytes and Trace 1, so the Jump sits at offset 12, which the log line
    // has to give. The loop pushes nothing, so it ends on the action count and not on the stack
    // limit.
    EXPECT_FALSE(f.run("Push \"before\"\nTrace\nloop:\nJump loop"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "script aborted: action budget exceeded in block 'test' at offset 12");
    EXPECT_EQ(f.owner->aborted_entries(), 1);
    EXPECT_EQ(f.movie->get_environment()->size(), 0);
    EXPECT_TRUE(f.run("Push \"after\"\nTrace"));
    EXPECT_EQ(f.joined(), "before|after");
}

TEST(SwfBudgets, RecursionDeeperThanTheBudgetIsAborted)
{
    const char* define = "DefineFunction \"down\" \"n\" {\n  Push \"n\"\n  GetVariable\n  Push 1\n  Less2\n  If done\n"
                         "  Push \"n\"\n  GetVariable\n  Decrement\n  Push 1, \"down\"\n  CallFunction\n  Pop\ndone:\n}\n";
    // Calls from the top: 256 deep is allowed, 257 is not.
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    // down calls itself until its argument is below 1, so 255 gives the calls 255 to 0, which are
    // 256 deep, and 256 gives 257. Arguments go on the stack first, then their count, then the
    // name.
    EXPECT_TRUE(f.run(std::string(define) + "Push 255, 1, \"down\"\nCallFunction\nPop\nPush \"ok\"\nTrace"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(f.run(std::string(define) + "Push 256, 1, \"down\"\nCallFunction\nPop\nPush \"not reached\"\nTrace"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("recursion budget exceeded in block 'test'"), std::string::npos) << log.lines()[0];
    EXPECT_TRUE(f.run("Push \"after\"\nTrace"));
    EXPECT_EQ(f.joined(), "ok|after");
}

TEST(SwfBudgets, DeepRecursionThroughANativeCountsToo)
{
    // f calls itself through Function.call, a native: each level is two calls deep.
    movie_fixture f;
    log_capture log;
    EXPECT_FALSE(f.run("DefineFunction \"f\" {\n  Push null, 1, \"f\"\n  GetVariable\n  Push \"call\"\n  CallMethod\n}\nPush 0, \"f\"\nCallFunction"));
    EXPECT_EQ(f.owner->aborted_entries(), 1);
    // The depth has to be wound back through the native calls too, or later runs would start with
    // part of the budget used up.
    EXPECT_EQ(f.owner->call_depth(), 0);
}

TEST(SwfBudgets, NestingWithoutCallsCountsAsRecursion)
{
    // An array that holds itself, converted to text; With bodies nested deeper than the budget.
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    // SetMember stores the array as its own element 0, so turning it into text for Trace would go
    // on for ever without a script call.
    EXPECT_FALSE(f.run("Push 0\nInitArray\nStoreRegister 0\nPush 0, r:0\nSetMember\nPush r:0\nTrace"));
    std::string nested;
    for (int i = 0; i < 300; ++i)
        nested += "Push 0\nInitObject\nWith {\n";
    nested += "Push \"deep\"\nTrace\n";
    for (int i = 0; i < 300; ++i)
        nested += "}\n";
    EXPECT_FALSE(f.run(nested));
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("recursion budget"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[1].find("recursion budget"), std::string::npos) << log.lines()[1];
    EXPECT_TRUE(f.traces.empty());
}

TEST(SwfBudgets, NativesReadArgumentsAfterScriptGrewTheStack)
{
    // The name's toString runs script that grows the stack (and moves it) while watch reads its
    // other arguments.
    movie_fixture f;
    // A call of grow loops 500 times and leaves 8 values a pass, 4000 in all, before it returns
    // "w". The callback lies on the same stack as an argument of watch, and it has to be read
    // intact for the last SetMember to trace "watched 5".
    ASSERT_TRUE(f.run(R"(
DefineFunction "grow" {
  Push "i", 0
  DefineLocal
loop:
  Push 1, 2, 3, 4, 5, 6, 7, 8
  Push "i", "i"
  GetVariable
  Increment
  SetVariable
  Push "i"
  GetVariable
  Push 500
  Less2
  If loop
  Push "w"
  Return
}
DefineFunction "onChange" "p" "old" "v" {
  Push "watched ", "v"
  GetVariable
  Add2
  Trace
  Push "v"
  GetVariable
  Return
}
Push "name", "toString", "grow"
GetVariable
Push 1
InitObject
SetVariable
Push "o", 0
InitObject
SetVariable
Push "onChange"
GetVariable
Push "name"
GetVariable
Push 2, "o"
GetVariable
Push "watch"
CallMethod
Trace
Push "o"
GetVariable
Push "w", 5
SetMember
)"));
    EXPECT_EQ(f.joined(), "true|watched 5");
}

TEST(SwfBudgets, StackBudgetAbortsAndTheStackIsRestored)
{
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    EXPECT_FALSE(f.run("loop:\nPush 1\nJump loop"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("stack budget exceeded"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(f.movie->get_environment()->size(), 0);
    EXPECT_TRUE(f.run("Push \"after\"\nTrace"));
    EXPECT_EQ(f.joined(), "after");
}

TEST(SwfBudgets, HugeAllocationsFailTheActionWithALogLine)
{
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    // Both requests fail softly: the run still succeeds, each length reads back as 0 and each
    // leaves one log line. Unlike after a budget abort, the actions that follow go on.
    EXPECT_TRUE(f.run("Push 1e9, 1, \"Array\"\nNewObject\nPush \"length\"\nGetMember\nTrace\n"
                      "Push \"a\", 0\nInitArray\nSetVariable\nPush \"a\"\nGetVariable\nPush \"length\", 5e8\nSetMember\n"
                      "Push \"a\"\nGetVariable\nPush \"length\"\nGetMember\nTrace"));
    EXPECT_EQ(f.joined(), "0|0");
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(SwfDecode, BadBlocksAreRefusedWithOneLogLine)
{
    // Assembling these sources is asserted to succeed, so the refusal comes from the decoder.
    // Several rows are one step past a limit: c:1 with one constant, StoreRegister 4 with global
    // registers 0 to 3, r:2 in a function that has 2 registers.
    const struct {
        const char* name;
        const char* source;
    } rows[] = {
        {"jump past the end", ".bytes 99 02 00 10 00"},
        {"jump before the start", ".bytes 99 02 00 f0 ff"},
        {"jump into a record", ".bytes 99 02 00 01 00\nPush \"abc\""},
        {"truncated record", ".bytes 96 05 00 00"},
        {"truncated length", ".bytes 96 05"},
        {"truncated text", ".bytes 96 02 00 00 41"},
        {"truncated push number", ".bytes 96 03 00 01 00 00"},
        {"constant index out of range", "ConstantPool \"a\"\nPush c:1"},
        {"constant without a pool", "Push c:0"},
        {"global register out of range", "StoreRegister 4"},
        {"pushed register out of range", "Push r:9"},
        {"function register out of range", "DefineFunction2 \"f\" 2 0 {\n  Push r:2\n}"},
        {"parameter register out of range", "DefineFunction2 \"f\" 2 0 \"a\":5 {\n}"},
        {"function longer than the block", ".bytes 9b 05 00 00 00 00 ff 00"},
        {"With longer than the block", ".bytes 94 02 00 ff 00"},
        {"record crossing its function body", ".bytes 9b 05 00 00 00 00 02 00 96 03 00 05 01"},
        {"jump out of a function body", "DefineFunction \"f\" {\n  Jump out\n}\nPush 1\nout:"},
        {"Try", ".bytes 8f 00 00"},
        {"Throw", "Push 1\nThrow"},
        {"unknown action", ".bytes 01"},
        {"unknown record", ".bytes 80 00 00"},
        {"unknown push type", ".bytes 96 01 00 0a"},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembler::assemble(row.source, bytes, error)) << row.name << ": " << error;
        log_capture log;
        log.lines().clear();
        EXPECT_EQ(action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "bad"), nullptr) << row.name;
        ASSERT_EQ(log.lines().size(), 1u) << row.name;
        EXPECT_EQ(log.lines()[0].rfind("action block 'bad' not run: ", 0), 0u) << log.lines()[0];
    }
    // The edges that are allowed: a jump to the block's end and to its own start.
    for (const char* good : {"Jump end\nPush 1\nend:", "start:\nPush 0\nIf start", "DefineFunction \"f\" {\n  Jump out\nout:\n}\nPush 1"}) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembler::assemble(good, bytes, error)) << error;
        // The last source jumps to the end of its function's body, with code following it. The
        // refused row above differs in that its target lies one record further, outside the body.
        EXPECT_NE(action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "good"), nullptr) << good;
    }
}

} // namespace
} // namespace gameswf::test
