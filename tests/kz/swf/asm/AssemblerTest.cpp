/*
 * Checks the text assembler from both ends: source that must turn into exact record bytes, and
 * source that must be refused with an exact message. Good rows go through assemble_ok, which
 * reports a failed assembly but still returns, so the caller's byte comparison runs either way.
 * Refused rows call the assembler directly, since there a false result is what is wanted.
 */
#include "kz/swf/asm/assembler.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

std::vector<uint8_t> assemble_ok(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembler::assemble(source, bytes, error)) << error;
    return bytes;
}

// An action from 0x80 up is followed by a two-byte length, low byte first, and its payload; a
// closing 0x00 ends the block. In the long Push row 0x18 announces 24 payload bytes, and c:300 is
// too big for one byte, so it becomes 09 2C 01. Jump distances count from the end of the jump:
// "Jump top" at offset 0 is 5 bytes long and stores -5, FB FF.
TEST(SwfAssembler, RecordsFollowTheActionRecordLayout)
{
    const struct {
        const char* source;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"Add2", {0x47, 0x00}},
        {"Push \"a\", 1.5, 7, null, undefined, true, r:2, c:1, c:300",
         {0x96, 0x18, 0x00, 0x00, 'a', 0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x07, 0x07, 0x00, 0x00, 0x00, 0x02, 0x03, 0x05, 0x01, 0x04, 0x02, 0x08, 0x01,
          0x09, 0x2C, 0x01, 0x00}},
        {"Push d:1.0", {0x96, 0x09, 0x00, 0x06, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"ConstantPool \"x\" \"yz\"", {0x88, 0x07, 0x00, 0x02, 0x00, 'x', 0x00, 'y', 'z', 0x00, 0x00}},
        {"top:\nJump top\nIf end\nend:", {0x99, 0x02, 0x00, 0xFB, 0xFF, 0x9D, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"DefineFunction \"f\" \"a\" {\n  Return\n}", {0x9B, 0x08, 0x00, 'f', 0x00, 0x01, 0x00, 'a', 0x00, 0x01, 0x00, 0x3E, 0x00}},
        {"DefineFunction2 \"g\" 3 PRELOAD_THIS|0x0100 \"p\":2 {\n}",
         {0x8E, 0x0C, 0x00, 'g', 0x00, 0x01, 0x00, 0x03, 0x01, 0x01, 0x02, 'p', 0x00, 0x00, 0x00, 0x00}},
        {"With {\n  Pop\n}", {0x94, 0x02, 0x00, 0x01, 0x00, 0x17, 0x00}},
        {"StoreRegister 3\nGotoFrame 258\nGoToLabel \"L\"", {0x87, 0x01, 0x00, 0x03, 0x81, 0x02, 0x00, 0x02, 0x01, 0x8C, 0x02, 0x00, 'L', 0x00, 0x00}},
        {".bytes 96 ff 7f ; raw", {0x96, 0xFF, 0x7F, 0x00}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(assemble_ok(row.source), row.bytes) << row.source;
}

TEST(SwfAssembler, ErrorsNameTheLine)
{
    // The unclosed body is the one row whose message carries no line number.
    const struct {
        const char* source;
        const char* error;
    } rows[] = {
        {"Add2\nPus 1", "line 2: unknown action 'Pus'"},
        {"Jump nowhere", "line 1: unknown label 'nowhere'"},
        {"a:\na:", "line 2: label 'a' defined twice"},
        {"Push \"open", "line 1: unterminated text"},
        {"Push x:1", "line 1: bad push item 'x:1'"},
        {"DefineFunction \"f\" {", "a body is not closed with '}'"},
        {"}", "line 1: '}' without an open body"},
        {"Add2 1", "line 1: Add2 takes 0 operand(s)"},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(assembler::assemble(row.source, bytes, error)) << row.source;
        EXPECT_EQ(error, row.error);
    }
}

} // namespace
} // namespace gameswf
