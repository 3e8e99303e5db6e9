// The per-object constant buffers' frame step with 1,000 live buffers (the baseline) and with
// 100,000: the ageing sweep looks at a fixed stretch of the live map each frame, so the step
// should cost about the same at both sizes (target: at most 1.5x).
//
// In a game a frame's drawing passes between two steps, so the step always finds its map cold. A
// loop of steps alone keeps a map of 1,000 in the cache and one of 100,000 out of it; the
// baseline therefore steps 100 maps of 1,000 in turn, the same memory as the large map, and the
// single warm map of 1,000 is shown beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"

namespace {

class PlainCache : public kz::graphics::RenderStateCache {
public:
    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(kz::graphics::Shader*, int32_t layoutIndex,
                                                                   int32_t) override
    {
        return new kz::graphics::ShaderConstantBuffer(layoutIndex, 8, 2);
    }
};

// A manager holding the given number of kept buffers, so that every frame sweeps the same map.
class LiveSet {
public:
    LiveSet(kz::graphics::Shader* shader, int count) : m_count(count)
    {
        for (int i = 0; i < count; ++i)
            m_manager.createShaderConstantBuffer(partOf(i), nullptr, shader, 1, true);
    }
    // The manager leaves its buffers to their owner: hand them back, pool and destroy them.
    ~LiveSet()
    {
        for (int i = 0; i < m_count; ++i)
            m_manager.releaseConstantBuffer(partOf(i), nullptr);
        m_manager.update();
        m_manager.update();
        m_manager.releasePooledBuffers();
    }
    kz::graphics::engine::ObjectConstantManager& manager() { return m_manager; }

private:
    static const void* partOf(int i) { return reinterpret_cast<const void*>(0x100000 + static_cast<uintptr_t>(i) * 64); }

    int m_count;
    kz::graphics::engine::ObjectConstantManager m_manager;
};

struct BenchWorld {
    kz::ServiceRegistry m_registry;
    PlainCache m_cache;
    kz::graphics::Shader* m_shader = nullptr;
    std::unique_ptr<LiveSet> m_small;
    std::vector<std::unique_ptr<LiveSet>> m_spread;
    std::unique_ptr<LiveSet> m_large;
};
constexpr int kSpreadSets = 100;
BenchWorld* s_world = nullptr;

bool setUpWorld()
{
    // The count lines of a hundred thousand creations are not what is measured.
    kz::setLogSink([](int, int, int, const char*, const char*, int, const char*, va_list) {});
    s_world = new BenchWorld();
    kz::registerService(&s_world->m_cache, kz::ServiceRenderStateCache);
    s_world->m_shader = new kz::graphics::Shader(kz::String("bench.sd"));
    s_world->m_shader->getConstantBufferRanges().resize(2);
    s_world->m_shader->getConstantBufferRanges()[1].m_sizePS = 8;
    s_world->m_shader->getConstantBufferRanges()[1].m_sizeVS = 2;
    s_world->m_small = std::make_unique<LiveSet>(s_world->m_shader, 1000);
    for (int i = 0; i < kSpreadSets; ++i)
        s_world->m_spread.push_back(std::make_unique<LiveSet>(s_world->m_shader, 1000));
    s_world->m_large = std::make_unique<LiveSet>(s_world->m_shader, 100000);
    return true;
}

void tearDownWorld()
{
    s_world->m_small.reset();
    s_world->m_spread.clear();
    s_world->m_large.reset();
    s_world->m_shader->release();
    kz::unregisterService(kz::ServiceRenderStateCache);
    delete s_world;
    s_world = nullptr;
    kz::setLogSink(nullptr);
}

void objectConstantsUpdate(benchmark::State& state)
{
    LiveSet& set = state.range(0) == 1000 ? *s_world->m_small : *s_world->m_large;
    for (auto _ : state)
        set.manager().update();
    state.counters["live"] = set.manager().getLiveCount();
}

// Each step goes to the next of the maps of 1,000.
void objectConstantsUpdateSpread(benchmark::State& state)
{
    size_t next = 0;
    for (auto _ : state) {
        s_world->m_spread[next]->manager().update();
        next = next + 1 == s_world->m_spread.size() ? 0 : next + 1;
    }
}

BENCHMARK(objectConstantsUpdate)->Arg(1000)->Arg(100000);
BENCHMARK(objectConstantsUpdateSpread)->Arg(1000);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Per-object constant buffers' frame step",
                        Clock::Real,
                        {{"update with 100,000 live buffers", "objectConstantsUpdate/100000",
                          "objectConstantsUpdateSpread/1000", TimeOf, atMost(1.5)},
                         {"the same beside one warm map of 1,000", "objectConstantsUpdate/100000",
                          "objectConstantsUpdate/1000", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, Hooks{setUpWorld, tearDownWorld});
}
