// libFuzzer target for the script compiler: any bytes compile or give a compile error with a
// message, and a machine that refused one text still compiles and runs a plain script.

#include "fuzz/script_fuzz.h"
#include "platform/sqvm/sqVm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scriptfuzz::writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sqvm::Vm vm;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (vm.compileBuffer(text, "fuzz", false)) {
        vm.pop(1);
    } else if (vm.lastErrorText().empty()) {
        std::abort();
    }
    if (vm.getTop() != 0 || !vm.compileBuffer("return 1 + 1;", "check", false)) std::abort();
    vm.pushRootTable();
    std::int32_t two = 0;
    if (!vm.call(1, true, false) || !vm.getInteger(-1, two) || two != 2) std::abort();
    return 0;
}
