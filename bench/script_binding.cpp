// Bound calls from scripts against Lua 5.4 calling C functions with the same arguments, in the same
// process: 1e6 calls of a method taking two floats and returning one, and 1e6 calls of a method
// returning a copy of a small value class (in Lua a new userdata with a metatable), and 1e6
// additions of the engine's 3-component vector (in Lua a userdata with an "__add" written in C).
// The machine keeps its step and time budgets on, raised above what the loops need.

#include "kz/script/kzSquirrelVirtualMachine.h"

#include "zvBenchRatio.h"
#include "zvLuaBench.h"

#include <string>

namespace {

struct Pair {
    float m_x = 0.0f;
    float m_y = 0.0f;
    float sum(float a, float b) const { return m_x + a + b; }
    Pair copy() const { return *this; }
};

struct Loop {
    const char* m_name;
    const char* m_ours;
    const char* m_lua;
};

const Loop kLoops[] = {
    {"floats1e6", "local p = Pair(); local s = 0.0; for (local i = 0; i < 1000000; i++) s = p.sum(s, 1.0); return s;",
     "local p = newPair() local s = 0.0 for i = 1, 1000000 do s = p:sum(s, 1.0) end return s"},
    {"copies1e6", "local p = Pair(); local c = null; for (local i = 0; i < 1000000; i++) c = p.copy(); return c;",
     "local p = newPair() local c = nil for i = 1, 1000000 do c = p:copy() end return c"},
    {"vector3add1e6", "local a = Vector3(1.0, 2.0, 3.0); local b = Vector3(0.5, 0.5, 0.5); for (local i = 0; i < 1000000; i++) a = a + b; return a;",
     "local a = newVec3(1.0, 2.0, 3.0) local b = newVec3(0.5, 0.5, 0.5) for i = 1, 1000000 do a = a + b end return a"},
};

void oursRun(benchmark::State& state, const Loop& loop) {
    kz::SquirrelVirtualMachine::Settings settings;
    settings.m_runSteps = 4000000000u;
    settings.m_runMicroseconds = 600000000u;
    settings.m_memoryCap = 512u * 1024 * 1024;
    kz::SquirrelVirtualMachine machine(settings);
    {
        const auto held = machine.lock();
        machine.registerCoreApi();
        sqbind::ClassDef<Pair>(machine.getVm(), "Pair").method("sum", &Pair::sum).method("copy", &Pair::copy);
    }
    kz::SquirrelObject function;
    kz::SquirrelError error;
    if (!machine.compileScript(loop.m_ours, function, error)) {
        state.SkipWithError(error.getText());
        return;
    }
    for (auto _ : state) {
        kz::SquirrelObject result;
        if (!machine.run(function, kz::SquirrelObject(), result, error)) {
            state.SkipWithError(error.getText());
            break;
        }
    }
}

constexpr const char* kPairMeta = "Pair";

Pair* luaPair(lua_State* L) { return static_cast<Pair*>(luaL_checkudata(L, 1, kPairMeta)); }

Pair* newLuaPair(lua_State* L, const Pair& value) {
    Pair* pair = static_cast<Pair*>(lua_newuserdatauv(L, sizeof(Pair), 0));
    *pair = value;
    luaL_setmetatable(L, kPairMeta);
    return pair;
}

int luaNewPair(lua_State* L) {
    newLuaPair(L, Pair());
    return 1;
}

int luaSum(lua_State* L) {
    const Pair* pair = luaPair(L);
    lua_pushnumber(L, pair->sum(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3))));
    return 1;
}

int luaCopy(lua_State* L) {
    newLuaPair(L, luaPair(L)->copy());
    return 1;
}

constexpr const char* kVec3Meta = "Vec3";

struct Vec3 {
    float m_x, m_y, m_z;
};

Vec3* newLuaVec3(lua_State* L, const Vec3& value) {
    Vec3* v = static_cast<Vec3*>(lua_newuserdatauv(L, sizeof(Vec3), 0));
    *v = value;
    luaL_setmetatable(L, kVec3Meta);
    return v;
}

int luaNewVec3(lua_State* L) {
    newLuaVec3(L, Vec3{static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)),
                       static_cast<float>(luaL_checknumber(L, 3))});
    return 1;
}

int luaAddVec3(lua_State* L) {
    const Vec3* a = static_cast<Vec3*>(luaL_checkudata(L, 1, kVec3Meta));
    const Vec3* b = static_cast<Vec3*>(luaL_checkudata(L, 2, kVec3Meta));
    newLuaVec3(L, Vec3{a->m_x + b->m_x, a->m_y + b->m_y, a->m_z + b->m_z});
    return 1;
}

void luaRun(benchmark::State& state, const Loop& loop) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, kPairMeta);
    const luaL_Reg methods[] = {{"sum", luaSum}, {"copy", luaCopy}, {nullptr, nullptr}};
    luaL_newlib(L, methods);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_register(L, "newPair", luaNewPair);
    luaL_newmetatable(L, kVec3Meta);
    lua_pushcfunction(L, luaAddVec3);
    lua_setfield(L, -2, "__add");
    lua_pop(L, 1);
    lua_register(L, "newVec3", luaNewVec3);
    timeLuaChunk(state, L, loop.m_lua);
}

void registerAll() {
    for (const Loop& loop : kLoops) {
        benchmark::RegisterBenchmark((std::string("ours/") + loop.m_name).c_str(), oursRun, loop)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("lua/") + loop.m_name).c_str(), luaRun, loop)->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace zv::bench;
    registerAll();
    // Targets: at most 3x Lua's time for the plain call, 4x for the copy and the vector additions.
    const Ratios ratios{"Bound calls from scripts against Lua 5.4 calling C functions",
                        Clock::Real,
                        {{"1e6 calls taking two floats", "ours/floats1e6", "lua/floats1e6", TimeOf, atMost(3)},
                         {"1e6 calls returning a copy", "ours/copies1e6", "lua/copies1e6", TimeOf, atMost(4)},
                         {"1e6 Vector3 additions", "ours/vector3add1e6", "lua/vector3add1e6", TimeOf, atMost(4)}}};
    return zvBenchMain(argc, argv, ratios);
}
