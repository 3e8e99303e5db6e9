// libFuzzer target for the saved variables of script objects: the bytes are read as a saved state,
// compiled through the preprocessor and run with a fresh table as `this` on a sandbox machine with
// the whole interface, the scene group included (100,000 steps, 8 MiB). Whatever the table then holds is written out and must
// read back, on a second machine, into a table that writes the same text again (less the empty
// statements of what cannot be written).

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void discardLog(int, int, int, const char*, const char*, int, const char*, va_list) {}

// What a script object's run finds: the process's services with the script context.
kz::ServiceRegistry* g_services = nullptr;
kz::CurrentContext g_context;
std::uint64_t frozenClock() { return 0; }

std::string withoutEmptyStatements(const kz::String& text)
{
    std::string out(text.getData(), text.getLength());
    for (size_t at = 0; (at = out.find(";\r\n", at)) != std::string::npos;) {
        if (at == 0 || out.compare(at - 2, 2, "\r\n") == 0)
            out.erase(at, 3);
        else
            at += 3;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kz::setLogSink(discardLog);
    // Compile and run reports go to standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    g_services = new kz::ServiceRegistry();
    kz::registerService(&g_context, kz::ServiceCurrentContext);
    kz::graphics::engine::registerSceneObjectKinds();
    kz::script::registerSceneApi();
    return 0;
}

namespace {

int restoreAndReadBack(const std::uint8_t* data, std::size_t size) {
    kz::SquirrelVirtualMachine::Settings settings;
    settings.m_runSteps = 100000;
    settings.m_memoryCap = 8u * 1024 * 1024;
    settings.m_engineMicroseconds = frozenClock;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    // Script text ends at its first NUL.
    const kz::String saved(std::string(reinterpret_cast<const char*>(data), size).c_str());
    kz::SquirrelObject function;
    kz::SquirrelObject result;
    kz::SquirrelError error;
    kz::SquirrelObject table = machine.createTable();
    if (machine.compileScript(saved, function, error)) machine.run(function, table, result, error);
    const kz::String written = machine.serializeObject(table);

    // The game reads what it wrote with whatever budget a text within an engine string needs.
    kz::SquirrelVirtualMachine::Settings reading;
    reading.m_runMicroseconds = 60u * 1000 * 1000;
    reading.m_runSteps = 100u * 1000 * 1000;
    kz::SquirrelVirtualMachine reader(reading);
    kz::SquirrelObject back = reader.createTable();
    if (!reader.compileScript(written, function, error) || !reader.run(function, back, result, error)) {
        std::fprintf(stderr, "written text does not read back: %s\n%s\n", error.getText(), written.getData());
        std::abort();
    }
    const std::string first = withoutEmptyStatements(written);
    const std::string second = withoutEmptyStatements(reader.serializeObject(back));
    if (first != second) {
        std::fprintf(stderr, "read back differently:\n%s\n----\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kz::StringBase::kMaxLength)) return 0;
    restoreAndReadBack(data, size);
    // What the scripts made and left to the engine goes once their machines have closed.
    kz::script::releaseSceneApi();
    return 0;
}
