#pragma once

#include "kz/swf/compile/token.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gameswf {

struct compile_options {
    // Folders searched for an included file after the including file's own folder.
    std::vector<std::string> library_folders;
    // Reads an included file; false when there is none. Unset: the file system.
    std::function<bool(const std::string& path, std::string& text)> read_file;
};

// A compiled block with the files it came from and where each source line's actions begin.
struct compiled_block {
    std::vector<uint8_t> bytes;
    std::vector<std::string> files;
    std::vector<line_mark> lines;
    // Names of the #symbol declarations, in source order: the movie exports an empty clip for each.
    std::vector<std::string> symbols;
    // Names called as plain names (f(), not o.f()) that neither the calling functions nor the top
    // level declare: the globals the script expects to find when it runs, once each, in source
    // order.
    std::vector<std::string> called_globals;
};

// Menu script source to the bytes of one action block. `#include "file"` splices a file in where
// it stands, once per compilation, found beside the including file or in a library folder.
class compiler {
public:
    static bool compile(std::string_view source, const std::string& file, std::vector<uint8_t>& bytes, compile_error& error,
        const compile_options& options = {});
    static bool compile(std::string_view source, const std::string& file, compiled_block& out, compile_error& error,
        const compile_options& options = {});
};

} // namespace gameswf
