// The menu kit's script speed against Lua 5.4 on the same program in the same process: a loop of
// 100,000 iterations that reads and writes five members of an object by name, calls a script
// function once, pushes on an array every tenth iteration and concatenates a text every hundredth.
// The menu program is compiled by the menu compiler and run by the kit's interpreter, its action
// budget raised above what the loop needs. Target: at most 6x Lua's time.

#include "kz/swf/compile/compiler.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/action_block.h"

#include "zvBenchRatio.h"
#include "zvLuaBench.h"

namespace {

const char* const kMenuProgram = R"(
function step(i) { return i + 1; }
function run() {
    var o = {a: 0, b: 0, c: 0, d: 0, e: 0};
    var list = [];
    var text = "";
    for (var i = 0; i < 100000; i++) {
        o.a = o.a + 1;
        o.b = o.b + o.a;
        o.c = o.b - o.a;
        o.d = o.c + 2;
        o.e = o.d * 0.5;
        var v = step(i);
        if (i % 10 == 0) list.push(v);
        if (i % 100 == 0) text = text + "x";
    }
    return list.length + text.length;
}
run();
)";

const char* const kLuaProgram = R"(
local function step(i) return i + 1 end
local o = {a = 0, b = 0, c = 0, d = 0, e = 0}
local list = {}
local text = ""
for i = 0, 99999 do
    o.a = o.a + 1
    o.b = o.b + o.a
    o.c = o.b - o.a
    o.d = o.c + 2
    o.e = o.d * 0.5
    local v = step(i)
    if i % 10 == 0 then list[#list + 1] = v end
    if i % 100 == 0 then text = text .. "x" end
end
return #list + #text
)";

void menuRun(benchmark::State& state)
{
    gameswf::compiled_block compiled;
    gameswf::compile_error error;
    if (!gameswf::compiler::compile(kMenuProgram, "bench.as", compiled, error)) {
        state.SkipWithError(error.text().c_str());
        return;
    }
    const auto block = gameswf::action_block::decode(compiled.bytes.data(), static_cast<int>(compiled.bytes.size()), "bench");
    gameswf::player player;
    player.limits().max_actions = 1000000000;
    gameswf::root* movie = player.create_root();
    for (auto _ : state) {
        if (!block || !movie->run(block)) {
            state.SkipWithError("the menu program did not run");
            break;
        }
        player.collect_garbage();
    }
    movie->drop_ref();
}

void luaRun(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    timeLuaChunk(state, L, kLuaProgram, true);
}

} // namespace

BENCHMARK(menuRun)->Name("menu/loop1e5")->Unit(benchmark::kMillisecond);
BENCHMARK(luaRun)->Name("lua/loop1e5")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Menu script against Lua 5.4", Clock::Real, {{"100,000 iterations of members, calls, pushes and texts", "menu/loop1e5", "lua/loop1e5", TimeOf, atMost(6)}}};
    return zvBenchMain(argc, argv, ratios);
}
