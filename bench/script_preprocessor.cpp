// The script preprocessor's time per byte from 4 KB to the longest text an engine string holds:
// each run preprocesses 64 KB in all, as sixteen 4 KB scripts, four 16 KB ones or one of 60 KB,
// so that equal times mean a flat time per byte. Three ordinary kinds of script: object-like
// macros used on every line, calls of a function-like macro, and definitions each tested by
// "#ifdef". The baseline of each ratio is the 4 KB run of the same kind.

#include "kz/script/kzSquirrelVirtualMachine.h"

#include "zvBenchRatio.h"

#include <string>
#include <vector>

namespace {

std::string objectMacros(size_t size)
{
    std::string text = "local sum = 0;\n";
    for (int i = 0; text.size() < size; ++i) {
        const std::string n = std::to_string(i);
        text += "#define V_" + n + "_ " + n + "\nsum += V_" + n + "_ + V_" + n + "_;\n";
    }
    return text;
}

std::string functionCalls(size_t size)
{
    std::string text = "#define ADD(a,b) ((a)+(b))\n#define SCALE 3\nlocal sum = 0;\n";
    while (text.size() < size)
        text += "sum = ADD(sum, SCALE); sum = ADD(sum, 1);\n";
    return text;
}

std::string definedTests(size_t size)
{
    std::string text = "local sum = 0;\n";
    for (int i = 0; text.size() < size; ++i) {
        const std::string n = std::to_string(i);
        text += "#define W_" + n + "_ " + n + "\n#ifdef W_" + n + "_\nsum += W_" + n + "_;\n#else\nsum = -1;\n#endif\n";
    }
    return text;
}

void preprocess(benchmark::State& state, std::string (*make)(size_t), size_t size)
{
    kz::SquirrelVirtualMachine machine;
    const std::string script = make(size);
    const kz::String text(script.c_str());
    const size_t copies = 64 * 1024 / size;
    for (auto _ : state) {
        for (size_t i = 0; i < copies; ++i) {
            const kz::String out = machine.preprocessScript(text, nullptr);
            if (out.getLength() == 0) {
                state.SkipWithError("nothing came out");
                return;
            }
            benchmark::DoNotOptimize(out.getData());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copies * script.size()));
}

struct Kind {
    const char* m_name;
    std::string (*m_make)(size_t);
};

const Kind kKinds[] = {{"objectMacros", objectMacros}, {"functionCalls", functionCalls}, {"definedTests", definedTests}};
const size_t kSizes[] = {4096, 16384, 61440};

void registerAll()
{
    for (const Kind& kind : kKinds) {
        for (size_t size : kSizes) {
            benchmark::RegisterBenchmark((std::string(kind.m_name) + "/" + std::to_string(size)).c_str(), preprocess, kind.m_make, size)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    registerAll();
    // Target: about 1 for every line (the 60 KB run preprocesses as many bytes as the sixteen 4 KB ones).
    const Ratios ratios{"Time per byte against the same kind of script at 4 KB",
                        Clock::Cpu,
                        {{"object-like macros, 16 KB", "objectMacros/16384", "objectMacros/4096", TimeOf},
                         {"object-like macros, 60 KB", "objectMacros/61440", "objectMacros/4096", TimeOf},
                         {"function-like calls, 16 KB", "functionCalls/16384", "functionCalls/4096", TimeOf},
                         {"function-like calls, 60 KB", "functionCalls/61440", "functionCalls/4096", TimeOf},
                         {"definitions and #ifdef, 16 KB", "definedTests/16384", "definedTests/4096", TimeOf},
                         {"definitions and #ifdef, 60 KB", "definedTests/61440", "definedTests/4096", TimeOf}}};
    return zvBenchMain(argc, argv, ratios);
}
