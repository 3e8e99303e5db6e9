/*
 * Checks what the menus state asks of the renderer in one render tick. A recording renderer stands
 * in as the renderer service, and the one call it collects is compared with the expected mask,
 * colour, depth and stencil.
 */
#include "Source/GameStates/tGameStateMenus.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace game_state_menus_frame_test {

struct Clear {
    uint32_t flags;
    kz::graphics::Colour8 colour;
    float depth;
    int32_t stencil;
};

class ClearRecorder : public kz::graphics::Renderer {
public:
    void clear(uint32_t flags, kz::graphics::Colour8 colour, float depth, int32_t stencil) override
    {
        clears.push_back({flags, colour, depth, stencil});
    }
    std::vector<Clear> clears;
};

// The menus' frame starts with every buffer cleared: colour (0, 0, 0, 0), depth 1, stencil 0.
TEST(GameStateMenusFrame, TheRenderTickClearsEveryBuffer)
{
    kz::ServiceRegistry registry;
    GameStateMenus state;
    // No renderer service is registered yet, so this tick has to get through without one and
    // leaves nothing to count.
    state.tickRender();
    ClearRecorder renderer;
    kz::registerService(static_cast<kz::graphics::Renderer*>(&renderer), kz::ServiceRenderer);
    state.tickRender();
    kz::unregisterService(kz::ServiceRenderer);
    ASSERT_EQ(renderer.clears.size(), 1u);
    const Clear& made = renderer.clears[0];
    EXPECT_EQ(made.flags, 15u);
    EXPECT_EQ(made.colour.r + made.colour.g + made.colour.b + made.colour.a, 0);
    EXPECT_EQ(made.depth, 1.0f);
    EXPECT_EQ(made.stencil, 0);
}

} // namespace game_state_menus_frame_test
