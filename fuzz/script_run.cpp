// libFuzzer target for the script machine: whatever compiles runs on a sandbox machine with 100,000
// steps and 8 MiB, and must end (success, script error or abort) with the stack back where it was;
// the same machine must then run a plain script. The clock never moves, so runs repeat exactly.

#include "fuzz/script_fuzz.h"
#include "platform/sqvm/sqVm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::uint64_t frozenClock(void*) { return 0; }
void discard(sqvm::Vm&, const char*) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scriptfuzz::writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sqvm::VmOptions options;
    options.m_memoryCap = 8u * 1024 * 1024;
    options.m_clock = frozenClock;
    sqvm::Vm vm(options);
    vm.setPrintFunction(discard);
    vm.setRunLimits({100000, 4000});
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (vm.compileBuffer(text, "fuzz")) {
        vm.pushRootTable();
        vm.call(1, false);
        vm.collectGarbage();
    }
    if (vm.getTop() != 0) std::abort();
    if (!vm.compileBuffer("local t = {a = [1]}; return t.a.len();", "check", false)) std::abort();
    vm.pushRootTable();
    std::int32_t one = 0;
    if (!vm.call(1, true, false) || !vm.getInteger(-1, one) || one != 1) std::abort();
    return 0;
}
