// The menu script compiler: the input is compiled as a source file (includes find nothing). What
// compiles must be a block the kit's decoder takes, whose source lines lie inside it in offset
// order, and whose disassembly assembles back to the same bytes. With ZV_FUZZ_SEEDS=<folder> it
// first copies the compiler's golden test programs and the menu library there.
#include "kz/swf/asm/assembler.h"
#include "kz/swf/asm/disassembler.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/vm/action_block.h"

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void copy_seeds(const char* folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* source : {"tests/kz/swf/compile/golden", "data/menus/lib"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(ZV_SOURCE_DIR) / source, error)) {
            if (entry.path().extension() == ".as")
                fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(), fs::copy_options::overwrite_existing, error);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kz::setLogSink(quiet);
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        copy_seeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gameswf::compile_options options;
    options.read_file = [](const std::string&, std::string&) { return false; };
    gameswf::compiled_block block;
    gameswf::compile_error error;
    const std::string source(reinterpret_cast<const char*>(data), size);
    if (!gameswf::compiler::compile(source, "fuzz.as", block, error, options))
        return 0;
    const int length = static_cast<int>(block.bytes.size());
    if (!gameswf::action_block::decode(block.bytes.data(), length, "fuzz"))
        std::abort();
    int previous = -1;
    for (const gameswf::line_mark& mark : block.lines) {
        if (mark.offset <= previous || mark.offset >= length)
            std::abort();
        previous = mark.offset;
    }
    std::vector<uint8_t> again;
    std::string asm_error;
    if (!gameswf::assembler::assemble(gameswf::disassembler::disassemble(block.bytes.data(), length), again, asm_error) || again != block.bytes)
        std::abort();
    return 0;
}
