/*
 * Turns a byte offset in an action block into a readable source position by binary search.
 */
#include "kz/swf/vm/source_lines.h"

#include <algorithm>

namespace gameswf {

std::string line_table::position_of(int offset) const
{
    // With marks at 0, 10 and 20, offset 10 gives the mark at 10.
    const auto after = std::upper_bound(marks.begin(), marks.end(), offset,
        [](int at, const line_mark& mark) { return at < mark.offset; });
    if (after == marks.begin())
        return {};
    const line_mark& mark = *(after - 1);
    if (mark.file < 0 || static_cast<size_t>(mark.file) >= files.size())
        return {};
    return files[static_cast<size_t>(mark.file)] + ":" + std::to_string(mark.line);
}

} // namespace gameswf
