#pragma once

#include "platform/d3d11/gfx.h"

#include <mutex>

namespace gfx {

// The bindings of the immediate context, kept by the layer itself: output targets and the
// shader views of each stage, with the rule that a resource is never bound as input and output at
// once (binding it as output takes it off the inputs; binding it as input while it is an output
// binds null).
class BoundState {
public:
    void setTargets(uint32_t count, TargetView* const* views, DepthView* depth);
    void setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views);

    TargetView* target(uint32_t index) const { return index < kMaxTargets ? m_targets[index].get() : nullptr; }
    DepthView* depth() const { return m_depth.get(); }
    ShaderView* shaderView(uint32_t stage, uint32_t slot) const
    {
        return stage < kStageCount && slot < kShaderViewSlots ? m_views[stage][slot].get() : nullptr;
    }
    bool isOutput(const Resource* resource) const;

private:
    Ref<TargetView> m_targets[kMaxTargets];
    Ref<DepthView> m_depth;
    Ref<ShaderView> m_views[kStageCount][kShaderViewSlots];
};

// A context's binding calls over its bound state, one call at a time under the context's lock.
class BoundContext : public Context {
public:
    void setTargets(uint32_t count, TargetView* const* views, DepthView* depth) override;
    void setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views) override;
    ShaderView* shaderView(uint32_t stage, uint32_t slot) const override;
    TargetView* target(uint32_t index) const override;
    DepthView* depthTarget() const override;

    // The lock every context call (and every present) holds.
    std::recursive_mutex& lock() const { return m_lock; }

private:
    mutable std::recursive_mutex m_lock;
    BoundState m_bound;
};

} // namespace gfx
