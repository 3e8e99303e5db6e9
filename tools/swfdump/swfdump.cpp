// swfdump <Movie.swf>
// Prints the movie's header and tags as the kit reads them, its sprites with their frames, and
// every action block as assembler text (with the source line each action starts when the movie
// carries them). Exit status: 0 printed, 1 the file was refused (the reason on standard error).
#include "kz/swf/asm/disassembler.h"
#include "kz/swf/swf/swf_reader.h"

#include "kz/base/kzLogSink.h"

#include "tools/ToolEngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A last line without a newline gets one, so whatever is printed next starts on its own line.
// Empty text gives no output.
std::string indent_lines(const std::string& text, const std::string& indent)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out += indent + line + "\n";
    return out;
}

// A sprite id of 0 or more marks the block as that sprite's initialization; a negative one marks
// ordinary frame actions.
void print_actions(const gameswf::swf_actions& actions, const std::string& indent)
{
    if (actions.sprite_id >= 0)
        std::printf("%sDoInitAction sprite %d, %zu bytes\n", indent.c_str(), actions.sprite_id, actions.bytes.size());
    else
        std::printf("%sDoAction, %zu bytes\n", indent.c_str(), actions.bytes.size());
    if (!actions.lines.marks.empty()) {
        std::printf("%s  source lines:", indent.c_str());
        for (const gameswf::line_mark& mark : actions.lines.marks)
            std::printf(" %d=%s:%d", mark.offset, actions.lines.files[static_cast<size_t>(mark.file)].c_str(), mark.line);
        std::printf("\n");
    }
    const std::string text = gameswf::disassembler::disassemble(actions.bytes.data(), static_cast<int>(actions.bytes.size()));
    // Printed with fputs because the text comes from the movie: printf would take a percent sign
    // in a script's string as a format.
    std::fputs(indent_lines(text, indent + "    ").c_str(), stdout);
}

// Serves sprites and the main timeline alike; the indent tells them apart. Frames are numbered
// from 1, and a frame's initialization blocks are printed before its ordinary ones.
void print_frames(const std::vector<gameswf::swf_frame>& frames, const std::string& indent)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const gameswf::swf_frame& frame = frames[i];
        std::printf("%sFrame %zu", indent.c_str(), i + 1);
        if (!frame.label.empty())
            std::printf(" FrameLabel \"%s\"", frame.label.c_str());
        std::printf("\n");
        for (const auto& actions : frame.init_actions)
            print_actions(actions, indent + "  ");
        for (const auto& actions : frame.actions)
            print_actions(actions, indent + "  ");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: swfdump <Movie.swf>\n");
        return 1;
    }
    // Installed before the reader runs, so that its warnings have somewhere to go.
    toollog::install(toollog::kWarning);
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "swfdump: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    const auto movie = gameswf::swf_reader::read(bytes.data(), bytes.size(), argv[1]);
    // No message is printed here; the reason for a refusal is left to the reader.
    if (!movie)
        return 1;
    // The signature is judged by the file's first byte: "C" means a compressed movie. The size is
    // that of the file as stored, not of the unpacked movie.
    std::printf("%s: %s version %d, %zu bytes\n", argv[1], bytes[0] == 'C' ? "CWS (zlib)" : "FWS", movie->version, bytes.size());
    // The rectangle is printed as x_min, x_max, y_min, y_max. A pixel is 20 twips, so a width of
    // 11000 twips prints as 550 px.
    std::printf("RECT %d %d %d %d twips (%g x %g px), %g frames a second, %d frames\n", movie->x_min, movie->x_max, movie->y_min,
        movie->y_max, (movie->x_max - movie->x_min) / 20.0, (movie->y_max - movie->y_min) / 20.0, movie->frame_rate, movie->frame_count);
    std::printf("FileAttributes 0x%08x\n", movie->file_attributes);
    if (movie->has_script_limits)
        std::printf("ScriptLimits recursion %d, timeout %d s\n", movie->max_recursion, movie->timeout_seconds);
    if (movie->has_background)
        std::printf("SetBackgroundColor #%06x\n", movie->background);
    for (const auto& import : movie->imports) {
        std::printf("ImportAssets2 \"%s\":", import.url.c_str());
        for (const auto& asset : import.assets)
            std::printf(" %d=\"%s\"", asset.id, asset.name.c_str());
        std::printf("\n");
    }
    for (const auto& sprite : movie->sprites) {
        std::printf("DefineSprite %d, %d frames\n", sprite.id, sprite.frame_count);
        print_frames(sprite.frames, "  ");
    }
    if (!movie->exports.empty()) {
        std::printf("ExportAssets:");
        for (const auto& asset : movie->exports)
            std::printf(" %d=\"%s\"", asset.id, asset.name.c_str());
        std::printf("\n");
    }
    // The main timeline comes last and without indent, which sets its frames apart from the
    // indented ones of the sprites.
    print_frames(movie->frames, "");
    return 0;
}
