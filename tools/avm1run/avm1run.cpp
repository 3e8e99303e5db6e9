// avm1run [--frames n] [--seed s] [--max-actions n] <file.asm>
// avm1run --movie <file.swf> [--frames n] [--seed s] [--max-actions n]
// Assembles the file into an action block, runs it as a movie's first frame under the script
// budgets, advances the movie clock by n frames of 1/60 s (for interval timers) and prints every
// trace line to standard output. With --movie, plays the movie file headless for n frames at its
// own rate, prints its trace lines, then its display tree (one clip a line, indented by nesting:
// name, depth, position in pixels, current frame). Exit status: 0 run, 1 bad file or block, 2
// aborted by a budget.
#include "kz/swf/as_environment.h"
#include "kz/swf/asm/assembler.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/vm/action_block.h"

#include "kz/base/kzLogSink.h"

#include "tools/ToolEngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

void print_trace(const char* text, void*)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Warnings and errors (refused blocks, aborted entries) to standard error; the trace lines, which
// the log also carries at info level, only once, on standard output.
int usage()
{
    std::fprintf(stderr, "usage: avm1run [--frames n] [--seed s] [--max-actions n] <file.asm>\n"
                         "       avm1run --movie <file.swf> [--frames n] [--seed s] [--max-actions n]\n");
    return 1;
}

void print_tree(gameswf::character* node, int level)
{
    std::printf("%*s%s depth %d at (%g, %g)", level * 2, "", level == 0 ? "_root" : node->get_name().c_str(), node->get_depth(),
        static_cast<double>(node->x() / 20.0f), static_cast<double>(node->y() / 20.0f));
    if (node->is_clip()) {
        auto* clip = static_cast<gameswf::sprite_instance*>(node);
        std::printf(" frame %d/%d%s\n", clip->current_frame() + 1, clip->frame_count(), node->get_visible() ? "" : " hidden");
        for (int i = 0; i < clip->child_count(); ++i)
            print_tree(clip->child_at(i), level + 1);
    } else {
        std::printf("%s\n", node->get_visible() ? "" : " hidden");
    }
}

int play_movie(const char* path, int frames, unsigned seed, long long max_actions)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "avm1run: cannot open %s\n", path);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    toollog::install(toollog::kWarning);
    std::shared_ptr<const gameswf::movie_definition> definition = gameswf::swf_reader::read(bytes.data(), bytes.size(), path);
    if (!definition)
        return 1;
    const float step = definition->frame_rate > 0 ? 1.0f / definition->frame_rate : 1.0f / 60.0f;
    gameswf::player player;
    if (max_actions > 0)
        player.limits().max_actions = max_actions;
    player.set_trace_handler(print_trace, nullptr);
    gameswf::root* movie = player.create_root(definition);
    movie->set_random_seed(seed);
    for (int i = 0; i < frames; ++i)
        movie->advance(step);
    {
        gameswf::player_guard guard(&player);
        if (gameswf::sprite_instance* clip = movie->get_root_clip())
            print_tree(clip, 0);
    }
    const int aborted = player.aborted_entries();
    movie->drop_ref();
    return aborted > 0 ? 2 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 0;
    unsigned seed = 1;
    long long max_actions = 0;
    const char* path = nullptr;
    const char* movie_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--movie" && i + 1 < argc) {
            movie_path = argv[++i];
        } else if ((arg == "--frames" || arg == "--seed" || arg == "--max-actions") && i + 1 < argc) {
            const long long value = std::strtoll(argv[++i], nullptr, 10);
            if (arg == "--frames")
                frames = static_cast<int>(value);
            else if (arg == "--seed")
                seed = static_cast<unsigned>(value);
            else
                max_actions = value;
        } else if (path == nullptr && arg.rfind("--", 0) != 0) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (movie_path != nullptr)
        return path == nullptr ? play_movie(movie_path, frames, seed, max_actions) : usage();
    if (path == nullptr)
        return usage();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "avm1run: cannot open %s\n", path);
        return 1;
    }
    std::stringstream source;
    source << file.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gameswf::assembler::assemble(source.str(), bytes, error)) {
        std::fprintf(stderr, "avm1run: %s: %s\n", path, error.c_str());
        return 1;
    }
    const auto block = gameswf::action_block::decode(bytes.data(), static_cast<int>(bytes.size()), path);
    if (!block)
        return 1;

    toollog::install(toollog::kWarning);
    gameswf::player player;
    if (max_actions > 0)
        player.limits().max_actions = max_actions;
    player.set_trace_handler(print_trace, nullptr);
    gameswf::root* movie = player.create_root();
    movie->set_random_seed(seed);
    movie->run(block);
    for (int i = 0; i < frames; ++i)
        movie->advance(1.0f / 60.0f);
    const int aborted = player.aborted_entries();
    movie->drop_ref();
    return aborted > 0 ? 2 : 0;
}
