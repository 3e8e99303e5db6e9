/*
 * Stands in for the render-state cache in tests that count how constant buffers are made and
 * released. Creating a buffer records it as alive and counts its shape; deleting it calls back
 * into the cache, which drops it from the alive set and counts it as destroyed. One mutex guards
 * that set and both count maps. Buffers deleted by the cache's own destructor skip the callback.
 */
#pragma once

#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace zvtest {

// A render-state cache that makes headless constant buffers and counts them by shape (layout
// index, pixel registers, vertex registers). It is service 45 for its life, and deletes the
// buffers still alive when it goes, as the device would take its buffers with it.
class RecordingRenderStateCache : public kz::graphics::RenderStateCache {
public:
    using Shape = std::tuple<int32_t, uint32_t, uint32_t>;

    RecordingRenderStateCache() { kz::registerService(this, kz::ServiceRenderStateCache); }
    ~RecordingRenderStateCache() override
    {
        kz::unregisterService(kz::ServiceRenderStateCache);
        std::set<Buffer*> alive;
        {
            // Taking the set over under the lock lets the deletions below run without holding it.
            std::lock_guard<std::mutex> hold(m_mutex);
            alive.swap(m_alive);
        }
        for (Buffer* buffer : alive) {
            // With no owner, the buffer's destructor does not call forget on a cache that is being
            // destroyed.
            buffer->m_owner = nullptr;
            delete buffer;
        }
    }
    RecordingRenderStateCache(const RecordingRenderStateCache&) = delete;
    RecordingRenderStateCache& operator=(const RecordingRenderStateCache&) = delete;

    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(kz::graphics::Shader* shader, int32_t layoutIndex,
                                                                   int32_t) override
    {
        // The cast turns a negative index into a huge one, so at() rejects it like an index past
        // the end, before a buffer is allocated.
        const kz::graphics::ConstantBufferRange& range =
            shader->getConstantBufferRanges().at(static_cast<size_t>(layoutIndex));
        auto* buffer = new Buffer(*this, layoutIndex, static_cast<uint32_t>(range.m_sizePS),
                                  static_cast<uint32_t>(range.m_sizeVS));
        std::lock_guard<std::mutex> hold(m_mutex);
        m_alive.insert(buffer);
        ++m_created[shapeOf(*buffer)];
        return buffer;
    }

    static Shape shapeOf(const kz::graphics::ShaderConstantBuffer& buffer)
    {
        return {buffer.getSlot(), buffer.getPixelRegisters(), buffer.getVertexRegisters()};
    }
    int created(const Shape& shape) const { return countOf(m_created, shape); }
    int destroyed(const Shape& shape) const { return countOf(m_destroyed, shape); }
    int createdTotal() const { return sum(m_created); }
    int destroyedTotal() const { return sum(m_destroyed); }

private:
    struct Buffer : kz::graphics::ShaderConstantBuffer {
        Buffer(RecordingRenderStateCache& owner, int32_t slot, uint32_t pixel, uint32_t vertex)
            : ShaderConstantBuffer(slot, pixel, vertex), m_owner(&owner)
        {
        }
        ~Buffer() override
        {
            // The base part still exists while this destructor runs, so forget can read the shape
            // from it.
            if (m_owner != nullptr)
                m_owner->forget(this);
        }
        RecordingRenderStateCache* m_owner;
    };

    void forget(Buffer* buffer)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_alive.erase(buffer);
        ++m_destroyed[shapeOf(*buffer)];
    }
    int countOf(const std::map<Shape, int>& counts, const Shape& shape) const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Using find leaves the map unchanged, and a shape never counted gives 0. After two
        // buffers of shape {0, 4, 8} are made and one is deleted, created gives 2 and destroyed 1.
        const auto found = counts.find(shape);
        return found == counts.end() ? 0 : found->second;
    }
    int sum(const std::map<Shape, int>& counts) const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        int total = 0;
        for (const auto& entry : counts)
            total += entry.second;
        return total;
    }

    // Mutable because the const counting methods lock it too.
    mutable std::mutex m_mutex;
    std::set<Buffer*> m_alive;
    std::map<Shape, int> m_created;
    std::map<Shape, int> m_destroyed;
};

} // namespace zvtest
