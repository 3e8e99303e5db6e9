#pragma once

#include "kz/swf/compile/token.h"

#include <string>
#include <string_view>
#include <vector>

namespace gameswf {

// Splits script source into tokens. Comments and white space are dropped; a newline is kept as a
// flag on the next token. `#include "path"` at the start of a line is one token marked include. A character outside the language, an unterminated text or comment, or a
// malformed number fails with its position.
class lexer {
public:
    // `file` names the source in errors; `file_index` goes into every token's position.
    static bool tokenize(std::string_view source, const std::string& file, int file_index, std::vector<token>& out, compile_error& error);
};

} // namespace gameswf
