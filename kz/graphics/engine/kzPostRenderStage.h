#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// The points of the deferred frame at which PostRenderCallback::onPostRender is called; the hook
// receives the stage's number as its pass.
enum class PostRenderStage : int32_t {
    AfterBillboards = 0,      // the billboards and impostors are in the G-buffer
    BeforeResolve = 1,        // the G-buffer is complete, not yet resolved
    AfterResolve = 2,         // the G-buffer is resolved and bound
    BeforeParticles = 3,      // the particle target is bound and cleared
    AfterParticleStreaks = 4, // the particles and their light streaks are drawn
    AfterLighting = 5,        // the lighting target holds the lit scene
    AfterPostMeshes = 6,      // the post meshes are drawn over the lit scene
};

// The pass number the hook receives for the stage.
constexpr int32_t passOf(PostRenderStage stage)
{
    return static_cast<int32_t>(stage);
}

} // namespace kz::graphics::engine
