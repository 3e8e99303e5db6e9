#pragma once

#include <cstdint>
#include <string>

namespace gameswf {

// An action block as text in the assembler's syntax, one action a line, bodies indented. Jump
// targets become labels "L<offset>"; the block's closing End is left out, as the assembler adds
// it. A record that does not decode (cut short, a jump into the middle of a record, a body
// running past its parent) is shown as `.bytes`, so any input gives text and assembling the text
// of a well-formed block gives its bytes back.
class disassembler {
public:
    static std::string disassemble(const uint8_t* data, int size);
};

} // namespace gameswf
