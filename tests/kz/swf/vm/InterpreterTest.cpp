/*
 * Runs small assembled programs through the interpreter and compares what they trace with the
 * expected text. Most tests are tables of rows that expect_rows runs one by one, where a program
 * shows the value an action left by tracing it. Left operands are pushed before right ones, while
 * calls take their first argument from the top, so argument lists appear in reverse in the
 * sources. The last test builds its programs from operand pairs and gets the answers from an
 * outside float32 oracle.
 */
#include "../SwfTestSupport.h"

#include "kz/swf/as_array.h"

namespace gameswf::test {
namespace {

struct program_row {
    const char* name;
    const char* program;
    const char* trace; // the trace lines joined with '|'
};

// A new fixture for each row keeps variables, registers and changed prototypes from reaching the
// next one. Both checks are EXPECT and name the row, so one bad row does not hide the rest.
void expect_rows(const std::vector<program_row>& rows)
{
    for (const program_row& row : rows) {
        movie_fixture f;
        EXPECT_TRUE(f.run(row.program)) << row.name;
        EXPECT_EQ(f.joined(), row.trace) << row.name;
    }
}

TEST(SwfInterpreter, StackActions)
{
    // Trace pops, so values come out in the reverse of the order they were pushed. StackSwap on 1,
    // 2 leaves 1 on top and gives 1|2. StoreRegister keeps its value on the stack, which is why a
    // Pop comes before r:3 is pushed. Popping an empty stack gives undefined and the program
    // carries on.
    expect_rows({
        {"push kinds", "Push \"a\", 1.5, 7, null, undefined, true, d:2.5, f:-0.25\nTrace\nTrace\nTrace\nTrace\nTrace\nTrace\nTrace\nTrace",
         "-0.25|2.5|true|undefined|null|7|1.5|a"},
        {"constant pool", "ConstantPool \"x\" \"y\"\nPush c:1, c:0\nTrace\nTrace", "x|y"},
        {"swap", "Push 1, 2\nStackSwap\nTrace\nTrace", "1|2"},
        {"duplicate", "Push \"d\"\nPushDuplicate\nAdd2\nTrace", "dd"},
        {"register", "Push 5\nStoreRegister 3\nPop\nPush r:3\nTrace", "5"},
        {"underflow pops undefined", "Pop\nTrace\nPush \"ok\"\nTrace", "undefined|ok"},
    });
}

// Numbers are float32, which explains some odd-looking results. 16777217 is one above 2 to the
// 24th and rounds to 16777216. The int32 maximum rounds to 2147483648 and is printed as
// 2147483600, which reads back to the same float.
TEST(SwfInterpreter, ArithmeticActions)
{
    // Push 5, 7 and Subtract is 5 - 7 = -2, and a remainder takes the sign of the left side, so -7
    // by 3 gives -1. Add turns text into numbers, while Add2 joins "1" and 2 as text. ToInteger
    // cuts off the fraction, gives 0 for NaN and stops at the int32 limit for 1e12.
    expect_rows({
        {"Add is numeric", "Push \"1\", \"2\"\nAdd\nTrace", "3"},
        {"Add2 joins text", "Push \"1\", 2\nAdd2\nTrace", "12"},
        {"Add2 adds numbers", "Push true, 2\nAdd2\nTrace", "3"},
        {"Subtract", "Push 5, 7\nSubtract\nTrace", "-2"},
        {"Multiply", "Push 1.5, 4\nMultiply\nTrace", "6"},
        {"Divide by zero", "Push 1, 0\nDivide\nTrace\nPush 0, 0\nDivide\nTrace", "Infinity|NaN"},
        {"Modulo", "Push 7, 3\nModulo\nTrace\nPush -7, 3\nModulo\nTrace", "1|-1"},
        {"Increment Decrement", "Push 1\nIncrement\nTrace\nPush \"x\"\nDecrement\nTrace", "2|-1"},
        {"ToInteger", "Push -2.7\nToInteger\nTrace\nPush nan\nToInteger\nTrace\nPush 1e12\nToInteger\nTrace", "-2|0|2147483600"},
        {"ToNumber ToString", "Push \"12\"\nToNumber\nTrace\nPush undefined\nToNumber\nTrace\nPush 1.5\nToString\nTypeOf\nTrace", "12|NaN|string"},
        {"float32 precision", "Push i:16777217\nTrace\nPush 16777216, 1\nAdd2\nTrace", "16777216|16777216"},
    });
}

TEST(SwfInterpreter, LogicAndComparisonActions)
{
    // Equals and Less compare as numbers, while Equals2 and Less2 look at the types first. So "10"
    // is less than "9" for Less2, which compares the texts, but not for Less. A NaN makes Less2
    // give undefined rather than false, and in Equals2 it differs even from itself. null equals
    // undefined but not 0.
    expect_rows({
        {"Not And Or", "Push 0\nNot\nTrace\nPush 1, 0\nAnd\nTrace\nPush 1, 0\nOr\nTrace", "true|false|true"},
        {"Equals is numeric", "Push \"1.0\", 1\nEquals\nTrace", "true"},
        {"Equals2", "Push null, undefined\nEquals2\nTrace\nPush \"1\", 1\nEquals2\nTrace\nPush nan, nan\nEquals2\nTrace\nPush 0, null\nEquals2\nTrace",
         "true|true|false|false"},
        {"StrictEquals", "Push \"1\", 1\nStrictEquals\nTrace\nPush 1, 1\nStrictEquals\nTrace", "false|true"},
        {"Less2", "Push 1, 2\nLess2\nTrace\nPush \"10\", \"9\"\nLess2\nTrace\nPush nan, 1\nLess2\nTrace", "true|true|undefined"},
        {"Less is numeric", "Push \"10\", \"9\"\nLess\nTrace", "false"},
        {"Greater", "Push 3, 2\nGreater\nTrace\nPush \"a\", \"b\"\nGreater\nTrace", "true|false"},
        {"string comparisons", "Push \"a\", \"a\"\nStringEquals\nTrace\nPush \"a\", \"b\"\nStringLess\nTrace\nPush \"a\", \"b\"\nStringGreater\nTrace",
         "true|true|false"},
    });
}

TEST(SwfInterpreter, StringActionsCountUtf16Units)
{
    // Positions count from 1: extracting 3 from 2 in "abcdef" gives bcd. A count of -1 takes the
    // rest of the text, and a start of -1e10 is brought up to the beginning. Text is written as
    // UTF-8 but measured in UTF-16 units, so the two-byte letter counts once and the four-byte
    // character counts as 2, its surrogate pair.
    expect_rows({
        {"StringAdd", "Push \"ab\", 1\nStringAdd\nTrace", "ab1"},
        {"StringLength", "Push \"h\\xc3\\xa9llo\"\nStringLength\nTrace\nPush \"\\xf0\\x9f\\x98\\x80\"\nMBStringLength\nTrace", "5|2"},
        {"StringExtract", "Push \"abcdef\", 2, 3\nStringExtract\nTrace\nPush \"abc\", 2, -1\nMBStringExtract\nTrace\nPush \"abc\", -1e10, 2\nStringExtract\nTrace", "bcd|bc|ab"},
        {"character codes", "Push \"A\"\nCharToAscii\nTrace\nPush 66\nAsciiToChar\nTrace\nPush 233\nMBAsciiToChar\nMBCharToAscii\nTrace", "65|B|233"},
    });
}

TEST(SwfInterpreter, BitActionsTruncateToInt32)
{
    // The shift count uses its low five bits, so 33 shifts 1 by one place and gives 2. BitURShift
    // fills with zeros: -1 by 28 leaves four bits, 15. Operands beyond int32 are held at its
    // limits; 1e10 wrapped round would be 1410065408 instead.
    expect_rows({
        {"and or xor", "Push 12, 10\nBitAnd\nTrace\nPush 12, 10\nBitOr\nTrace\nPush 12, 10\nBitXor\nTrace", "8|14|6"},
        {"shifts", "Push 1, 31\nBitLShift\nTrace\nPush -8, 1\nBitRShift\nTrace\nPush -1, 28\nBitURShift\nTrace\nPush 1, 33\nBitLShift\nTrace",
         "-2147483600|-4|15|2"},
        {"NaN gives 0", "Push nan, -1\nBitAnd\nTrace", "0"},
        {"out of range saturates", "Push 1e10, 0\nBitOr\nTrace\nPush -1e10, 0\nBitOr\nTrace", "2147483600|-2147483600"},
    });
}

TEST(SwfInterpreter, VariableActions)
{
    // Names ignore letter case, so v is read back as V, and a path may be written with dots or
    // with slash and colon. SetVariable inside a function outlives the call, unlike DefineLocal.
    // DefineLocal2 declares a name without resetting it, so k stays 4. Delete tells whether
    // something was removed: true the first time for m, false the second.
    expect_rows({
        {"set and get", "Push \"v\", 3\nSetVariable\nPush \"V\"\nGetVariable\nTrace", "3"},
        {"dotted and slash paths",
         "Push \"o\", \"a\", 0, \"Object\"\nNewObject\nPush 1\nInitObject\nSetVariable\n"
         "Push \"o.a.x\", 5\nSetVariable\nPush \"o.a.x\"\nGetVariable\nTrace\nPush \"/o:a\"\nGetVariable\nTypeOf\nTrace",
         "5|object"},
        {"a missing variable is undefined", "Push \"nothing.here\"\nGetVariable\nTrace", "undefined"},
        {"locals stay in the function",
         "DefineFunction \"f\" {\n  Push \"loc\", 1\n  DefineLocal\n  Push \"glob\", 2\n  SetVariable\n}\nPush 0, \"f\"\nCallFunction\nPop\n"
         "Push \"loc\"\nGetVariable\nTrace\nPush \"glob\"\nGetVariable\nTrace",
         "undefined|2"},
        {"DefineLocal2 keeps a value", "Push \"k\", 4\nDefineLocal\nPush \"k\"\nDefineLocal2\nPush \"k\"\nGetVariable\nTrace", "4"},
        {"Delete2 and Delete",
         "Push \"v\", 1\nSetVariable\nPush \"v\"\nDelete2\nTrace\nPush \"v\"\nGetVariable\nTrace\n"
         "Push \"w\", 0, \"Object\"\nNewObject\nDefineLocal\nPush \"w\"\nGetVariable\nPush \"m\", 1\nSetMember\nPush \"w\"\nGetVariable\nPush \"m\"\nDelete\nTrace\nPush \"w\"\nGetVariable\nPush \"m\"\nDelete\nTrace",
         "true|undefined|true|false"},
        {"_global is found last", "Push \"_global\"\nGetVariable\nPush \"g\", 9\nSetMember\nPush \"g\"\nGetVariable\nTrace", "9"},
    });
}

// InitObject and InitArray take a count from the top and then the entries, so Push 3, 2, 1, 3
// builds 1,2,3. InstanceOf wants the object below the constructor, while CastOp wants the
// constructor below the object and gives null when the object is not an instance. The last row
// fills M0 to M11 and deletes five of them, so M9 has to be found in spite of the gaps.
TEST(SwfInterpreter, ObjectActions)
{
    // Enumerate2 leaves a null under the names, which ends the loop; StoreRegister keeps a copy
    // because the comparison uses up the name. In the Extends row super is in r:2, and calling it
    // with an undefined method name runs A's constructor, which stores the 7 of "hi 7". In the
    // __proto__ row the second assignment would close a loop between p and o, so p has to keep
    // Object.prototype.
    expect_rows({
        {"InitObject keeps the written order",
         "Push \"a\", 1, \"b\", 2, \"c\", 3, 3\nInitObject\nEnumerate2\nnext:\nStoreRegister 0\nPush null\nEquals2\nIf done\nPush r:0\nTrace\nJump next\ndone:",
         "a|b|c"},
        {"InitArray and members", "Push 3, 2, 1, 3\nInitArray\nStoreRegister 0\nPush \"length\"\nGetMember\nTrace\nPush r:0, 0\nGetMember\nTrace\nPush r:0\nTrace", "3|1|1,2,3"},
        {"Enumerate by name", "Push \"o\", \"x\", 1, 1\nInitObject\nSetVariable\nPush \"o\"\nEnumerate\nStoreRegister 0\nPush null\nEquals2\nNot\nTrace", "true"},
        {"TypeOf", "Push 0\nInitArray\nTypeOf\nTrace\nDefineFunction \"\" {\n}\nTypeOf\nTrace\nPush null\nTypeOf\nTrace", "object|function|null"},
        {"InstanceOf and CastOp",
         "Push 0, \"Array\"\nNewObject\nStoreRegister 0\nPush \"Array\"\nGetVariable\nInstanceOf\nTrace\n"
         "Push \"Object\"\nGetVariable\nPush r:0\nCastOp\nTypeOf\nTrace\nPush \"Array\"\nGetVariable\nPush 0, \"Object\"\nNewObject\nCastOp\nTrace",
         "true|object|null"},
        {"Extends, super and NewMethod",
         "DefineFunction \"A\" \"n\" {\n  Push \"this\"\n  GetVariable\n  Push \"n\", \"n\"\n  GetVariable\n  SetMember\n}\n"
         "Push \"A\"\nGetVariable\nPush \"prototype\"\nGetMember\nPush \"hello\"\nDefineFunction \"\" {\n  Push \"hi \", \"this\"\n  GetVariable\n  Push \"n\"\n  GetMember\n  Add2\n  Return\n}\nSetMember\n"
         "DefineFunction2 \"B\" 3 PRELOAD_THIS|PRELOAD_SUPER \"n\":0 {\n  Push \"n\"\n  GetVariable\n  Push 1, r:2, undefined\n  CallMethod\n  Pop\n}\n"
         "Push \"B\"\nGetVariable\nPush \"A\"\nGetVariable\nExtends\n"
         "Push \"b\", 7, 1, \"B\"\nNewObject\nDefineLocal\nPush 0, \"b\"\nGetVariable\nPush \"hello\"\nCallMethod\nTrace\n"
         "Push \"b\"\nGetVariable\nPush \"A\"\nGetVariable\nInstanceOf\nTrace\nPush \"_global\"\nGetVariable\nPush \"NS\"\nPush 0, \"Object\"\nNewObject\nSetMember\nPush \"_global\"\nGetVariable\nPush \"NS\"\nGetMember\nPush \"B\"\nDefineFunction \"\" {\n}\nSetMember",
         "hi 7|true"},
        {"ImplementsOp", "DefineFunction \"I\" {\n}\nDefineFunction \"C\" {\n}\nPush \"I\"\nGetVariable\nPush 1, \"C\"\nGetVariable\nImplementsOp\nPush 0, \"C\"\nNewObject\nPush \"I\"\nGetVariable\nInstanceOf\nTrace", "true"},
        {"__proto__ reads and sets the prototype, refusing a cycle",
         "Push \"p\", \"v\", \"from p\", 1\nInitObject\nSetVariable\nPush \"o\", 0\nInitObject\nSetVariable\n"
         "Push \"o\"\nGetVariable\nPush \"__proto__\", \"p\"\nGetVariable\nSetMember\nPush \"o\"\nGetVariable\nPush \"v\"\nGetMember\nTrace\n"
         "Push \"p\"\nGetVariable\nPush \"__proto__\", \"o\"\nGetVariable\nSetMember\nPush \"p\"\nGetVariable\nPush \"__proto__\"\nGetMember\n"
         "Push \"Object\"\nGetVariable\nPush \"prototype\"\nGetMember\nStrictEquals\nTrace",
         "from p|true"},
        {"member names ignore letter case when read, written and deleted",
         "Push \"o\", \"Key\", 1, 1\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"kEY\"\nGetMember\nTrace\n"
         "Push \"o\"\nGetVariable\nPush \"KEY\", 2\nSetMember\nPush \"o\"\nGetVariable\nPush \"key\"\nGetMember\nTrace\n"
         "Push \"o\"\nGetVariable\nPush \"KEY\"\nDelete\nTrace\nPush \"o\"\nGetVariable\nPush \"Key\"\nGetMember\nTrace",
         "1|2|true|undefined"},
        {"TargetPath of the root", "Push \"_root\"\nGetVariable\nTargetPath\nTrace\nPush 1\nTargetPath\nTrace", "_level0|undefined"},
        // A name pushed right before GetMember is read by the action; a path that jumps to the
        // action has pushed its own name, which must be the one read.
        {"a jump onto GetMember reads the name its own path pushed",
         "Push \"o\", \"x\", \"from x\", \"y\", \"from y\", 2\nInitObject\nSetVariable\n"
         "Push 0\nStoreRegister 1\nPop\nagain:\nPush r:1\nIf second\nPush \"o\"\nGetVariable\nPush \"x\"\nJump read\n"
         "second:\nPush \"o\"\nGetVariable\nPush \"y\"\nread:\nGetMember\nTrace\n"
         "Push r:1\nIf done\nPush 1\nStoreRegister 1\nPop\nJump again\ndone:",
         "from x|from y"},
        {"tables past the scanned size find, replace and delete by any letter case",
         "Push \"o\", 0\nInitObject\nSetVariable\n"
         "Push 0\nStoreRegister 1\nPop\nfill:\nPush \"o\"\nGetVariable\nPush \"M\", r:1\nAdd2\nPush r:1\nSetMember\n"
         "Push r:1\nIncrement\nStoreRegister 1\nPush 12\nLess2\nIf fill\n"
         "Push \"o\"\nGetVariable\nPush \"m3\"\nDelete\nPop\nPush \"o\"\nGetVariable\nPush \"M11\"\nGetMember\nTrace\n"
         "Push \"o\"\nGetVariable\nPush \"m3\"\nGetMember\nTrace\nPush \"o\"\nGetVariable\nPush \"m10\", \"ten\"\nSetMember\n"
         "Push \"o\"\nGetVariable\nPush \"M10\"\nGetMember\nTrace\n"
         "Push \"o\"\nGetVariable\nPush \"M0\"\nDelete\nPop\nPush \"o\"\nGetVariable\nPush \"m1\"\nDelete\nPop\nPush \"o\"\nGetVariable\nPush \"m2\"\nDelete\nPop\n"
         "Push \"o\"\nGetVariable\nPush \"m4\"\nDelete\nPop\nPush \"o\"\nGetVariable\nPush \"M9\"\nGetMember\nTrace",
         "11|undefined|ten|9"},
    });
}

// A call pops the name, then the count, then the arguments, and a method call pops the object
// after the name. For call and apply the first argument becomes this, so o, "1" and "2" give K12.
// A function value on the stack is called by passing undefined as the method name.
TEST(SwfInterpreter, FlowAndFunctionActions)
{
    // In the DefineFunction2 row the preloads fill registers from 1 upwards: this, arguments, then
    // _global in r:3. The parameter y also has r:3, and its value is the one that stays, so Y is
    // traced. x has register 0, which makes it an ordinary named local. In the counter row each
    // call makes its own c, so the second call of a gives 2 while b still gives 1.
    expect_rows({
        {"loop", "Push \"i\", 0\nSetVariable\nloop:\nPush \"i\"\nGetVariable\nTrace\nPush \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\nPush \"i\"\nGetVariable\nPush 3\nLess2\nIf loop", "0|1|2"},
        {"With", "Push \"o\", \"p\", \"in o\", 1\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nWith {\n  Push \"p\"\n  GetVariable\n  Trace\n}\nPush \"p\"\nGetVariable\nTrace", "in o|undefined"},
        {"Return from inside With", "DefineFunction \"f\" {\n  Push 1, 0\n  InitObject\n  With {\n    Push \"r\"\n    Return\n  }\n  Push \"not here\"\n  Return\n}\nPush 0, \"f\"\nCallFunction\nTrace", "r"},
        {"recursion", "DefineFunction \"fact\" \"n\" {\n  Push \"n\"\n  GetVariable\n  Push 2\n  Less2\n  Not\n  If more\n  Push 1\n  Return\nmore:\n  Push \"n\"\n  GetVariable\n  Push \"n\"\n  GetVariable\n  Decrement\n  Push 1, \"fact\"\n  CallFunction\n  Multiply\n  Return\n}\nPush 10, 1, \"fact\"\nCallFunction\nTrace", "3628800"},
        {"closures keep their scope",
         "DefineFunction \"counter\" {\n  Push \"c\", 0\n  DefineLocal\n  DefineFunction \"\" {\n    Push \"c\", \"c\"\n    GetVariable\n    Increment\n    SetVariable\n    Push \"c\"\n    GetVariable\n    Return\n  }\n  Return\n}\n"
         "Push \"a\", 0, \"counter\"\nCallFunction\nDefineLocal\nPush \"b\", 0, \"counter\"\nCallFunction\nDefineLocal\n"
         "Push 0, \"a\"\nCallFunction\nPop\nPush 0, \"a\"\nCallFunction\nTrace\nPush 0, \"b\"\nCallFunction\nTrace",
         "2|1"},
        {"DefineFunction2 registers and preloads",
         "DefineFunction2 \"f\" 4 PRELOAD_THIS|PRELOAD_ARGUMENTS|PRELOAD_GLOBAL \"x\":0 \"y\":3 {\n  Push r:2\n  Push \"length\"\n  GetMember\n  Trace\n  Push r:3\n  Trace\n  Push \"x\"\n  GetVariable\n  Trace\n  Push r:1\n  Push \"_global\"\n  GetVariable\n  StrictEquals\n  Trace\n}\n"
         "Push \"Y\", \"X\", 2, \"f\"\nCallFunction\nPop",
         "2|Y|X|false"},
        {"arguments", "DefineFunction \"f\" {\n  Push \"arguments\"\n  GetVariable\n  Trace\n}\nPush 3, 2, 1, 3, \"f\"\nCallFunction\nPop", "1,2,3"},
        {"call and apply",
         "DefineFunction \"f\" \"a\" \"b\" {\n  Push \"this\"\n  GetVariable\n  Push \"k\"\n  GetMember\n  Push \"a\"\n  GetVariable\n  Add2\n  Push \"b\"\n  GetVariable\n  Add2\n  Return\n}\n"
         "Push \"o\", \"k\", \"K\", 1\nInitObject\nSetVariable\n"
         "Push \"2\", \"1\", \"o\"\nGetVariable\nPush 3, \"f\"\nGetVariable\nPush \"call\"\nCallMethod\nTrace\n"
         "Push \"y\", \"x\", 2\nInitArray\nPush \"o\"\nGetVariable\nPush 2, \"f\"\nGetVariable\nPush \"apply\"\nCallMethod\nTrace",
         "K12|Kxy"},
        {"a call of a non-function gives undefined", "Push 0, \"nothing\"\nCallFunction\nTrace\nPush 0, 1, \"x\"\nCallMethod\nTrace", "undefined|undefined"},
        // Calls whose locals all sit in registers start without a locals object: these need one.
        {"a closure sees the locals its maker defines after it",
         "DefineFunction2 \"mk\" 1 SUPPRESS_THIS|SUPPRESS_ARGUMENTS|SUPPRESS_SUPER {\n  DefineFunction \"\" {\n    Push \"late\"\n    GetVariable\n    Return\n  }\n"
         "  Push \"late\", \"seen\"\n  DefineLocal\n  Return\n}\n"
         "Push 0, 0, \"mk\"\nCallFunction\nPush undefined\nCallMethod\nTrace\nPush \"late\"\nGetVariable\nTrace",
         "seen|undefined"},
        {"a local defined inside With belongs to the call",
         "DefineFunction2 \"w\" 1 SUPPRESS_THIS|SUPPRESS_ARGUMENTS|SUPPRESS_SUPER {\n  Push \"o\"\n  GetVariable\n  With {\n    Push \"z\", \"local\"\n    DefineLocal\n  }\n"
         "  Push \"z\"\n  GetVariable\n  Return\n}\n"
         "Push \"o\", 0\nInitObject\nSetVariable\nPush 0, \"w\"\nCallFunction\nTrace\n"
         "Push \"o\"\nGetVariable\nPush \"z\"\nGetMember\nTrace\nPush \"z\"\nGetVariable\nTrace",
         "local|undefined|undefined"},
    });
}

TEST(SwfInterpreter, ClipActionsReportNoTarget)
{
    // Decoded and run without a clip: the stack stays balanced.
    expect_rows({
        {"frame actions", "Play\nStop\nNextFrame\nPrevFrame\nGotoFrame 3\nGoToLabel \"x\"\nSetTarget \"a\"\nPush \"b\"\nSetTarget2\nPush 1\nGotoFrame2 0\nWaitForFrame 1 0\nToggleQuality\nStopSounds\nPush \"ok\"\nTrace\nTrace", "ok|undefined"},
        {"property and sprite actions", "Push \"t\", 0\nGetProperty\nTrace\nPush \"t\", 0, 1\nSetProperty\nPush \"s\", \"t\", 1\nCloneSprite\nPush \"t\"\nRemoveSprite\nPush \"t\", 0, 0\nStartDrag\nEndDrag\nPush \"u\", \"w\"\nGetURL2 0\nGetURL \"a\" \"b\"\nPush \"ok\"\nTrace\nTrace", "undefined|ok|undefined"},
    });
}

// String methods count UTF-16 units from 0, unlike StringExtract: charAt(8) is the accented letter
// and the length is 12. substring(5, 0) swaps its ends and gives Hello. 1e300 is beyond float32
// and becomes Infinity. parseInt and parseFloat stop at the first character that does not fit, so
// 12px gives 12.
TEST(SwfInterpreter, Builtins)
{
    // The array row works on one array throughout, so each result builds on the last: 1,2,3 gains
    // 4, loses 4 and 1, and gets 0 in front, which joins as 0-2-3. splice(1, 1, 9) returns the
    // removed 2 and leaves 0,9,3, which slice and concat copy and reverse turns round.
    expect_rows({
        {"Array methods",
         "Push 3, 2, 1, 3\nInitArray\nStoreRegister 0\nPop\n"
         "Push 4, 1, r:0, \"push\"\nCallMethod\nTrace\nPush 0, r:0, \"pop\"\nCallMethod\nTrace\nPush 0, r:0, \"shift\"\nCallMethod\nTrace\n"
         "Push 0, 1, r:0, \"unshift\"\nCallMethod\nPop\nPush \"-\", 1, r:0, \"join\"\nCallMethod\nTrace\n"
         "Push 9, 1, 1, 3, r:0, \"splice\"\nCallMethod\nTrace\nPush r:0\nTrace\n"
         "Push -2, 1, r:0, \"slice\"\nCallMethod\nTrace\nPush \"z\", 1, r:0, \"concat\"\nCallMethod\nTrace\nPush 0, r:0, \"reverse\"\nCallMethod\nTrace",
         "4|4|1|0-2-3|2|0,9,3|9,3|0,9,3,z|3,9,0"},
        {"String methods",
         "Push \"Hello, w\\xc3\\xb6rld\"\nStoreRegister 0\nPop\n"
         "Push 8, 1, r:0, \"charAt\"\nCallMethod\nTrace\nPush 8, 1, r:0, \"charCodeAt\"\nCallMethod\nTrace\nPush \"o\", 1, r:0, \"indexOf\"\nCallMethod\nTrace\n"
         "Push \"o\", 1, r:0, \"lastIndexOf\"\nCallMethod\nTrace\nPush -5, 1, r:0, \"slice\"\nCallMethod\nTrace\nPush 3, 7, 2, r:0, \"substr\"\nCallMethod\nTrace\n"
         "Push 0, 5, 2, r:0, \"substring\"\nCallMethod\nTrace\nPush \", \", 1, r:0, \"split\"\nCallMethod\nPush \"length\"\nGetMember\nTrace\n"
         "Push 0, r:0, \"toUpperCase\"\nCallMethod\nTrace\nPush r:0, \"length\"\nGetMember\nTrace\nPush 97, 72, 2, \"String\"\nGetVariable\nPush \"fromCharCode\"\nCallMethod\nTrace",
         "\xc3\xb6|246|4|4|w\xc3\xb6rld|w\xc3\xb6r|Hello|2|HELLO, W\xc3\xb6RLD|12|Ha"},
        {"Number and Boolean", "Push d:1e300\nTrace\nPush 1e30\nStoreRegister 0\nPop\nPush 16, 1, r:0, \"toString\"\nCallMethod\nTrace\nPush 255\nStoreRegister 0\nPop\nPush 16, 1, r:0, \"toString\"\nCallMethod\nTrace\nPush true\nStoreRegister 1\nPop\nPush 0, r:1, \"toString\"\nCallMethod\nTrace\nPush \"7\", 1, \"Number\"\nCallFunction\nTrace", "Infinity|1e+30|ff|true|7"},
        {"Math", "Push -2.5, 1, \"Math\"\nGetVariable\nPush \"abs\"\nCallMethod\nTrace\nPush 3, 1, 7, 3, \"Math\"\nGetVariable\nPush \"max\"\nCallMethod\nTrace\nPush 2.5, 1, \"Math\"\nGetVariable\nPush \"round\"\nCallMethod\nTrace\nPush 0.5, 2, 2, \"Math\"\nGetVariable\nPush \"pow\"\nCallMethod\nTrace", "2.5|7|3|1.4142135"},
        {"parseInt parseFloat", "Push \"0x1f\", 1, \"parseInt\"\nCallFunction\nTrace\nPush \"12px\", 1, \"parseInt\"\nCallFunction\nTrace\nPush \"x\", 1, \"parseInt\"\nCallFunction\nTrace\nPush \"2.5e1z\", 1, \"parseFloat\"\nCallFunction\nTrace", "31|12|NaN|25"},
        {"trace function", "Push \"via function\", 1, \"trace\"\nCallFunction\nPop", "via function"},
    });
}

TEST(SwfInterpreter, ArraySortOptions)
{
    // Popped from the top, the entries make the array 9, B, 10, a, b. The option bits add up: 1
    // ignores case, 2 reverses, 4 asks for unique elements, 8 returns indexes and leaves the array
    // alone, 16 compares as numbers.
    const char* setup = "Push \"b\", \"a\", 10, \"B\", 9, 5\nInitArray\nStoreRegister 0\nPop\n";
    struct sort_row {
        const char* call;
        const char* trace;
    } rows[] = {
        {"Push 0, r:0, \"sort\"\nCallMethod\nTrace", "10,9,B,a,b"},
        {"Push 16, 1, r:0, \"sort\"\nCallMethod\nTrace", "B,a,b,9,10"},
        {"Push 1, 1, r:0, \"sort\"\nCallMethod\nTrace", "10,9,a,B,b"},
        {"Push 3, 1, r:0, \"sort\"\nCallMethod\nTrace", "B,b,a,9,10"},
        {"Push 8, 1, r:0, \"sort\"\nCallMethod\nTrace\nPush r:0\nTrace", "2,0,1,3,4|9,B,10,a,b"},
        {"Push 5, 1, r:0, \"sort\"\nCallMethod\nTrace\nPush r:0\nTrace", "0|9,B,10,a,b"},
        {"Push 4, 1, r:0, \"sort\"\nCallMethod\nTrace", "10,9,B,a,b"},
        {"DefineFunction \"\" \"x\" \"y\" {\n  Push \"y\"\n  GetVariable\n  ToString\n  StringLength\n  Push \"x\"\n  GetVariable\n  ToString\n  StringLength\n  Subtract\n  Return\n}\nPush 1, r:0, \"sort\"\nCallMethod\nTrace", "10,9,B,a,b"},
    };
    // Elements that compare equal keep their order: with 1, B and b tie and B stays first, and
    // with 3 it still does although the sort is descending. With 5 that same tie breaks
    // uniqueness, so the sort returns 0 and the array stays as it was. The function in the last
    // row returns the length of y minus that of x, which puts 10 first.
    for (const sort_row& row : rows) {
        movie_fixture f;
        EXPECT_TRUE(f.run(std::string(setup) + row.call));
        EXPECT_EQ(f.joined(), row.trace) << row.call;
    }
    // sortOn by a field, numerically and descending.
    movie_fixture f;
    // The last object pushed is built first, so r:1 has v = 1, r:2 has 10 and r:3 has 2, and the
    // array is 2, 10, 1. Option 18 is 16 + 2. As text in descending order 2 would lead, so 10 in
    // front shows the numeric compare.
    EXPECT_TRUE(f.run("Push \"v\", 2, 1, \"v\", 10, 1, \"v\", 1, 1\nInitObject\nStoreRegister 1\nPop\nInitObject\nStoreRegister 2\nPop\nInitObject\nStoreRegister 3\nPop\n"
                      "Push r:1, r:2, r:3, 3\nInitArray\nStoreRegister 0\nPop\nPush 18, \"v\", 2, r:0, \"sortOn\"\nCallMethod\nPop\n"
                      "Push r:0, 0\nGetMember\nPush \"v\"\nGetMember\nTrace\nPush r:0, 2\nGetMember\nPush \"v\"\nGetMember\nTrace"));
    EXPECT_EQ(f.joined(), "10|1");
}

TEST(SwfInterpreter, Float32ArithmeticAndComparisonAgainstTheOracle)
{
    // The pairs reach for the edges of float32: 16777216 + 1 is 16777216 again, 1e38 * 10
    // overflows to Infinity, 1e-30 * 1e-20 is too small and becomes 0, and 7 by 0 gives Infinity
    // for Divide and NaN for Modulo.
    const char* operands[][2] = {{"0.1", "0.2"}, {"16777216", "1"}, {"1e38", "10"}, {"-3.75", "0.1"}, {"1", "3"}, {"123456.789", "0.001"}, {"1e-30", "1e-20"}, {"7", "0"}};
    const struct {
        const char* action;
        const char* oracle;
    } ops[] = {{"Add2", "add"}, {"Subtract", "sub"}, {"Multiply", "mul"}, {"Divide", "div"}, {"Modulo", "mod"}, {"Less2", "lt"}, {"Greater", "gt"}, {"Equals2", "eq"}};
    std::vector<std::string> requests;
    std::vector<std::string> programs;
    for (const auto& pair : operands) {
        for (const auto& op : ops) {
            requests.push_back(std::string(op.oracle) + " " + pair[0] + " " + pair[1]);
            programs.push_back(std::string("Push d:") + pair[0] + ", d:" + pair[1] + "\n" + op.action + "\nTrace");
        }
    }
    // The oracle is asked once for the whole batch, 8 pairs times 8 actions or 64 requests. Its
    // answers have to come back one per request and in order, because index i ties a program to
    // its request and its answer.
    const std::vector<std::string> expected = ask_float32_oracle(requests);
    for (size_t i = 0; i < programs.size(); ++i) {
        movie_fixture f;
        ASSERT_TRUE(f.run(programs[i]));
        ASSERT_EQ(f.traces.size(), 1u);
        const std::string& text = f.traces[0];
        // Truth values and undefined are compared as words. Numbers come from the oracle as the
        // hex digits of the float's bits, so there a match has to be exact to the last bit.
        if (expected[i] == "true" || expected[i] == "false" || expected[i] == "undefined") {
            EXPECT_EQ(text, expected[i]) << requests[i];
        } else {
            // The trace text reads back to the exact float.
            EXPECT_EQ(float_bits(string_to_number(text == "NaN" ? "0" : text)), text == "NaN" ? float_bits(0) : expected[i]) << requests[i];
            // NaN has no single bit pattern, so the check above compares 0 with 0 for it and
            // passes in any case. The real check is this one, which takes a quiet NaN of either
            // sign.
            if (text == "NaN") {
                EXPECT_TRUE(expected[i] == "7fc00000" || expected[i] == "ffc00000") << requests[i];
            }
        }
    }
}

} // namespace
} // namespace gameswf::test
