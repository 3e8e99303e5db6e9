// avm1run [--frames n] [--seed s] [--max-actions n] <file.asm>
// Assembles the file into an action block, runs it as a movie's first frame under the script
// budgets, advances the movie clock by n frames of 1/60 s (for interval timers) and prints every
// trace line to standard output. Exit status: 0 run, 1 bad file or block, 2 aborted by a budget.
#include "platform/swf/as_environment.h"
#include "platform/swf/asm/assembler.h"
#include "platform/swf/player.h"
#include "platform/swf/root.h"
#include "platform/swf/vm/action_block.h"

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
void log_to_stderr(int, int, int level, const char*, const char*, int, const char* format, va_list args)
{
    if (level < 3)
        return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

int usage()
{
    std::fprintf(stderr, "usage: avm1run [--frames n] [--seed s] [--max-actions n] <file.asm>\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 0;
    unsigned seed = 1;
    long long max_actions = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--frames" || arg == "--seed" || arg == "--max-actions") && i + 1 < argc) {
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

    kz::setLogSink(log_to_stderr);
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
