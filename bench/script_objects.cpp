// Script objects as the track runs them against Lua 5.4, in the same process: 1,000 script-object
// updates, each running a five-line script that reads the current value, keeps a count in its own
// table and sets the value again; in Lua the same script's twin gets its table as an argument and
// calls the same two C functions over the same context record. The machine keeps the game's
// per-run budgets (1,000,000 steps, 4 ms).

#include "kz/graphics/engine/kzScriptObject.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"
#include "zvLuaBench.h"

#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 1000;
constexpr float kStep = 1.0f / 60.0f;

const char* const kScript = "local v = getCurrentValue();\n"
                            "v = v + 0.5;\n"
                            "if (v > 100.0) v = 0.0;\n"
                            "count <- (\"count\" in this) ? count + 1 : 1;\n"
                            "setCurrentValue(v);\n";

const char* const kLuaTwin = "local self = ...\n"
                             "local v = getCurrentValue()\n"
                             "v = v + 0.5\n"
                             "if v > 100.0 then v = 0.0 end\n"
                             "self.count = (self.count or 0) + 1\n"
                             "setCurrentValue(v)\n";

kz::CurrentContext g_context;

void oursRun(benchmark::State& state)
{
    kz::ServiceRegistry services;
    kz::registerService(&g_context, kz::ServiceCurrentContext);
    kz::script::registerSceneApi();
    auto machine = std::make_unique<kz::SquirrelVirtualMachine>();
    machine->registerApi();
    std::vector<kz::graphics::engine::ScriptObject*> objects;
    for (int i = 0; i < kObjects; ++i) {
        auto* object = new kz::graphics::engine::ScriptObject();
        object->setRunEveryUpdate(true);
        object->setScript(kz::HashKey(kScript, true));
        objects.push_back(object);
    }
    if (!objects.front()->hasCompiledScript())
        state.SkipWithError("the script does not compile");
    for (auto _ : state) {
        for (kz::graphics::engine::ScriptObject* object : objects)
            object->update(kStep);
    }
    // The value each run left: it climbs by 0.5 and starts again at 0 once past 100, so a plain
    // test against 0 would fail a run that ends on the restart.
    float expected = 0.0f;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        expected += 0.5f;
        if (expected > 100.0f)
            expected = 0.0f;
    }
    if (objects.front()->getValue() != expected)
        state.SkipWithError("the script did not run");
    for (kz::graphics::engine::ScriptObject* object : objects)
        object->release();
    machine.reset();
    kz::unregisterService(kz::ServiceCurrentContext);
}

int luaGetCurrentValue(lua_State* L)
{
    lua_pushnumber(L, g_context.m_currentValue);
    return 1;
}

int luaSetCurrentValue(lua_State* L)
{
    g_context.m_currentValue = static_cast<float>(luaL_checknumber(L, 1));
    return 0;
}

// One twin per object, as the track holds one object per script.
struct LuaObject {
    int m_table = LUA_NOREF;
    float m_value = 0.0f;
};

void luaRun(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "getCurrentValue", luaGetCurrentValue);
    lua_register(L, "setCurrentValue", luaSetCurrentValue);
    if (luaL_loadstring(L, kLuaTwin) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    std::vector<LuaObject> objects(kObjects);
    for (LuaObject& object : objects) {
        lua_newtable(L);
        object.m_table = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    for (auto _ : state) {
        for (LuaObject& object : objects) {
            g_context.m_currentObject = &object;
            g_context.m_currentValue = object.m_value;
            g_context.m_currentTickLength = kStep;
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_rawgeti(L, LUA_REGISTRYINDEX, object.m_table);
            if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
                state.SkipWithError(lua_tostring(L, -1));
                lua_close(L);
                return;
            }
            object.m_value = g_context.m_currentValue;
            g_context.m_currentObject = nullptr;
        }
    }
    lua_close(L);
}

} // namespace

BENCHMARK(oursRun)->Name("ours/objects1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(luaRun)->Name("lua/objects1000")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Target: at most 3x Lua's time.
    const Ratios ratios{"Script-object updates against Lua 5.4 calling the same C functions",
                        Clock::Real,
                        {{"1,000 script-object updates", "ours/objects1000", "lua/objects1000", TimeOf, atMost(3)}}};
    return zvBenchMain(argc, argv, ratios);
}
