// The menu kit's movie reader: the input is read as a movie file. A movie the reader takes must be
// written back by the writer (plain and compressed) and read again into the same definition, and
// every action block of it must disassemble. With ZV_FUZZ_SEEDS=<folder> it first writes seed
// movies there: every feature of the writer, plain and compressed. (The reference movies of
// tests/tools/swfcheck.py --reference and the movies menuc makes are seeds too.)
#include "kz/swf/asm/assembler.h"
#include "kz/swf/asm/disassembler.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

gameswf::swf_actions actions(const char* source, int sprite_id = -1)
{
    gameswf::swf_actions out;
    std::string error;
    gameswf::assembler::assemble(source, out.bytes, error);
    out.sprite_id = sprite_id;
    return out;
}

void write_seeds(const char* folder)
{
    gameswf::movie_definition movie;
    movie.x_min = -40;
    movie.x_max = 25600;
    movie.y_max = 14400;
    movie.frame_count = 2;
    movie.has_background = true;
    movie.background = 0x203040;
    movie.has_script_limits = true;
    movie.max_recursion = 100;
    movie.timeout_seconds = 5;
    movie.frames.resize(2);
    movie.frames[0].label = "start";
    movie.frames[0].init_actions.push_back(actions("Push \"init\"\nTrace", 1));
    gameswf::swf_actions lined = actions("ConstantPool \"x\"\nPush c:0, 1\nSetVariable\nloop:\nPush 0\nIf loop");
    lined.lines.files = {"main.as", "lib/a.as"};
    lined.lines.marks = {{0, 0, 1}, {7, 1, 2}};
    movie.frames[0].actions.push_back(lined);
    movie.frames[1].actions.push_back(actions("DefineFunction2 \"f\" 2 PRELOAD_THIS \"a\":1 {\n  Push r:1\n  Return\n}"));
    gameswf::swf_sprite sprite;
    sprite.id = 1;
    sprite.frame_count = 1;
    sprite.frames.resize(1);
    sprite.frames[0].label = "idle";
    sprite.frames[0].actions.push_back(actions("Stop"));
    movie.sprites.push_back(sprite);
    movie.exports = {{1, "ui.Button"}};
    movie.imports = {{"ExternalSwfAssets.swf", {{2, "icons.Star"}}}};
    for (const bool compress : {false, true}) {
        const std::vector<uint8_t> bytes = gameswf::swf_writer::write(movie, compress);
        const std::string path = std::string(folder) + (compress ? "/seed_cws.swf" : "/seed_fws.swf");
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
}

void disassemble_frames(const std::vector<gameswf::swf_frame>& frames)
{
    for (const auto& frame : frames) {
        for (const auto* list : {&frame.init_actions, &frame.actions}) {
            for (const auto& block : *list)
                gameswf::disassembler::disassemble(block.bytes.data(), static_cast<int>(block.bytes.size()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kz::setLogSink(quiet);
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        write_seeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto movie = gameswf::swf_reader::read(data, size, "fuzz.swf");
    if (!movie)
        return 0;
    disassemble_frames(movie->frames);
    for (const auto& sprite : movie->sprites)
        disassemble_frames(sprite.frames);
    for (const bool compress : {false, true}) {
        const std::vector<uint8_t> bytes = gameswf::swf_writer::write(*movie, compress);
        // Names with a zero byte cannot come from a file; anything else the reader took is written.
        if (bytes.empty())
            std::abort();
        const auto again = gameswf::swf_reader::read(bytes.data(), bytes.size(), "again.swf");
        if (!again || !(*again == *movie))
            std::abort();
    }
    return 0;
}
