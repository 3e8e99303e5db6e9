#pragma once

#include "kz/swf/compile/ast_node.h"
#include "kz/swf/compile/token.h"

#include <string>
#include <vector>

namespace gameswf {

// Builds the syntax tree of a script from its tokens. Type annotations are read and dropped.
// Constructs outside the menus' language (exceptions, eval, web loads, classes) fail with the
// position of their first token, as does any syntax error.
class parser {
public:
    static node_ptr parse(const std::vector<token>& tokens, const std::vector<std::string>& files, compile_error& error);
};

} // namespace gameswf
