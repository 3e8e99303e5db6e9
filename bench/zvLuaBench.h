#pragma once

// Times a Lua chunk in the same process as the machine it is compared with: the chunk is compiled
// once and called on every iteration; an error while loading or running ends the benchmark with
// its message.

#include <benchmark/benchmark.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

// The state is set up by the caller (libraries, globals) and closed here. With collectEachRun a
// full collection follows every call, for comparisons with machines that free as they go.
inline void timeLuaChunk(benchmark::State& state, lua_State* L, const char* chunk, bool collectEachRun = false)
{
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
        if (collectEachRun)
            lua_gc(L, LUA_GCCOLLECT);
    }
    lua_close(L);
}
