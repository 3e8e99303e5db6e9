// The menu kit's action blocks: the input is decoded as one block and, when the decoder takes it,
// run as a movie's first frame with small budgets and a few natives, then the movie is advanced
// (interval timers) and a function it may have defined is called by path. With
// ZV_FUZZ_SEEDS=<folder> it first writes the assembled seed programs there.
#include "kz/swf/as_environment.h"
#include "kz/swf/as_object.h"
#include "kz/swf/asm/assembler.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/action_block.h"

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Discards log output, which would otherwise be produced for input after input.
void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void echo_native(const gameswf::fn_call& call)
{
    *call.result = call.arg(0);
}

// Returns a new object whose member n is the number of arguments, so fuzzObject called with one
// argument gives n = 1. This gives scripts an object made by native code, created by the player
// that runs them.
void object_native(const gameswf::fn_call& call)
{
    gameswf::as_object* object = call.env->get_player()->create_object();
    object->set_member("n", gameswf::as_value(call.nargs));
    call.result->set_object(object);
}

// Sources in the assembler's text form, covering functions, loops, objects, arrays, With, Extends,
// strings and timers. Call operands are pushed arguments first, then their count, then the name:
// the first program calls f(2), which finds x in register 2, adds 1 and traces 3.
const char* const kSeeds[] = {
    "ConstantPool \"f\" \"x\"\nDefineFunction2 \"f\" 3 PRELOAD_THIS \"x\":2 {\n  Push r:2, 1\n  Add2\n  Return\n}\nPush 2, 1, c:0\nCallFunction\nTrace",
    "Push \"i\", 0\nSetVariable\nloop:\nPush \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\nPush \"i\"\nGetVariable\nPush 10\nLess2\nIf loop",
    "Push \"a\", 1, \"b\", \"t\", 2\nInitObject\nStoreRegister 0\nEnumerate2\nnext:\nStoreRegister 1\nPush null\nEquals2\nIf done\nPush r:1\nTrace\nJump next\ndone:",
    "Push 3, 1, 2, 3\nInitArray\nStoreRegister 0\nPop\nPush 16, 1, r:0, \"sort\"\nCallMethod\nPush \"-\", 1, r:0, \"join\"\nCallMethod\nTrace",
    "Push \"o\", 0, \"Object\"\nNewObject\nDefineLocal\nPush \"o\"\nGetVariable\nWith {\n  Push \"x\", 5\n  DefineLocal\n}\nPush \"x\", 1, \"fuzzEcho\"\nCallFunction\nTrace",
    "DefineFunction \"f\" \"n\" {\n  Push \"n\"\n  GetVariable\n  Push 1, \"fuzzObject\"\n  CallFunction\n  Return\n}\nDefineFunction \"A\" {\n}\nDefineFunction \"B\" {\n}\nPush \"B\"\nGetVariable\nPush \"A\"\nGetVariable\nExtends",
    "Push \"h\\xc3\\xa9llo\", 1, 3\nStringExtract\nPush \"l\", 1, \"hello\", \"indexOf\"\nCallMethod\nBitLShift\nTrace\nPush \"t\", 50, \"f\"\nGetVariable\nPush 2, \"setInterval\"\nCallFunction\nSetVariable",
};

void write_seeds(const char* folder)
{
    int index = 0;
    for (const char* source : kSeeds) {
        std::vector<uint8_t> bytes;
        std::string error;
        // A seed that does not assemble is an error in the table above, so the run stops and names
        // its index.
        if (!gameswf::assembler::assemble(source, bytes, error)) {
            std::fprintf(stderr, "seed %d: %s\n", index, error.c_str());
            std::abort();
        }
        const std::string path = std::string(folder) + "/avm1_seed_" + std::to_string(index++);
        // Files are named avm1_seed_0 to avm1_seed_6; one that cannot be opened is skipped.
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
}

// Process-wide preparation: the natives must be in the table before a script calls them by name.
// The return value exists so that a static can be initialised from it.
bool set_up()
{
    kz::setLogSink(quiet);
    gameswf::native_table::add("fuzzEcho", echo_native);
    gameswf::native_table::add("fuzzObject", object_native);
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        write_seeds(folder);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A function-local static is initialised once, so the set-up runs on the first input and not
    // again.
    static const bool ready = set_up();
    (void)ready;
    // Bounds the work per input and keeps the size well within int for the cast below.
    if (size > 65536)
        return 0;
    const auto block = gameswf::action_block::decode(data, static_cast<int>(size), "fuzz");
    if (!block)
        return 0;
    gameswf::player player;
    gameswf::script_limits& limits = player.limits();
    // Set before the movie runs, since arbitrary bytecode may loop or recurse without end: a jump
    // to itself should stop at the action budget and not hang the run.
    limits.max_actions = 20000;
    limits.max_recursion = 24;
    limits.max_stack = 2048;
    limits.max_elements = 4096;
    limits.max_text_bytes = 1 << 16;
    gameswf::root* movie = player.create_root();
    movie->run(block);
    // The step of 0.1 seconds is longer than the 50 milliseconds the last seed passes to
    // setInterval, so a timer of that length falls due within it.
    movie->advance(0.1f);
    const gameswf::as_value args[] = {gameswf::as_value(1), gameswf::as_value("x")};
    // Several seeds define f, and inputs derived from them may keep it; this enters script code
    // from outside, after the frame has finished.
    movie->call_function("f", args, 2);
    // Checks an invariant: after the frame, the timers and the call, no operand may be left on the
    // environment's stack, whatever the script did.
    if (movie->get_environment()->size() != 0)
        std::abort();
    // Gives up the reference to the movie while the player, a local destroyed on return, still
    // exists.
    movie->drop_ref();
    return 0;
}
