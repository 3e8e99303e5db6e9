#pragma once

#include "kz/swf/compile/ast_node.h"
#include "kz/swf/compile/token.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gameswf {

// Turns a program's syntax tree into one action block: a constant pool of the block's texts first,
// functions as DefineFunction2 with their locals in registers (a local that an inner function
// reads stays a named variable, so that the closure sees it), and End last.
class code_generator {
public:
    // `lines` receives one mark each time the source line changes, in offset order.
    static bool generate(const ast_node& program, const std::vector<std::string>& files, std::vector<uint8_t>& bytes,
        std::vector<line_mark>& lines, compile_error& error);
};

} // namespace gameswf
