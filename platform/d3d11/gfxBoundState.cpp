/*
 * Keeps the output targets and shader inputs bound to a context, and stops a resource from being
 * both at once. BoundState applies that rule from both sides: setting targets clears conflicting
 * inputs, and setting inputs turns conflicting views into null. Both paths rely on isOutput.
 * BoundContext takes the lock and passes each call on.
 */
#include "platform/d3d11/gfxBoundState.h"

namespace gfx {

bool BoundState::isOutput(const Resource* resource) const
{
    if (!resource)
        return false;
    for (const Ref<TargetView>& t : m_targets) {
        if (t && t->resource() == resource)
            return true;
    }
    return m_depth && m_depth->resource() == resource;
}

void BoundState::setTargets(uint32_t count, TargetView* const* views, DepthView* depth)
{
    // The loop covers every slot, not just count: with count 2, slots 2 to 7 become null, so no
    // old target stays bound.
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        m_targets[i] = Ref<TargetView>(i < count && views ? views[i] : nullptr);
    m_depth = Ref<DepthView>(depth);
    // This must follow the stores above, because isOutput reads the new targets and depth view.
    for (auto& stage : m_views) {
        for (Ref<ShaderView>& view : stage) {
            if (view && isOutput(view->resource()))
                view.reset();
        }
    }
}

void BoundState::setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views)
{
    // Testing firstSlot first keeps the subtraction from wrapping. With 20 slots, firstSlot 18 and
    // count 3 is refused, since 3 exceeds 2.
    if (stage >= kStageCount || firstSlot >= kShaderViewSlots || count > kShaderViewSlots - firstSlot) {
        log(LogLevel::Warning, "refused: shader views %u..%u of stage %u", firstSlot, firstSlot + count, stage);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ShaderView* view = views ? views[i] : nullptr;
        if (view && isOutput(view->resource())) {
            log(LogLevel::Warning, "shader view in slot %u of stage %u is bound as output; bound as null",
                firstSlot + i, stage);
            view = nullptr;
        }
        m_views[stage][firstSlot + i] = Ref<ShaderView>(view);
    }
}

void BoundContext::setTargets(uint32_t count, TargetView* const* views, DepthView* depth)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A refused call returns before touching m_bound, so the earlier targets stay bound.
    if (count > kMaxTargets) {
        log(LogLevel::Warning, "refused: %u targets", count);
        return;
    }
    m_bound.setTargets(count, views, depth);
}

void BoundContext::setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bound.setShaderViews(stage, firstSlot, count, views);
}

ShaderView* BoundContext::shaderView(uint32_t stage, uint32_t slot) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bound.shaderView(stage, slot);
}

TargetView* BoundContext::target(uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bound.target(index);
}

DepthView* BoundContext::depthTarget() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bound.depth();
}

} // namespace gfx
