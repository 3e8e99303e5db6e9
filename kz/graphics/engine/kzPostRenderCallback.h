#pragma once

#include <cstdint>

namespace kz::graphics::engine {

class SceneRendererDeferredX;

// What the deferred frame hands to the game between its passes: the track renderer draws its own
// overlays at the numbered points of the frame and combines the post effects into the bound target.
class PostRenderCallback {
public:
    virtual ~PostRenderCallback() = default;
    // pass: 0 after the billboards, 1 and 2 around the G-buffer resolve, 3 before the particles,
    // 4 after the particle light streaks, 5 after the lighting, 6 after the post meshes.
    virtual void onPostRender(SceneRendererDeferredX* renderer, int32_t pass) = 0;
    // The post-processing combine into the target the frame has bound.
    virtual void onPostCombine(SceneRendererDeferredX* renderer) = 0;
};

} // namespace kz::graphics::engine
