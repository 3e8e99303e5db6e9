// libFuzzer target for the script preprocessor: any text preprocesses, with its includes served
// from a fixed set of files, into at most an engine string's length, and compiles or fails with a
// message; the machine then still compiles and runs a plain script.

#include "fuzz/script_fuzz.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

kz::file::FileManager* g_manager = nullptr;

void discardLog(int, int, int, const char*, const char*, int, const char*, va_list) {}

const char* const kIncludes[][2] = {
    {"a.nut", "#define A 1\nx <- A;\n"},
    {"b.nut", "#include \"a.nut\"\n#ifdef A\ny <- 2;\n#else\ny <- 3;\n#endif\n"},
    {"f.nut", "#define F(p,q) (p+q)\n#define G(p) F(p,p)\nz <- G(2);\n"},
    {"self.nut", "#include \"self.nut\"\n#include \"self.nut\"\n"},
    {"sub/c.nut", "/* c */ #error from c\nw <- \"A\" // A\n"},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scriptfuzz::writeSeeds();
    kz::setLogSink(discardLog);
    // Compile and run reports go to standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char folder[] = "/tmp/zv-script-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string sub = std::string(folder) + "/sub";
    if (mkdir(sub.c_str(), 0700) != 0) std::abort();
    for (const auto& file : kIncludes) std::ofstream(std::string(folder) + "/" + file[0], std::ios::binary) << file[1];
    g_manager = kz::file::createFileManager();
    g_manager->mountDirectory(folder, "scripts");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kz::StringBase::kMaxLength)) return 0;
    kz::SquirrelVirtualMachine::Settings settings;
    settings.m_scriptFolder = "scripts:/";
    settings.m_fileManager = g_manager;
    kz::SquirrelVirtualMachine machine(settings);
    kz::String text;
    if (size > 0) {
        text.reallocate(static_cast<int>(size), reinterpret_cast<const char*>(data), static_cast<int>(size));
        text.setLength(static_cast<int>(size));
    }
    const kz::String processed = machine.preprocessScript(text, nullptr);
    if (processed.getLength() > kz::StringBase::kMaxLength) std::abort();
    kz::SquirrelObject function;
    kz::SquirrelError error;
    if (!machine.compileScript(text, function, error) && !error.isSet()) std::abort();
    kz::SquirrelObject result;
    if (!machine.compileScript("return 1 + 1;", function, error) || !machine.run(function, kz::SquirrelObject(), result, error) ||
        result.toInteger() != 2)
        std::abort();
    return 0;
}
