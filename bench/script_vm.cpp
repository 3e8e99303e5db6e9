// The script machine against Lua 5.4 on the same programs, in the same process: recursion, an
// integer and float loop, table sets and gets by string key, string joins, sorting with a script
// comparator, and compiling a generated 64 KB text. The machine keeps its step and memory
// accounting on, with limits raised above what each program needs.

#include "platform/sqvm/sqVm.h"

#include "zvBenchRatio.h"
#include "zvLuaBench.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// One program written twice, once for each machine. m_name is joined to "ours/" and "lua/" to make
// the benchmark names, and those must match the strings in main's ratio rows, so a renamed program
// needs its row changed too. It also names the buffer that oursRun compiles.
struct Program {
    const char* m_name;
    const char* m_ours;
    const char* m_lua;
};

// Both texts of a program must do the same work for the ratio to mean anything. In tables1e5 the
// Lua array starts at 1, so index i % 1000 + 1 reaches the same "k0" to "k999" keys, each set 100
// times. In sort1e5 the mask keeps 31 bits, so both sides sort the same sequence, starting with
// 1406932606; one comparator is three-way, the other a less-than.
const Program kPrograms[] = {
    {"fib27",
     "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } return fib(27);",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(27)"},
    {"loop1e6",
     "local s = 0; local f = 0.0; local i = 0; while (i < 1000000) { s += i; f += 0.5; i++; } return s;",
     "local s = 0 local f = 0.0 local i = 0 while i < 1000000 do s = s + i f = f + 0.5 i = i + 1 end return s"},
    {"tables1e5",
     "local keys = []; for (local i = 0; i < 1000; i++) keys.append(\"k\" + i);"
     "local t = {}; local sum = 0;"
     "for (local i = 0; i < 100000; i++) t[keys[i % 1000]] <- i;"
     "for (local i = 0; i < 100000; i++) sum += t[keys[i % 1000]];"
     "return sum;",
     "local keys = {} for i = 0, 999 do keys[i + 1] = \"k\" .. i end "
     "local t = {} local sum = 0 "
     "local i = 0 while i < 100000 do t[keys[i % 1000 + 1]] = i i = i + 1 end "
     "i = 0 while i < 100000 do sum = sum + t[keys[i % 1000 + 1]] i = i + 1 end "
     "return sum"},
    {"joins1e4",
     "local s = \"\"; for (local i = 0; i < 10000; i++) s += \"ab\"; return s.len();",
     "local s = \"\" local i = 0 while i < 10000 do s = s .. \"ab\" i = i + 1 end return #s"},
    {"sort1e5",
     "local a = []; local x = 12345;"
     "for (local i = 0; i < 100000; i++) { x = (x * 1103515245 + 12345) & 0x7fffffff; a.append(x); }"
     "a.sort(function(p, q) { return p <=> q; }); return a[0];",
     "local a = {} local x = 12345 "
     "for i = 1, 100000 do x = (x * 1103515245 + 12345) & 0x7fffffff a[i] = x end "
     "table.sort(a, function(p, q) return p < q end) return a[1]"},
};

// Numbers the functions so that their names differ: i = 7 gives f7 with "b * 7". The size is
// tested before each append, so the text ends less than one line past 65,536 bytes. The Lua line
// is shorter, so the two texts match in bytes but not in function count.
std::string generated(bool lua) {
    std::string text;
    // A line is about 100 characters with its two numbers filled in, so snprintf does not cut it;
    // a longer template must still fit here.
    char line[256];
    for (int i = 0; text.size() < 64 * 1024; ++i) {
        if (lua) {
            std::snprintf(line, sizeof line,
                          "function f%d(a, b) local c = a + b * %d if c > 10 then return c - 1 else return c + 1 end end\n", i, i);
        } else {
            std::snprintf(line, sizeof line,
                          "function f%d(a, b) { local c = a + b * %d; if (c > 10) { return c - 1; } else { return c + 1; } }\n", i, i);
        }
        text += line;
    }
    return text;
}

std::unique_ptr<sqvm::Vm> newMachine() {
    sqvm::VmOptions options;
    options.m_memoryCap = 512u * 1024 * 1024;
    auto vm = std::make_unique<sqvm::Vm>(options);
    // Steps first, then microseconds: 600,000,000 is ten minutes. The step figure is close to the
    // 32-bit unsigned maximum of 4,294,967,295.
    vm->setRunLimits({4000000000u, 600000000u});
    return vm;
}

void oursRun(benchmark::State& state, const Program& program) {
    auto vm = newMachine();
    // Compiling happens once, before the timed loop, so the program rows measure running alone.
    if (!vm->compileBuffer(program.m_ours, program.m_name)) {
        state.SkipWithError(vm->lastErrorText().c_str());
        return;
    }
    sqvm::Handle function;
    vm->getStackObject(-1, function);
    // The reference is taken before the pop, because the stack slot is what held the compiled
    // function until now.
    vm->addRef(function);
    vm->pop(1);
    for (auto _ : state) {
        vm->pushObject(function);
        // The root table is the call's "this" and accounts for the one argument. fib27 stores its
        // function there and finds it again when it recurses.
        vm->pushRootTable();
        if (!vm->call(1, false)) {
            state.SkipWithError(vm->lastErrorText().c_str());
            break;
        }
    }
    // Balances addRef and is reached after a failed call too, while the machine is still alive.
    vm->release(function);
}

void luaRun(benchmark::State& state, const Program& program) {
    lua_State* L = luaL_newstate();
    // sort1e5 needs the table library for table.sort.
    luaL_openlibs(L);
    timeLuaChunk(state, L, program.m_lua);
}

void oursCompile(benchmark::State& state) {
    auto vm = newMachine();
    const std::string text = generated(false);
    for (auto _ : state) {
        if (!vm->compileBuffer(text, "generated")) {
            state.SkipWithError(vm->lastErrorText().c_str());
            break;
        }
        // Drops the compiled function so that the stack does not grow with the iteration count.
        vm->pop(1);
    }
}

void luaCompile(benchmark::State& state) {
    // No libraries are opened, since the generated text is compiled but not run.
    lua_State* L = luaL_newstate();
    const std::string text = generated(true);
    for (auto _ : state) {
        if (luaL_loadbuffer(L, text.data(), text.size(), "generated") != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
}

void registerAll() {
    for (const Program& p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("ours/") + p.m_name).c_str(), oursRun, p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p.m_name).c_str(), luaRun, p)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ours/compile64k", oursCompile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lua/compile64k", luaCompile)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    using namespace zv::bench;
    // Registration has to come before zvBenchMain, so that the names used in the rows below exist
    // when the benchmarks run.
    registerAll();
    // Targets: at most 3x Lua's time for each program, 4x for compiling.
    const Ratios ratios{"The script machine against Lua 5.4 on the same programs",
                        Clock::Real,
                        {{"fib(27)", "ours/fib27", "lua/fib27", TimeOf, atMost(3)},
                         {"1e6-step loop", "ours/loop1e6", "lua/loop1e6", TimeOf, atMost(3)},
                         {"100,000 table sets and gets", "ours/tables1e5", "lua/tables1e5", TimeOf, atMost(3)},
                         {"10,000 string joins", "ours/joins1e4", "lua/joins1e4", TimeOf, atMost(3)},
                         {"sort 100,000 with a comparator", "ours/sort1e5", "lua/sort1e5", TimeOf, atMost(3)},
                         {"compile 64 KB", "ours/compile64k", "lua/compile64k", TimeOf, atMost(4)}}};
    return zvBenchMain(argc, argv, ratios);
}
