#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gameswf {

// A text form of action blocks, one action a line, written from the action record layout:
//
//   ; a comment
//   ConstantPool "x" "trace"
//   loop:                          a label (Jump and If name one)
//   Push "text", 1.5, 7, f:2, d:2.5, i:3, null, undefined, true, false, r:1, c:0
//   If loop
//   DefineFunction "name" "a" "b" {
//     ...
//   }
//   DefineFunction2 "name" 4 PRELOAD_THIS|SUPPRESS_SUPER "a":1 "b":0 {
//     ...                           (register count, flags, parameters with their registers)
//   }
//   With {
//     ...
//   }
//   StoreRegister 1 / GotoFrame 2 / GoToLabel "x" / SetTarget "x" / GetURL "u" "t" /
//   WaitForFrame 1 2 / WaitForFrame2 1 / GotoFrame2 1 [bias] / GetURL2 0
//   .bytes 96 02 00 ...            raw bytes, as they are (for blocks that must be refused)
//
// Other actions are named alone. Push numbers: an integer is an int32 item, other numbers a
// float item; prefixes choose the item type. Texts take \" \\ \n \t \xHH. The block ends with
// End.
class assembler {
public:
    // False with `error` ("line 3: unknown action 'Pus'") when the text is not a block.
    static bool assemble(std::string_view source, std::vector<uint8_t>& bytes, std::string& error);
};

} // namespace gameswf
