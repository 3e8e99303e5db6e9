#pragma once

#include "kz/swf/vm/source_lines.h"

#include <string>

namespace gameswf {

enum class token_kind {
    end,
    identifier,
    keyword,
    number,
    text,
    punct,
};

struct source_position {
    int file = 0; // index into the compilation's file names
    int line = 1;
    int col = 1;
};

struct token {
    token_kind kind = token_kind::end;
    std::string text; // identifier, keyword or punctuator spelling; the decoded string of a text
    double number = 0;
    source_position at;
    bool newline_before = false; // for the restricted productions (return, break, postfix ++)
    bool include = false;        // #include "text": the token's text is the path
};

// "file:line:col: message", the form every refusal of the compiler takes.
struct compile_error {
    std::string file;
    source_position at;
    std::string message;

    std::string text() const { return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.col) + ": " + message; }
};

} // namespace gameswf
