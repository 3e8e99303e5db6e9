/*
 * Registers the math functions and the constants RAND_MAX and PI in a machine's root table. Each
 * native reads its script arguments from slot 2 upwards, converts them with toFloat or toInt, and
 * pushes its result; the return value is 1 when a result was pushed and 0 when there is none.
 * srand and rand share the generator state kept in the machine, so two machines do not disturb
 * each other's sequence.
 */
#include "platform/sqvm/sqLibraries.h"
#include "platform/sqvm/sqVm.h"

#include <cmath>

namespace sqvm {

namespace {

// Used as a bit mask in mathRand as well as a limit, so it must stay a power of two minus one.
constexpr std::int32_t kRandMax = 32767;

// Takes a double so that float and double results both fit, then narrows to the script's float.
std::int32_t pushFloat(Vm& vm, double v) {
    vm.pushValue(Value::real(static_cast<float>(v)));
    return 1;
}

float arg(Vm& vm, std::int32_t i) { return vm.slot(i).toFloat(); }

// Input outside a function's domain raises no script error: sqrt(-1) pushes NaN.
std::int32_t mathSqrt(Vm& vm) { return pushFloat(vm, std::sqrt(arg(vm, 2))); }
std::int32_t mathSin(Vm& vm) { return pushFloat(vm, std::sin(arg(vm, 2))); }
std::int32_t mathCos(Vm& vm) { return pushFloat(vm, std::cos(arg(vm, 2))); }
std::int32_t mathTan(Vm& vm) { return pushFloat(vm, std::tan(arg(vm, 2))); }
std::int32_t mathAsin(Vm& vm) { return pushFloat(vm, std::asin(arg(vm, 2))); }
std::int32_t mathAcos(Vm& vm) { return pushFloat(vm, std::acos(arg(vm, 2))); }
std::int32_t mathAtan(Vm& vm) { return pushFloat(vm, std::atan(arg(vm, 2))); }
std::int32_t mathAtan2(Vm& vm) { return pushFloat(vm, std::atan2(arg(vm, 2), arg(vm, 3))); }
std::int32_t mathLog(Vm& vm) { return pushFloat(vm, std::log(arg(vm, 2))); }
std::int32_t mathLog10(Vm& vm) { return pushFloat(vm, std::log10(arg(vm, 2))); }
std::int32_t mathExp(Vm& vm) { return pushFloat(vm, std::exp(arg(vm, 2))); }
std::int32_t mathPow(Vm& vm) { return pushFloat(vm, std::pow(arg(vm, 2), arg(vm, 3))); }
std::int32_t mathFloor(Vm& vm) { return pushFloat(vm, std::floor(arg(vm, 2))); }
std::int32_t mathCeil(Vm& vm) { return pushFloat(vm, std::ceil(arg(vm, 2))); }
std::int32_t mathFabs(Vm& vm) { return pushFloat(vm, std::fabs(arg(vm, 2))); }

std::int32_t mathAbs(Vm& vm) {
    // A float argument is truncated before the sign is dropped, so abs(-2.7) gives 2.
    std::int32_t v = vm.slot(2).toInt();
    // abs(INT_MIN) stays INT_MIN, as the wrapping arithmetic everywhere else.
    vm.pushValue(Value::integer(v < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v));
    return 1;
}

// The machine's own generator: the same seed gives the same sequence on every platform.
std::int32_t mathSrand(Vm& vm) {
    vm.randomState() = static_cast<std::uint32_t>(vm.slot(2).toInt());
    return 0;
}

std::int32_t mathRand(Vm& vm) {
    std::uint32_t& state = vm.randomState();
    // Unsigned arithmetic makes the overflow wrap by definition. After srand(1) the state becomes
    // 1103527590, and its bits from 16 up give 16838.
    state = state * 1103515245u + 12345u;
    vm.pushValue(Value::integer(static_cast<std::int32_t>((state >> 16) & kRandMax)));
    return 1;
}

} // namespace

void registerMathLibrary(Vm& vm) {
    Value root = vm.rootTable();
    // The counts include `this`: 2 means one script argument, and rand with 1 takes none.
    addFunctions(vm, root, {
        {"sqrt", mathSqrt, 2, ".n"}, {"sin", mathSin, 2, ".n"}, {"cos", mathCos, 2, ".n"},
        {"tan", mathTan, 2, ".n"}, {"asin", mathAsin, 2, ".n"}, {"acos", mathAcos, 2, ".n"},
        {"atan", mathAtan, 2, ".n"}, {"atan2", mathAtan2, 3, ".nn"}, {"log", mathLog, 2, ".n"},
        {"log10", mathLog10, 2, ".n"}, {"exp", mathExp, 2, ".n"}, {"pow", mathPow, 3, ".nn"},
        {"floor", mathFloor, 2, ".n"}, {"ceil", mathCeil, 2, ".n"}, {"fabs", mathFabs, 2, ".n"},
        {"abs", mathAbs, 2, ".n"}, {"srand", mathSrand, 2, ".n"}, {"rand", mathRand, 1, nullptr},
    });
    vm.setSlot(root, vm.makeString("RAND_MAX"), Value::integer(kRandMax), Vm::Lookup::Raw, true);
    vm.setSlot(root, vm.makeString("PI"), Value::real(3.14159265358979323846f), Vm::Lookup::Raw, true);
}

} // namespace sqvm
