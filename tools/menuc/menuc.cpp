// menuc <main.as> -o <Movie.swf> [-I <library folder>]... [--uncompressed]
// menuc --contract <menuPaths.txt> -o <Contract.swf>: the contract movie of the game's menu calls.
// --stubs <menuPaths.txt> adds, after the movie's script, a function for every menu path the script
// left without one, which logs "menu path not handled: <path>" once.
// Compiles a menu script, with the files it includes, into a one-frame movie of 1280 x 720 at 60
// frames a second whose DoAction carries the script and its source lines. A compile error is
// printed as file:line:col: message and leaves no output file. Exit status: 0 written, 1 refused.
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/swf/swf_writer.h"
#include "tools/menuc/menuc_contract.h"

#include "kz/base/kzLogSink.h"

#include "tools/ToolEngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: menuc <main.as> -o <Movie.swf> [-I <library folder>]... [--uncompressed]"
                         " [--stubs <menuPaths.txt>]\n"
                         "       menuc --contract <menuPaths.txt> -o <Contract.swf>\n");
    return 1;
}

// Written beside the target and renamed over it, so that a failed write leaves no half movie.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
    return !error;
}

// The whole file; false with a line when it cannot be opened.
bool read_text(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "menuc: cannot open %s\n", path.c_str());
        return false;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return true;
}

// The script a generator makes from a list of menu paths, added to `source`; false with a line
// naming the list when a line of it names no path.
bool append_generated(bool (*generate)(const std::string&, std::string&, std::string&), const std::string& paths,
                      const std::string& list_path, std::string& source)
{
    std::string script;
    std::string reason;
    if (!generate(paths, script, reason)) {
        std::fprintf(stderr, "%s: %s\n", list_path.c_str(), reason.c_str());
        return false;
    }
    source += script;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    toollog::install(toollog::kWarning);
    std::string source_path, output_path, stubs_path;
    gameswf::compile_options options;
    bool compress = true;
    bool contract = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--contract") {
            contract = true;
        } else if (arg == "--stubs" && i + 1 < argc) {
            stubs_path = argv[++i];
        } else if (arg == "-o" && i + 1 < argc) {
            output_path = argv[++i];
        } else if (arg == "-I" && i + 1 < argc) {
            options.library_folders.push_back(argv[++i]);
        } else if (arg.rfind("-I", 0) == 0 && arg.size() > 2) {
            options.library_folders.push_back(arg.substr(2));
        } else if (arg == "--uncompressed") {
            compress = false;
        } else if (source_path.empty() && arg.rfind("-", 0) != 0) {
            source_path = arg;
        } else {
            return usage();
        }
    }
    if (source_path.empty() || output_path.empty())
        return usage();
    std::string source;
    if (!read_text(source_path, source))
        return 1;
    // The contract movie is all generated; the stubs follow the movie's own script.
    if (contract) {
        std::string paths;
        paths.swap(source);
        if (!append_generated(menuc::contract_script, paths, source_path, source))
            return 1;
    }
    if (!stubs_path.empty()) {
        std::string paths;
        if (!read_text(stubs_path, paths) || !append_generated(menuc::stub_script, paths, stubs_path, source))
            return 1;
    }

    gameswf::compiled_block block;
    gameswf::compile_error error;
    if (!gameswf::compiler::compile(source, source_path, block, error, options)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 1;
    }
    // Named from the folder above the movie's own ("GameEntry/main.as", "lib/tweener.as"), so
    // that the movie does not carry the build machine's paths.
    const std::filesystem::path base = std::filesystem::absolute(source_path).parent_path().parent_path();
    for (std::string& name : block.files)
        name = std::filesystem::absolute(name).lexically_normal().lexically_relative(base).generic_string();
    const gameswf::movie_definition movie = gameswf::menu_movie(std::move(block));
    const std::vector<uint8_t> bytes = gameswf::swf_writer::write(movie, compress);
    if (bytes.empty())
        return 1;
    if (!write_file(output_path, bytes)) {
        std::fprintf(stderr, "menuc: cannot write %s\n", output_path.c_str());
        return 1;
    }
    return 0;
}
