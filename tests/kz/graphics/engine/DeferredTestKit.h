#pragma once

#include "kz/graphics/kzTexture.h"
#include "platform/display/displayInfo.h"
#include "tests/support/GraphicsDoubles.h"

#include <cstdint>

namespace zvtest {

// Textures without data, each one counted.
class CountingTextures : public IdleTextureManager {
public:
    kz::graphics::Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage,
                                         uint32_t flags) override
    {
        ++m_made;
        return new kz::graphics::Texture(storage, "", width, height, format, nullptr, flags, 1);
    }
    int m_made = 0;
};

// A machine the graphics configuration learns nothing from.
class NoDisplay : public platform::display::DisplayInfo {};

} // namespace zvtest
