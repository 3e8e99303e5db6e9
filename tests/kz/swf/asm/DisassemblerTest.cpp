/*
 * Checks the disassembler against the assembler and against damaged input. Sound blocks are
 * assembled, turned to text and assembled again, and one block is also compared with its exact
 * text. Blocks written byte by byte cover records that cannot be decoded, which have to come out
 * as .bytes lines.
 */
#include "kz/swf/asm/assembler.h"
#include "kz/swf/asm/disassembler.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

std::vector<uint8_t> assembled(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembler::assemble(source, bytes, error)) << error << "\n" << source;
    return bytes;
}

// Text of every record kind assembles back to the bytes it was read from.
TEST(SwfDisassembler, TextAssemblesBackToTheSameBytes)
{
    const char* sources[] = {
        "Push \"a \\\"q\\\" \\\\ \\n \\t \\x01\", f:1.5, 7, -3, null, undefined, true, false, r:2, c:1, c:300, d:0.1, f:nan",
        "ConstantPool \"x\" \"yz\"\nPush c:0\nTrace",
        "top:\nPush 1\nIf end\nJump top\nend:\nPush 2\nPop",
        "DefineFunction \"f\" \"a\" \"b\" {\n  Push \"a\"\n  GetVariable\n  Return\n}\nPush 0, \"f\"\nCallFunction",
        "DefineFunction2 \"g\" 3 PRELOAD_THIS|SUPPRESS_ARGUMENTS|PRELOAD_GLOBAL \"p\":2 \"q\":0 {\n  loop:\n  Push r:2\n  If loop\n  DefineFunction2 \"\" 1 0 {\n  }\n}",
        "Push \"o\"\nGetVariable\nWith {\n  Push \"x\"\n  GetVariable\n  Pop\n}",
        "StoreRegister 1\nGotoFrame 2\nGoToLabel \"x\"\nSetTarget \"t\"\nGetURL \"u\" \"_self\"\nWaitForFrame 1 2\nWaitForFrame2 1\nGotoFrame2 3 9\nGotoFrame2 0\nGetURL2 64",
        "Add2\nEnumerate2\nInitObject\nNewMethod\nInstanceOf\nStrictEquals\nEnd\nPush 1",
    };
    for (const char* source : sources) {
        // These bytes are the reference. The text may differ from the source in label names or
        // spacing, since only the bytes of the second assembly are compared.
        const std::vector<uint8_t> bytes = assembled(source);
        const std::string text = disassembler::disassemble(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(assembled(text), bytes) << source << "\n---\n" << text;
    }
}

TEST(SwfDisassembler, ReadableForm)
{
    // Label names are not kept in the bytes, so the text names a label after its offset. The pool
    // record has 3 header bytes, 2 for the count and 2 for "x" with its zero, which puts the loop
    // at 7, hence L7.
    const std::vector<uint8_t> bytes = assembled("ConstantPool \"x\"\nloop:\nPush c:0, 1\nIf loop\nDefineFunction2 \"f\" 2 PRELOAD_THIS \"a\":1 {\nReturn\n}");
    EXPECT_EQ(disassembler::disassemble(bytes.data(), static_cast<int>(bytes.size())),
        "ConstantPool \"x\"\nL7:\nPush c:0, 1\nIf L7\nDefineFunction2 \"f\" 2 PRELOAD_THIS \"a\":1 {\n  Return\n}\n");
}

// Records that do not decode are shown raw, and nothing read past the block.
TEST(SwfDisassembler, BrokenRecordsShowAsBytes)
{
    // When the length fits the block, only the bad record goes raw and reading resumes behind it.
    // The jump ends at offset 5 and asks for 5 + 2 = 7, just past the last of 7 bytes, so it is
    // shown as bytes and Pop follows. A length that overruns, such as 5 with two bytes left, takes
    // all the rest.
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } rows[] = {
        {{0x96, 0x05, 0x00, 0x00, 'a'}, ".bytes 96 05 00 00 61\n"},
        {{0x96, 0x02, 0x00, 0x0A, 0x00, 0x00}, ".bytes 96 02 00 0a 00\n"},
        {{0x99, 0x02, 0x00, 0x02, 0x00, 0x17, 0x00}, ".bytes 99 02 00 02 00\nPop\n"},
        {{0x9B, 0x06, 0x00, 'f', 0x00, 0x00, 0x00, 0x10, 0x00, 0x17, 0x00}, ".bytes 9b 06 00 66 00 00 00 10 00\nPop\n"},
        {{0x96}, ".bytes 96\n"},
        {{0x02}, ".bytes 02\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(disassembler::disassemble(row.bytes.data(), static_cast<int>(row.bytes.size())), row.text);
}

} // namespace
} // namespace gameswf
