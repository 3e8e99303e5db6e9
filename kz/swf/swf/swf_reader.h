#pragma once

#include "kz/swf/swf/movie_definition.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace gameswf {

// Reads a movie file into its definition. Everything is decoded and checked, action blocks
// included, before the definition is handed out, so a load can run outside the player's lock.
// Tags outside the kit's set are skipped with one log line per kind and movie.
class swf_reader {
public:
    // Body bytes a movie may have once inflated.
    static constexpr uint32_t kMaxBodyBytes = 16u << 20;
    // Tags, assets and source file names a movie may hold together.
    static constexpr int64_t kMaxRecords = 1 << 18;

    // Null, with one log line naming the movie, when the file is refused: a bad signature, a
    // header length that disagrees with the data, a body above kMaxBodyBytes, a bad zlib stream,
    // a RECT past the end, a truncated record, a tag running past its parent, a sprite inside a
    // sprite, more than kMaxRecords records, source lines that do not fit their block, or an action
    // block the kit refuses.
    static std::unique_ptr<movie_definition> read(const uint8_t* data, size_t size, std::string_view name);
};

} // namespace gameswf
