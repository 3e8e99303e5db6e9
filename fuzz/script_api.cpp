// libFuzzer target for the engine's script interface: whatever compiles runs on a sandbox machine
// with the whole interface (math, strings, data tree, arrays, files, clock), 100,000 steps and
// 8 MiB, reading its files from a fixed folder; the run must end (success, script error or abort)
// and the same machine must then run a plain script. With ZV_FUZZ_SEEDS=<folder> it first writes
// seed scripts there that call every group.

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
#include <unistd.h>

namespace {

kz::file::FileManager* g_manager = nullptr;

void discardLog(int, int, int, const char*, const char*, int, const char*, va_list) {}
std::uint64_t frozenClock() { return 0; }

const char* const kSeeds[] = {
    "local v = Vector3(1.0, 2.0, 3.0) + Vector3(0.5, 0.5, 0.5); local m = Matrix(); m.setRotation(Quaternion(0.1, 0.2, 0.3));"
    "m.setOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 1.0); return m.transformProjectVector(v).getLength() + Vector2(1.0, -1.0).calculatePlanarAngle();",
    "local s = String(\"abc\") + 65 + 2.0; s.replace(String(\"b\"), String(\"bb\")); return s.matchWildCard(String(\"a*?\")) + s.searchFirst(String(\"bb\"))"
    " + String(\"0x1F\").toInt32() + HashKey(\"k\").getString().getLength();",
    "local r = DBNode(\"r\"); local c = DBNode(7); r.addChild(c); c.addValue(HashKey(\"v\"), DBValue(\"text\")); local x = r.searchNode(HashKey(7));"
    "r.deleteChildren(); try { x.getKey(); } catch (e) {} r.removeChild(r); return r.getNumberOfValues();",
    "local a = Array(\"abc\"); a[1] = 200; a.resize(8); a.setData(\"xy\", 2, 3); local o = ObjectArray(2); o[0] = a; o[1] = o; o.reverse(); return a[1] + o.getSize();",
    "local f = File(\"data.bin\", FILE_MODE_READ); local s = FileInputStream(f); f = null; return s.readUInt32() + File(\"../x\", 2).write(1)"
    " + File(\"data.bin\", 1).readArray(3).getSize() + getSystemTimeMicros();",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("ZV_FUZZ_SEEDS")) {
        int n = 0;
        for (const char* seed : kSeeds) std::ofstream(std::string(seeds) + "/api" + std::to_string(n++) + ".nut") << seed;
    }
    kz::setLogSink(discardLog);
    // Compile and run reports go to standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char folder[] = "/tmp/zv-script-api-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::ofstream(std::string(folder) + "/data.bin", std::ios::binary) << std::string("\xFF\xFF\xFF\xFF\x01\x02\x00\x00" "abc", 11);
    g_manager = kz::file::createFileManager();
    g_manager->mountDirectory(folder, "scripts");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kz::StringBase::kMaxLength)) return 0;
    kz::SquirrelVirtualMachine::Settings settings;
    settings.m_scriptFolder = "scripts:/";
    settings.m_fileManager = g_manager;
    settings.m_runSteps = 100000;
    settings.m_memoryCap = 8u * 1024 * 1024;
    settings.m_engineMicroseconds = frozenClock;
    kz::SquirrelVirtualMachine machine(settings);
    machine.registerApi();
    const std::string text(reinterpret_cast<const char*>(data), size);
    kz::SquirrelObject function;
    kz::SquirrelObject result;
    kz::SquirrelError error;
    if (machine.compileBuffer(text, "fuzz", function, error)) machine.run(function, kz::SquirrelObject(), result, error);
    if (!machine.compileScript("return Vector3(1.0, 1.0, 1.0).getLengthSQ() + String(\"ab\").getLength();", function, error) ||
        !machine.run(function, kz::SquirrelObject(), result, error) || result.toFloat() != 5.0f)
        std::abort();
    return 0;
}
