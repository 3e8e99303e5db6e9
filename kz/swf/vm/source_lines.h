#pragma once

#include <string>
#include <vector>

namespace gameswf {

// Where the actions from one source line begin, by byte offset in their block.
struct line_mark {
    int offset = 0;
    int file = 0; // index into the table's file names
    int line = 0;
    bool operator==(const line_mark&) const = default;
};

// The source positions of one action block, as the compiler records them (and movies carry them
// beside the block), so that a script fault can name its file and line.
struct line_table {
    std::vector<std::string> files;
    std::vector<line_mark> marks; // in offset order

    // "file:line" of the action at `offset`, or empty when the table does not cover it.
    std::string position_of(int offset) const;
    bool operator==(const line_table&) const = default;
};

} // namespace gameswf
